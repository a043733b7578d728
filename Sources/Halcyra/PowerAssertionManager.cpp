/*
 * Keeps the displays awake by holding one system power assertion, tracked by its id and a flag.
 * The flag decides everything: acquiring does nothing while it is set, releasing does nothing
 * while it is clear, and it is set only after the system reports success.
 */
#include "Halcyra/PowerAssertionManager.h"

#include <string>

namespace halcyra {

PowerAssertionManager::PowerAssertionManager(platform::PowerAssertions& powerAssertions,
                                             AppLogger& logger)
    : powerAssertions_(powerAssertions), logger_(logger) {}

PowerAssertionManager::~PowerAssertionManager() {
    // Without this the assertion would outlive its owner and its id would be lost.
    release();
}

void PowerAssertionManager::acquire() {
    if (hasAssertion_) {
        return;
    }
    platform::PowerAssertions::AssertionID assertionID = 0;
    const auto status = powerAssertions_.createAssertionWithName(
        platform::PowerAssertions::preventUserIdleDisplaySleep, platform::PowerAssertions::levelOn,
        assertionName, assertionID);
    if (status != platform::PowerAssertions::success) {
        // No retry here: the next acquire() asks the system again.
        logger_.warn("Failed to acquire power assertion: status=" + std::to_string(status));
        return;
    }
    assertionID_ = assertionID;
    hasAssertion_ = true;
    logger_.info(
        "Acquired PreventUserIdleDisplaySleep assertion (id=" + std::to_string(assertionID_) + ")");
}

void PowerAssertionManager::release() {
    if (!hasAssertion_) {
        return;
    }
    // Copied because the field is zeroed before the log line that names the id.
    const auto releasedID = assertionID_;
    const auto status = powerAssertions_.releaseAssertion(releasedID);
    // Free whatever the status: a failed release is not retried.
    assertionID_ = 0;
    hasAssertion_ = false;
    logger_.info("Released PreventUserIdleDisplaySleep assertion (id=" +
                 std::to_string(releasedID) + ", status=" + std::to_string(status) + ")");
}

void PowerAssertionManager::setPreventDisplaySleep(bool prevent) {
    // Repeating the same value changes nothing, except that a failed acquire is attempted again.
    if (prevent) {
        acquire();
    } else {
        release();
    }
}

} // namespace halcyra
