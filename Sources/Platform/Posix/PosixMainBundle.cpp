#include "Platform/Posix/PosixMainBundle.h"

namespace halcyra::platform {

std::optional<std::string> PosixMainBundle::bundleIdentifier() const {
    return bundle_.bundleIdentifier();
}

std::optional<std::string>
PosixMainBundle::objectForInfoDictionaryKey(const std::string& key) const {
    return bundle_.stringForInfoKey(key);
}

std::optional<std::string> PosixMainBundle::executablePath() const {
    if (const auto& path = bundle_.executablePath()) {
        return path->string();
    }
    return std::nullopt;
}

} // namespace halcyra::platform
