#pragma once

#include "Platform/SymbolImages.h"

namespace halcyra::platform {

// The system's symbol images, through NSImage's system symbol lookup (macOS 11 and later), which
// answers nil for a name it does not know. Main thread only.
class MacSymbolImages final : public SymbolImages {
public:
    std::shared_ptr<Image>
    imageWithSystemSymbolName(const std::string& name,
                              const std::string& accessibilityDescription) override;
};

} // namespace halcyra::platform
