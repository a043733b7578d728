#pragma once

#include <optional>
#include <string>

namespace halcyra::platform {

// An image the platform made (see SymbolImages.h). A template image is drawn by the system in
// the colours of where it is shown (the menu bar's light or dark appearance), from its shape
// alone. Main thread only.
class Image {
public:
    virtual ~Image() = default;

    virtual void setTemplate(bool isTemplate) = 0;
    virtual bool isTemplate() const = 0;
    virtual std::optional<std::string> accessibilityDescription() const = 0;
};

} // namespace halcyra::platform
