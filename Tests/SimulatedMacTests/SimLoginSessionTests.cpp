/*
 * Checks that locking and unlocking the simulated session shows in two places: the dictionary that
 * callers copy and the notifications posted to the center the session was built with. Tests can
 * also replace or edit the dictionary directly, which posts nothing.
 */
#include "Platform/SystemNotificationNames.h"
#include "SimulatedMac/SimLoginSession.h"
#include "SimulatedMac/SimNotificationCenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace halcyra::sim {
namespace {

using platform::BooleanValue;
using ::testing::ElementsAre;

TEST(SimLoginSession, LockAndUnlockChangeTheDictionaryAndPostDistributed) {
    SimNotificationCenter distributed;
    SimLoginSession session(distributed);
    const auto unlocked = session.copyCurrentDictionary();
    ASSERT_TRUE(unlocked.has_value());
    // Unlocked means the key is absent, not present with a false value.
    EXPECT_EQ(unlocked->count(platform::LoginSession::screenIsLockedKey), 0u);
    EXPECT_TRUE(std::get<BooleanValue>(unlocked->at(platform::LoginSession::onConsoleKey)).value);

    session.lockScreen();
    EXPECT_TRUE(std::get<BooleanValue>(
                    session.copyCurrentDictionary()->at(platform::LoginSession::screenIsLockedKey))
                    .value);
    session.unlockScreen();
    // Comparing with the first copy shows that unlocking removes the key again and leaves the
    // other entries alone.
    EXPECT_EQ(session.copyCurrentDictionary(), unlocked);
    EXPECT_THAT(distributed.postedNames(), ElementsAre(platform::screenIsLockedNotification,
                                                       platform::screenIsUnlockedNotification));
}

TEST(SimLoginSession, DictionaryCanBeMissingAndRebuiltEntryByEntry) {
    SimNotificationCenter distributed;
    SimLoginSession session(distributed);
    session.setDictionary(std::nullopt);
    EXPECT_EQ(session.copyCurrentDictionary(), std::nullopt);
    session.removeEntry(platform::LoginSession::onConsoleKey); // nothing to remove from
    EXPECT_EQ(session.copyCurrentDictionary(), std::nullopt);
    // Setting an entry on a missing dictionary creates one, which then holds just that entry.
    session.setEntry(platform::LoginSession::onConsoleKey, BooleanValue{false});
    EXPECT_EQ(session.copyCurrentDictionary()->size(), 1u);
    EXPECT_THAT(distributed.postedNames(), ::testing::IsEmpty());
}

} // namespace
} // namespace halcyra::sim
