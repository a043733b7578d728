#pragma once

#include "Platform/Bundle.h"

#include <memory>
#include <string>

namespace halcyra::platform {

// The running application's own bundle, and the way to the other bundles of the same kind: a
// folder opened as a bundle, and the bundle of loaded code. Safe from any thread.
class MainBundle : public Bundle {
public:
    static constexpr const char* shortVersionStringKey = "CFBundleShortVersionString";

    // The bundle at the folder `path`; null when no bundle can be opened there.
    virtual std::shared_ptr<const Bundle> bundleWithPath(const std::string& path) const = 0;
    // The bundle of the loaded image (the executable or a library) that holds `address`; null
    // when none is known.
    virtual std::shared_ptr<const Bundle> bundleContainingAddress(const void* address) const = 0;
};

} // namespace halcyra::platform
