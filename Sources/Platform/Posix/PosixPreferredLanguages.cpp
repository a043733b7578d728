/*
 * Answers from the environment passed in, looking up each locale variable at the time of the call.
 */
#include "Platform/Posix/PosixPreferredLanguages.h"

#include "Platform/Posix/PreferredLanguages.h"

namespace halcyra::platform {

std::vector<std::string> PosixPreferredLanguages::preferredLanguages() const {
    // The qualifier is needed: unqualified, the name would find this member function instead.
    return platform::preferredLanguages(
        [this](const std::string& name) { return environment_.value(name); });
}

} // namespace halcyra::platform
