#include "Platform/Posix/PosixMainBundle.h"

namespace halcyra::platform {

std::optional<std::string> PosixMainBundle::bundleIdentifier() const {
    return bundle_.bundleIdentifier();
}

std::optional<std::string>
PosixMainBundle::objectForInfoDictionaryKey(const std::string& key) const {
    return bundle_.stringForInfoKey(key);
}

} // namespace halcyra::platform
