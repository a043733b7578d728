/*
 * Exercises the simulated screen list and the display queries that go with it. Changes to the list
 * post a screen-parameters notification on the center handed in at construction, so the tests
 * count posts to tell real changes from calls that changed nothing. Most tests use a fixture with
 * its own center. One uses the shared world and its default center, and another changes the list
 * on a second thread while reading it.
 */
#include "Platform/SystemNotificationNames.h"
#include "SimulatedMac/SimNotificationCenter.h"
#include "SimulatedMac/SimScreens.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace halcyra::sim {
namespace {

using SimScreen = SimScreens::SimScreen;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps the order of the list, so the tests can also check where a screen was added.
std::vector<std::string> names(const SimScreens& screens) {
    std::vector<std::string> result;
    for (const auto& screen : screens.screens()) {
        result.push_back(screen.localizedName);
    }
    return result;
}

// Gives each test its own center and two displays, so the counts start at zero and do not depend
// on the shared world.
class SimScreensTest : public ::testing::Test {
protected:
    std::size_t posts() const { return center.postedNames().size(); }

    // Must be declared before `screens`, which is built with it: members are constructed in this
    // order and destroyed in reverse.
    SimNotificationCenter center;
    // The identifiers 1 and 4 leave a gap on purpose of the checks below: the next free one is 5,
    // one above the highest, and not 3, one above the count.
    SimScreens screens{center,
                       {SimScreen::display(1, "Built-in Retina Display", 3024, 1964, true),
                        SimScreen::display(4, "DELL U2720Q", 3840, 2160)}};
};

TEST_F(SimScreensTest, AnswersDisplayQueriesByIdentifier) {
    const auto list = screens.screens();
    ASSERT_EQ(list.size(), 2u);
    // The description stores the identifier as a number variant. std::get throws if it holds
    // another type, so this checks the integer type as well as the value 4.
    EXPECT_EQ(std::get<std::int64_t>(
                  std::get<platform::NumberValue>(
                      list[1].deviceDescription.at(platform::ScreenList::screenNumberKey))
                      .value),
              4);
    EXPECT_TRUE(screens.displayIsBuiltin(1));
    EXPECT_FALSE(screens.displayIsBuiltin(4));
    EXPECT_EQ(screens.displayPixelsWide(1), 3024u);
    EXPECT_EQ(screens.displayPixelsHigh(4), 2160u);
    // An identifier the system does not know.
    EXPECT_FALSE(screens.displayIsBuiltin(99));
    EXPECT_EQ(screens.displayPixelsWide(99), 0u);
    EXPECT_EQ(screens.displayPixelsHigh(99), 0u);
    // Queries, including those for unknown identifiers, must not post.
    EXPECT_THAT(center.postedNames(), IsEmpty());
}

// Six changes are tried and four posts expected: add, replace, remove and set each post once,
// while the second remove and the replace of the missing display 4 return false and post nothing.
TEST_F(SimScreensTest, EveryChangePostsScreenParametersAndNonChangesDoNot) {
    screens.addScreen(SimScreen::display(7, "LG UltraFine", 5120, 2880));
    EXPECT_TRUE(screens.replaceScreen(7, SimScreen::display(7, "LG UltraFine", 2560, 1440)));
    EXPECT_EQ(screens.displayPixelsWide(7), 2560u);
    EXPECT_TRUE(screens.removeScreen(4));
    EXPECT_FALSE(screens.removeScreen(4));
    EXPECT_FALSE(screens.replaceScreen(4, SimScreen::display(4, "X", 1, 1)));
    // Two screens, 1 and 7, are still listed at this point. Clearing them together posts once, not
    // once per screen.
    screens.setScreens({});
    EXPECT_THAT(names(screens), IsEmpty());
    EXPECT_THAT(center.postedNames(), ElementsAre(platform::screenParametersNotification,
                                                  platform::screenParametersNotification,
                                                  platform::screenParametersNotification,
                                                  platform::screenParametersNotification));
}

TEST_F(SimScreensTest, VirtualDisplayComesAndGoesOnce) {
    const auto display = screens.addVirtualDisplay();
    EXPECT_EQ(display, 5u); // above every identifier in use
    // A second connect returns the identifier already in use and adds nothing. The post count of 1
    // below covers both calls.
    EXPECT_EQ(screens.addVirtualDisplay(), display);
    EXPECT_THAT(names(screens),
                ElementsAre("Built-in Retina Display", "DELL U2720Q", "Mac Virtual Display"));
    EXPECT_FALSE(screens.displayIsBuiltin(display));
    EXPECT_EQ(screens.displayPixelsWide(display), 3840u);
    EXPECT_EQ(screens.displayPixelsHigh(display), 2160u);
    EXPECT_EQ(posts(), 1u);

    EXPECT_TRUE(screens.removeVirtualDisplay());
    // With no virtual display left, removal returns false and posts nothing, which keeps the total
    // at 2.
    EXPECT_FALSE(screens.removeVirtualDisplay());
    EXPECT_THAT(names(screens), ElementsAre("Built-in Retina Display", "DELL U2720Q"));
    EXPECT_EQ(posts(), 2u);

    // Once its screen was removed by other means, the next connect adds it afresh.
    const auto again = screens.addVirtualDisplay();
    // Goes through the general removal, not the virtual-display one. If the old identifier were
    // still taken as connected, the next add would return it without putting a screen back.
    EXPECT_TRUE(screens.removeScreen(again));
    EXPECT_NE(screens.addVirtualDisplay(), 0u);
    EXPECT_EQ(names(screens).back(), "Mac Virtual Display");
}

TEST(SimScreensShared, StartsWithTheBuiltInPanelAndPostsOnTheDefaultCenter) {
    auto& screens = SimulatedWorld::current().screens();
    ASSERT_EQ(screens.screens().size(), 1u);
    EXPECT_TRUE(screens.displayIsBuiltin(1));
    // Other code may post on the default center too, so the test compares counts before and after:
    // one post for the add and one for the removal.
    const auto before = SimulatedWorld::current().defaultCenter().postedNames().size();
    const auto display = screens.addVirtualDisplay();
    EXPECT_TRUE(screens.removeVirtualDisplay());
    EXPECT_EQ(SimulatedWorld::current().defaultCenter().postedNames().size(), before + 2);
    EXPECT_NE(display, 1u);
}

TEST(SimScreensThreads, ChangesFromAnotherThreadAreSafe) {
    // The stand-in framework changes the list from its own queue while the agent reads it.
    SimNotificationCenter center;
    // Starts without screens, so a reader can find either an empty list or the virtual display,
    // and the name check in the loop holds at every moment.
    SimScreens screens(center);
    std::thread writer([&screens] {
        for (int i = 0; i < 200; ++i) {
            screens.addVirtualDisplay();
            screens.removeVirtualDisplay();
        }
    });
    for (int i = 0; i < 200; ++i) {
        for (const auto& screen : screens.screens()) {
            EXPECT_EQ(screen.localizedName, "Mac Virtual Display");
        }
        (void)screens.displayPixelsWide(1);
    }
    // The thread must be joined before it is destroyed, or the program terminates. Joining also
    // makes the final check certain, since every round of the writer ends with a removal.
    writer.join();
    EXPECT_THAT(screens.screens(), IsEmpty());
}

} // namespace
} // namespace halcyra::sim
