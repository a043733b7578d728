/*
 * Checks that the power assertion manager holds at most one display-sleep assertion at a time,
 * however often it is asked. The tests call acquire and release, or setPreventDisplaySleep with
 * true and false, which lead to the same result, and then compare the simulated system's call
 * counts and held assertions with the log. Failed system calls are injected one at a time to show
 * which state the manager is left in.
 */
#include "Halcyra/PowerAssertionManager.h"
#include "SimulatedMac/SimPowerAssertions.h"
#include "Support/CapturedLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace halcyra {
namespace {

using platform::PowerAssertions;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PowerAssertionManagerTest : public ::testing::Test {
protected:
    testing::CapturedLog log;
    sim::SimPowerAssertions system;
    // Declared last and so destroyed first: its destructor releases a held assertion and logs
    // that, which needs both the system and the log still alive.
    PowerAssertionManager manager{system, log.logger()};
};

TEST_F(PowerAssertionManagerTest, AcquireHoldsOneNamedDisplayAssertion) {
    manager.acquire();
    manager.acquire();
    manager.setPreventDisplaySleep(true);
    // Three requests, one system call: the manager sees that it already holds an assertion.
    EXPECT_EQ(system.createCallCount(), 1);
    EXPECT_THAT(system.heldAssertions(), ElementsAre(sim::SimPowerAssertions::Assertion{
                                             1, "PreventUserIdleDisplaySleep", 255,
                                             "Halcyra keeping Mac Virtual Display active"}));
    EXPECT_THAT(log.lines(),
                ElementsAre("INFO Acquired PreventUserIdleDisplaySleep assertion (id=1)"));
}

TEST_F(PowerAssertionManagerTest, ReleaseWithoutAssertionDoesNothing) {
    manager.release();
    manager.setPreventDisplaySleep(false);
    EXPECT_EQ(system.releaseCallCount(), 0);
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(PowerAssertionManagerTest, PreventThenAllowReleasesTheSameAssertionOnce) {
    manager.setPreventDisplaySleep(true);
    manager.setPreventDisplaySleep(true);
    // Copied while the assertion is held, because the id is needed for the log check after the
    // release has emptied the system's list.
    const auto held = system.heldAssertions();
    ASSERT_EQ(held.size(), 1u);
    manager.setPreventDisplaySleep(false);
    manager.setPreventDisplaySleep(false);
    EXPECT_THAT(system.heldAssertions(), IsEmpty());
    EXPECT_EQ(system.releaseCallCount(), 1);
    const std::string id = std::to_string(held.front().assertionID);
    EXPECT_THAT(log.lines(),
                ElementsAre("INFO Acquired PreventUserIdleDisplaySleep assertion (id=" + id + ")",
                            "INFO Released PreventUserIdleDisplaySleep assertion (id=" + id +
                                ", status=0)"));
}

TEST_F(PowerAssertionManagerTest, FailedCreateLeavesTheManagerFreeAndIsTriedAgain) {
    // Only the next create fails. The count of two below includes that failed call, yet the
    // assertion finally taken has id 1, so the failure used up no id.
    system.failNextCreate(PowerAssertions::errorNotPermitted);
    manager.acquire();
    manager.release(); // nothing held: no system call
    EXPECT_EQ(system.releaseCallCount(), 0);
    manager.acquire();
    EXPECT_EQ(system.createCallCount(), 2);
    EXPECT_EQ(system.heldAssertions().size(), 1u);
    EXPECT_THAT(log.lines(),
                ElementsAre("WARN Failed to acquire power assertion: status=-536870174",
                            "INFO Acquired PreventUserIdleDisplaySleep assertion (id=1)"));
}

TEST_F(PowerAssertionManagerTest, FailedReleaseStillFreesTheManagerAndReportsTheStatus) {
    manager.acquire();
    // The manager forgets its assertion even when the system refuses the release. The second
    // release therefore makes no call, and the later acquire creates a new assertion with id 2.
    system.failNextRelease(PowerAssertions::errorBadArgument);
    manager.release();
    manager.release();
    EXPECT_EQ(system.releaseCallCount(), 1);
    manager.acquire(); // free again, so a new assertion is taken
    EXPECT_EQ(system.createCallCount(), 2);
    EXPECT_THAT(log.lines(),
                ElementsAre("INFO Acquired PreventUserIdleDisplaySleep assertion (id=1)",
                            "INFO Released PreventUserIdleDisplaySleep assertion (id=1, "
                            "status=-536870206)",
                            "INFO Acquired PreventUserIdleDisplaySleep assertion (id=2)"));
}

TEST(PowerAssertionManagerTeardown, ReleasesTheHeldAssertion) {
    testing::CapturedLog log;
    // The inner block ends the manager's life while the system and the log live on to be
    // inspected.
    sim::SimPowerAssertions system;
    {
        PowerAssertionManager manager(system, log.logger());
        manager.acquire();
        ASSERT_EQ(system.heldAssertions().size(), 1u);
    }
    EXPECT_THAT(system.heldAssertions(), IsEmpty());
    EXPECT_THAT(
        log.lines(),
        ElementsAre("INFO Acquired PreventUserIdleDisplaySleep assertion (id=1)",
                    "INFO Released PreventUserIdleDisplaySleep assertion (id=1, status=0)"));
}

} // namespace
} // namespace halcyra
