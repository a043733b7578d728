/*
 * Checks the bookkeeping of simulated power assertions: creating one hands out an identifier,
 * releasing takes that identifier back, and heldAssertions() shows what is held in between.
 * Arguments are checked on creation, and failures can be queued ahead for either call. Each case
 * makes its own system, so identifiers and counters do not carry over.
 */
#include "SimulatedMac/SimPowerAssertions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace halcyra::sim {
namespace {

using platform::PowerAssertions;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* displayType = "PreventUserIdleDisplaySleep";

TEST(SimPowerAssertions, CreatesAndReleasesByIdentifier) {
    SimPowerAssertions system;
    PowerAssertions::AssertionID first = 0;
    PowerAssertions::AssertionID second = 0;
    EXPECT_EQ(system.createAssertionWithName(displayType, 255, "one", first), 0);
    EXPECT_EQ(system.createAssertionWithName("PreventUserIdleSystemSleep", 255, "two", second), 0);
    EXPECT_NE(first, 0u);
    // Identifiers are never 0 here, so 0 can stand for no assertion, and releasing it is refused.
    EXPECT_NE(first, second);
    EXPECT_EQ(system.releaseAssertion(first), 0);
    EXPECT_THAT(system.heldAssertions(), ElementsAre(SimPowerAssertions::Assertion{
                                             second, "PreventUserIdleSystemSleep", 255, "two"}));
    EXPECT_EQ(system.releaseAssertion(first), PowerAssertions::errorBadArgument);
    EXPECT_EQ(system.releaseAssertion(0), PowerAssertions::errorBadArgument);
    EXPECT_EQ(system.createCallCount(), 2);
    // Refused calls count too: one release succeeded and two failed, which makes 3.
    EXPECT_EQ(system.releaseCallCount(), 3);
}

TEST(SimPowerAssertions, RefusesWhatTheSystemWouldRefuse) {
    struct Case {
        const char* type;
        PowerAssertions::Level level;
        const char* name;
    };
    // Each row has one thing wrong: a misspelled type, an empty type, an unaccepted level or an
    // empty name.
    for (const auto& c :
         {Case{"PreventUserIdleDisplaySleeep", 255, "typo"}, Case{"", 255, "no type"},
          Case{displayType, 7, "odd level"}, Case{displayType, 255, ""}}) {
        SimPowerAssertions system;
        PowerAssertions::AssertionID id = 0;
        EXPECT_EQ(system.createAssertionWithName(c.type, c.level, c.name, id),
                  PowerAssertions::errorBadArgument)
            << c.type << " " << c.level << " " << c.name;
        // A refused call leaves the caller's identifier as it was.
        EXPECT_EQ(id, 0u);
        EXPECT_THAT(system.heldAssertions(), IsEmpty());
    }
}

TEST(SimPowerAssertions, FailsOnDemandOncePerQueuedStatus) {
    SimPowerAssertions system;
    // Queued failures are used up in order, one per create: the first two calls fail with these
    // statuses and the third succeeds.
    system.failNextCreate(PowerAssertions::errorNoMemory);
    system.failNextCreate(PowerAssertions::errorNotPermitted);
    PowerAssertions::AssertionID id = 0;
    EXPECT_EQ(system.createAssertionWithName(displayType, 255, "a", id),
              PowerAssertions::errorNoMemory);
    EXPECT_EQ(system.createAssertionWithName(displayType, 255, "a", id),
              PowerAssertions::errorNotPermitted);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(system.createAssertionWithName(displayType, 255, "a", id), 0);

    system.failNextRelease(PowerAssertions::errorNotPermitted);
    EXPECT_EQ(system.releaseAssertion(id), PowerAssertions::errorNotPermitted);
    EXPECT_EQ(system.heldAssertions().size(), 1u); // a failed release keeps it
    // The queued failure is spent, so the same identifier can now be released.
    EXPECT_EQ(system.releaseAssertion(id), 0);
    EXPECT_THAT(system.heldAssertions(), IsEmpty());
}

} // namespace
} // namespace halcyra::sim
