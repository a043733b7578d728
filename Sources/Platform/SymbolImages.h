#pragma once

#include <memory>
#include <string>

namespace halcyra::platform {

class Image;

// The system's symbol images, looked up by symbol name. The lookup fails (null) when the system
// has no symbol of that name or offers no symbols at all; callers keep a fallback for that.
// The accessibility description is what assistive technologies read for the image. Main
// thread only.
class SymbolImages {
public:
    virtual ~SymbolImages() = default;

    virtual std::shared_ptr<Image>
    imageWithSystemSymbolName(const std::string& name,
                              const std::string& accessibilityDescription) = 0;
};

} // namespace halcyra::platform
