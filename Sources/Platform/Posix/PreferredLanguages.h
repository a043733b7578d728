#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace halcyra::platform {

// Reads one environment variable; nullopt when it is not set.
using EnvironmentReader = std::function<std::optional<std::string>(const std::string& name)>;

// The user's preferred languages, most preferred first, as language tags ("de-CH", "pt").
// Taken from LANGUAGE (a colon-separated list), then from the locale that governs messages: the
// first non-empty of LC_ALL, LC_MESSAGES and LANG. "C" and "POSIX" name no language; a codeset
// (".UTF-8") and a modifier ("@euro") are dropped and underscores become hyphens. Duplicates
// keep their first place.
std::vector<std::string> preferredLanguages();
std::vector<std::string> preferredLanguages(const EnvironmentReader& environment);

} // namespace halcyra::platform
