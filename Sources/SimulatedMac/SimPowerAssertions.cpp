/*
 * Keeps an in-memory list of held assertions: a successful create appends an entry under a new
 * identifier, and a successful release erases it. Both calls count themselves first, then use up a
 * queued failure if there is one, and only then look at their arguments. One mutex covers the
 * list, the failure queues and the counters, so a test may read them while other threads create
 * and release.
 */
#include "SimulatedMac/SimPowerAssertions.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace halcyra::sim {
namespace {

constexpr std::array<std::string_view, 5> knownTypes = {
    "PreventUserIdleDisplaySleep", "PreventUserIdleSystemSleep", "PreventSystemSleep",
    "NoDisplaySleepAssertion",     "NoIdleSleepAssertion",
};

} // namespace

platform::PowerAssertions::Status
SimPowerAssertions::createAssertionWithName(const std::string& type, Level level,
                                            const std::string& name, AssertionID& assertionID) {
    std::lock_guard lock(mutex_);
    ++createCalls_;
    // A queued status comes before the argument checks, so a call with a bad type uses it up too.
    // The caller's assertionID is left untouched.
    if (!createFailures_.empty()) {
        const Status status = createFailures_.front();
        createFailures_.pop_front();
        return status;
    }
    // The system refuses what it does not know, so a misspelt type shows up in tests.
    const bool knownType =
        std::find(knownTypes.begin(), knownTypes.end(), type) != knownTypes.end();
    if (!knownType || (level != levelOff && level != levelOn) || name.empty()) {
        return errorBadArgument;
    }
    // The first identifier is 1. Releasing does not lower the counter: after creating 1 and 2 and
    // releasing 2, the next create gives 3.
    assertionID = ++lastAssertionID_;
    held_.push_back(Assertion{assertionID, type, level, name});
    return success;
}

platform::PowerAssertions::Status SimPowerAssertions::releaseAssertion(AssertionID assertionID) {
    std::lock_guard lock(mutex_);
    ++releaseCalls_;
    if (!releaseFailures_.empty()) {
        const Status status = releaseFailures_.front();
        releaseFailures_.pop_front();
        return status;
    }
    const auto found = std::find_if(held_.begin(), held_.end(), [assertionID](const auto& held) {
        return held.assertionID == assertionID;
    });
    // A second release of the same identifier ends here, because the first one erased its entry.
    if (found == held_.end()) {
        return errorBadArgument;
    }
    held_.erase(found);
    return success;
}

void SimPowerAssertions::failNextCreate(Status status) {
    std::lock_guard lock(mutex_);
    createFailures_.push_back(status);
}

void SimPowerAssertions::failNextRelease(Status status) {
    std::lock_guard lock(mutex_);
    releaseFailures_.push_back(status);
}

std::vector<SimPowerAssertions::Assertion> SimPowerAssertions::heldAssertions() const {
    std::lock_guard lock(mutex_);
    return held_;
}

int SimPowerAssertions::createCallCount() const {
    std::lock_guard lock(mutex_);
    return createCalls_;
}

int SimPowerAssertions::releaseCallCount() const {
    std::lock_guard lock(mutex_);
    return releaseCalls_;
}

} // namespace halcyra::sim
