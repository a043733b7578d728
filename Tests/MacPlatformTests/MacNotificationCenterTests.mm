#include "Dispatch/RunLoop.h"
#include "MacPlatform/MacNotificationCenter.h"
#include "MacPlatformTests/Support/FoundationForTests.h"
#include "Support/StandInOnRuntime.h"

#import <Foundation/Foundation.h>
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halcyra {
namespace {

using platform::MacNotificationCenter;
using Delivery = platform::NotificationCenter::Delivery;

class MacDefaultCenter : public ::testing::Test {
protected:
    void SetUp() override { testsupport::prepareFoundationForTests(); }
    void TearDown() override { dispatch::RunLoop::main().discardAll(); }

    MacNotificationCenter& center = MacNotificationCenter::defaultCenter();
};

TEST_F(MacDefaultCenter, DeliversTheObservedNameFromAnyPosterUntilRemoved) {
    std::vector<std::string> heard;
    const auto token = center.addObserver("HalcyraTestNotification", Delivery::postingThread,
                                          [&](const std::string& name) { heard.push_back(name); });
    @autoreleasepool {
        [[NSNotificationCenter defaultCenter] postNotificationName:@"HalcyraTestNotification"
                                                            object:@"any sender"];
    }
    center.post("HalcyraTestNotification");
    center.post("HalcyraOtherNotification");
    EXPECT_EQ(heard,
              (std::vector<std::string>{"HalcyraTestNotification", "HalcyraTestNotification"}));
    center.removeObserver(token);
    center.removeObserver(token);
    center.post("HalcyraTestNotification");
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(MacDefaultCenter, MainQueueDeliveryWaitsForTheLoopAndIsDroppedOnceRemoved) {
    int heard = 0;
    const auto token = center.addObserver("HalcyraQueuedNotification", Delivery::mainQueue,
                                          [&](const std::string&) { ++heard; });
    center.post("HalcyraQueuedNotification");
    EXPECT_EQ(heard, 0);
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(heard, 1);
    center.post("HalcyraQueuedNotification");
    center.removeObserver(token);
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(heard, 1);
}

// The bridge listens in the center its runtime's framework posts in; either stand-in posts
// there when the world changes.
class FrameworkNotifications : public testsupport::StandInOnRuntime {};

TEST_P(FrameworkNotifications, TheStandInPostsDeviceChangesInItsRuntimesCenter) {
    std::atomic<int> devices{0};
    std::atomic<int> connections{0};
    auto& center = under().defaultCenter();
    const auto first =
        center.addObserver(sim::SidecarWorld::devicesChangedNotification, Delivery::postingThread,
                           [&](const std::string&) { ++devices; });
    const auto second =
        center.addObserver(sim::SidecarWorld::connectedDevicesChangedNotification,
                           Delivery::postingThread, [&](const std::string&) { ++connections; });
    const auto key =
        world.addDevice(sim::SimSidecarDevice::visionPro("0f8fad5b-d9cb-469f-a165-70867728950e"));
    world.setConnected(key, true);
    EXPECT_EQ(devices.load(), 1);
    EXPECT_EQ(connections.load(), 1);
    center.removeObserver(first);
    center.removeObserver(second);
}

HALCYRA_INSTANTIATE_ON_RUNTIMES(FrameworkNotifications);

} // namespace
} // namespace halcyra
