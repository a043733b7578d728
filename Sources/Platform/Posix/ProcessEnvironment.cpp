/*
 * Looks variables up in the live process environment; a variable set to nothing gives an empty
 * string, not nullopt.
 */
#include "Platform/Posix/ProcessEnvironment.h"

#include <cstdlib>

namespace halcyra::platform {

std::optional<std::string> ProcessEnvironment::value(const std::string& name) const {
    if (const char* value = std::getenv(name.c_str())) {
        return std::string(value);
    }
    return std::nullopt;
}

} // namespace halcyra::platform
