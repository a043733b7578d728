#pragma once

#include "HalcyraCore/AppLogger.h"
#include "Platform/PowerAssertions.h"

namespace halcyra {

// Holds at most one assertion that keeps the displays from sleeping on user inactivity.
// Main thread only; every operation is idempotent.
class PowerAssertionManager final {
public:
    static constexpr const char* assertionName = "Halcyra keeping Mac Virtual Display active";

    explicit PowerAssertionManager(platform::PowerAssertions& powerAssertions, AppLogger& logger);
    ~PowerAssertionManager();
    PowerAssertionManager(const PowerAssertionManager&) = delete;
    PowerAssertionManager& operator=(const PowerAssertionManager&) = delete;

    void acquire();
    void release();
    void setPreventDisplaySleep(bool prevent);

private:
    platform::PowerAssertions& powerAssertions_;
    AppLogger& logger_;
    platform::PowerAssertions::AssertionID assertionID_ = 0;
    bool hasAssertion_ = false;
};

} // namespace halcyra
