#pragma once

#include "Platform/PowerAssertions.h"

#include <deque>
#include <mutex>

namespace halcyra::sim {

// The simulated Mac's power management: keeps the assertions the process holds and fails
// calls on demand.
class SimPowerAssertions final : public platform::PowerAssertions {
public:
    struct Assertion {
        AssertionID assertionID = 0;
        std::string type;
        Level level = 0;
        std::string name;

        friend bool operator==(const Assertion&, const Assertion&) = default;
    };

    Status createAssertionWithName(const std::string& type, Level level, const std::string& name,
                                   AssertionID& assertionID) override;
    Status releaseAssertion(AssertionID assertionID) override;

    // The next create (or release) calls fail with these statuses, one per call, in order; a
    // failed create hands out no identifier, a failed release keeps the assertion held.
    void failNextCreate(Status status);
    void failNextRelease(Status status);

    std::vector<Assertion> heldAssertions() const;
    int createCallCount() const;
    int releaseCallCount() const;

private:
    mutable std::mutex mutex_;
    std::vector<Assertion> held_;
    std::deque<Status> createFailures_;
    std::deque<Status> releaseFailures_;
    AssertionID lastAssertionID_ = 0;
    int createCalls_ = 0;
    int releaseCalls_ = 0;
};

} // namespace halcyra::sim
