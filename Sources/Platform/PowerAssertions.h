#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halcyra::platform {

// System power assertions. Status codes are the system's: 0 is success, errors are negative
// when read as signed 32-bit numbers.
class PowerAssertions {
public:
    using AssertionID = std::uint32_t;
    using Level = std::uint32_t;
    using Status = std::int32_t;

    static constexpr Status success = 0;
    static constexpr Status errorBadArgument = static_cast<Status>(0xE00002C2);
    static constexpr Status errorNoMemory = static_cast<Status>(0xE00002BD);
    static constexpr Status errorNotPermitted = static_cast<Status>(0xE00002E2);

    static constexpr Level levelOff = 0;
    static constexpr Level levelOn = 255;

    static constexpr const char* preventUserIdleDisplaySleep = "PreventUserIdleDisplaySleep";

    virtual ~PowerAssertions() = default;

    // Creates a named assertion; on success `assertionID` receives its identifier.
    virtual Status createAssertionWithName(const std::string& type, Level level,
                                           const std::string& name, AssertionID& assertionID) = 0;
    virtual Status releaseAssertion(AssertionID assertionID) = 0;
};

} // namespace halcyra::platform
