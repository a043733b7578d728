#pragma once

#include "Platform/PropertyListSerialization.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace halcyra {

// The pure rules of the login item: which executable path may go into the launch agent's
// property list, and what that list contains.
class LaunchAgentPolicy final {
public:
    LaunchAgentPolicy() = delete;

    static constexpr const char* defaultFallbackBinaryPath =
        "/Applications/Halcyra.app/Contents/MacOS/Halcyra";

    // True when the path must not be written into the file: empty, or on a mounted disk image,
    // a translocated copy, a temporary folder or a build folder.
    static bool isTransientExecutablePath(const std::string& path);

    // The bundle's executable when it is usable, else the fallback when that is, else nothing.
    static std::optional<std::string>
    resolveInstallableExecutablePath(const std::optional<std::string>& bundleExecutablePath,
                                     const std::string& fallbackPath,
                                     const std::function<bool(const std::string&)>& fileExists);

    // The launch agent as an XML property list, or nothing when the trimmed label or path is
    // empty or cannot be carried by XML, or when `propertyLists` cannot serialize it.
    static std::optional<std::vector<std::uint8_t>>
    buildPlistData(const std::string& label, const std::string& executablePath,
                   const platform::PropertyListSerialization& propertyLists);

    static bool shouldAutoInstallOnLaunch(bool hasConfiguredOnce, bool userEnabled,
                                          bool plistExists);

    // Tilde expanded, empty, "." and ".." components and trailing slashes removed, and a
    // leading /private dropped when the rest names an existing item.
    static std::string standardizedPath(const std::string& path);
};

} // namespace halcyra
