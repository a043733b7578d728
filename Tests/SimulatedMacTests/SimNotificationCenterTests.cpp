/*
 * Checks the two ways the simulated center delivers a post: at once on the posting thread, or
 * later through the main loop. A queued delivery looks for its observer only when the loop runs
 * it, so removing the observer or destroying the center in between cancels it. The cases collect
 * deliveries in one list and turn the main loop by hand, which makes the order exact.
 */
#include "Dispatch/RunLoop.h"
#include "SimulatedMac/SimNotificationCenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

namespace halcyra::sim {
namespace {

using Delivery = platform::NotificationCenter::Delivery;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SimNotificationCenterTest : public ::testing::Test {
protected:
    // The main loop outlives the fixture, while recorder() handlers point into it, so queued
    // deliveries must go before it does.
    void TearDown() override { dispatch::RunLoop::main().discardAll(); }

    // The label tells observers of the same name apart: "first" observing "a" adds "first a".
    platform::NotificationCenter::Handler recorder(const std::string& label) {
        return [this, label](const std::string& name) { received.push_back(label + " " + name); };
    }

    std::vector<std::string> received;
};

TEST_F(SimNotificationCenterTest, MainQueueDeliveryWaitsForTheLoopAndSkipsRemovedObservers) {
    SimNotificationCenter center;
    center.addObserver("a", Delivery::mainQueue, recorder("first"));
    const auto removed = center.addObserver("a", Delivery::mainQueue, recorder("removed"));
    center.addObserver("b", Delivery::mainQueue, recorder("other"));

    center.post("a");
    EXPECT_THAT(received, IsEmpty());
    // Removed after the post but before the loop ran: the queued delivery finds no observer.
    center.removeObserver(removed);
    // Removing a token twice, or one never handed out, does nothing.
    center.removeObserver(removed);
    center.removeObserver(12345);
    dispatch::RunLoop::main().runUntilIdle();

    EXPECT_THAT(received, ElementsAre("first a"));
    EXPECT_THAT(center.postedNames(), ElementsAre("a"));
    // Lists names that still have an observer; "a" stays because the first one was not removed.
    EXPECT_THAT(center.observedNames(), ElementsAre("a", "b"));
}

TEST_F(SimNotificationCenterTest, WithoutTheRecordPostsStillReachEveryObserver) {
    SimNotificationCenter center;
    center.addObserver("a", Delivery::postingThread, recorder("now"));
    center.addObserver("a", Delivery::mainQueue, recorder("later"));
    center.post("a");
    center.setRecordsPosts(false);
    EXPECT_THAT(center.postedNames(), IsEmpty()) << "what was recorded goes as well";
    center.post("a");
    dispatch::RunLoop::main().runUntilIdle();

    // Both immediate deliveries come before the queued ones, since the loop turns only after the
    // second post.
    EXPECT_THAT(received, ElementsAre("now a", "now a", "later a", "later a"));
    EXPECT_THAT(center.postedNames(), IsEmpty());
}

TEST_F(SimNotificationCenterTest, PostingThreadHandlersMayChangeTheCenterWhileRunning) {
    SimNotificationCenter center;
    // Declared ahead and captured by reference, because the handler needs tokens that exist only
    // after addObserver() returns.
    platform::NotificationCenter::ObserverToken self = 0;
    platform::NotificationCenter::ObserverToken later = 0;
    // Removes itself and the next observer, then posts again: no deadlock, neither runs again.
    self = center.addObserver("a", Delivery::postingThread, [&](const std::string& name) {
        received.push_back("self " + name);
        center.removeObserver(self);
        center.removeObserver(later);
        center.post("a");
    });
    later = center.addObserver("a", Delivery::postingThread, recorder("later"));

    center.post("a");
    EXPECT_THAT(received, ElementsAre("self a"));
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST_F(SimNotificationCenterTest, QueuedDeliveryOfAGoneCenterIsDropped) {
    auto center = std::make_unique<SimNotificationCenter>();
    center->addObserver("a", Delivery::mainQueue, recorder("first"));
    center->post("a");
    // The delivery is still queued here and must not touch the destroyed center.
    center.reset();
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_THAT(received, IsEmpty());
}

} // namespace
} // namespace halcyra::sim
