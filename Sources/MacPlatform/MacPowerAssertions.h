#pragma once

#include "Platform/PowerAssertions.h"

namespace halcyra::platform {

// The power-assertions port over IOKit's named assertions (IOPMAssertionCreateWithName,
// IOPMAssertionRelease); statuses are the system's IOReturn values, passed on as they are. A
// type or name that is not valid UTF-8 is refused as a bad argument without asking the system.
// Thread-safe.
class MacPowerAssertions final : public PowerAssertions {
public:
    Status createAssertionWithName(const std::string& type, Level level, const std::string& name,
                                   AssertionID& assertionID) override;
    Status releaseAssertion(AssertionID assertionID) override;
};

} // namespace halcyra::platform
