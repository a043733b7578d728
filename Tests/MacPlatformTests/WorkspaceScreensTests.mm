#include "MacPlatform/MacNotificationCenter.h"
#include "MacPlatform/MacScreenList.h"
#include "MacPlatform/MacWorkspace.h"
#include "MacPlatform/SystemDictionaryBridging.h"
#include "MacPlatformTests/Support/FoundationForTests.h"
#include "Platform/SystemNotificationNames.h"
#include "SimulatedMac/SimulatedWorld.h"

#import <Foundation/Foundation.h>
#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace halcyra {
namespace {

using platform::BooleanValue;
using platform::Dictionary;
using platform::MacNotificationCenter;
using platform::NumberValue;
using platform::OtherValue;
using Delivery = platform::NotificationCenter::Delivery;
using sim::SimScreens;

// Observers on the process-wide Mac centers for one case, each name's deliveries kept in order
// of arrival; removed when the case ends, since those centers outlive it.
class Listening {
public:
    ~Listening() {
        for (const auto& [center, token] : tokens_) {
            center->removeObserver(token);
        }
    }

    void observe(MacNotificationCenter& center, const std::string& label,
                 const std::vector<std::string>& names) {
        for (const auto& name : names) {
            tokens_.emplace_back(&center, center.addObserver(name, Delivery::postingThread,
                                                             [this, label](const std::string& got) {
                                                                 std::lock_guard lock(mutex_);
                                                                 heard_[label].push_back(got);
                                                             }));
        }
    }

    std::vector<std::string> heard(const std::string& label) {
        std::lock_guard lock(mutex_);
        return heard_[label];
    }

private:
    std::vector<std::pair<MacNotificationCenter*, platform::NotificationCenter::ObserverToken>>
        tokens_;
    std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> heard_;
};

class WorkspaceScreens : public ::testing::Test {
protected:
    void SetUp() override { testsupport::prepareFoundationForTests(); }

    sim::SimulatedWorld& world = sim::SimulatedWorld::current();
};

TEST_F(WorkspaceScreens, ARevealRecordsTheFilesInOrderAndLeavesOutWhatCannotBeAFileURL) {
    using Paths = std::vector<std::filesystem::path>;
    const struct {
        const char* what;
        Paths given;
        Paths recorded;
    } cases[] = {
        {"the log file",
         {"/Users/me/Library/Logs/Halcyra.log"},
         {"/Users/me/Library/Logs/Halcyra.log"}},
        {"several, with spaces and non-ASCII names",
         {"/tmp/Halcyra logs/Journal ü.log", "/tmp/仮想.log"},
         {"/tmp/Halcyra logs/Journal ü.log", "/tmp/仮想.log"}},
        {"an empty path among them", {"", "/tmp/kept.log"}, {"/tmp/kept.log"}},
    };
    platform::MacWorkspace workspace;
    std::vector<Paths> expected;
    for (const auto& reveal : cases) {
        SCOPED_TRACE(reveal.what);
        workspace.activateFileViewerSelectingURLs(reveal.given);
        expected.push_back(reveal.recorded);
        EXPECT_EQ(world.workspace().reveals(), expected);
    }
}

// Each of the world's centers, where the control surface and the simulated screens post, reaches
// the one Foundation center that the OS posts in, once, and no other.
TEST_F(WorkspaceScreens, EachOfTheWorldsCentersReachesOnlyItsMacCenterOnce) {
    const struct {
        const char* label;
        sim::SimNotificationCenter& worldCenter;
        const char* name;
    } routes[] = {
        {"default", world.defaultCenter(), platform::screenParametersNotification},
        {"distributed", world.distributedCenter(), platform::screenIsLockedNotification},
        {"workspace", world.workspaceCenter(), platform::workspaceWillSleepNotification},
    };
    std::vector<std::string> names;
    for (const auto& route : routes) {
        names.push_back(route.name);
    }
    Listening listening;
    listening.observe(MacNotificationCenter::defaultCenter(), "default", names);
    listening.observe(MacNotificationCenter::distributedCenter(), "distributed", names);
    listening.observe(MacNotificationCenter::workspaceCenter(), "workspace", names);
    for (const auto& route : routes) {
        route.worldCenter.post(route.name);
    }
    for (const auto& route : routes) {
        SCOPED_TRACE(route.label);
        EXPECT_EQ(listening.heard(route.label), std::vector<std::string>{route.name});
    }
}

TEST_F(WorkspaceScreens, SleepWakeAndSessionSwitchesReachTheWorkspaceCenterInOrder) {
    const std::vector<std::string> names = {
        platform::workspaceScreensDidSleepNotification,
        platform::workspaceWillSleepNotification,
        platform::workspaceSessionDidResignActiveNotification,
        platform::workspaceScreensDidWakeNotification,
        platform::workspaceDidWakeNotification,
        platform::workspaceSessionDidBecomeActiveNotification,
    };
    Listening listening;
    listening.observe(MacNotificationCenter::workspaceCenter(), "workspace", names);
    for (const auto& name : names) {
        world.workspaceCenter().post(name);
    }
    EXPECT_EQ(listening.heard("workspace"), names);
}

// The pids of the distributed center's daemon running now.
std::set<std::string> daemonProcesses() {
    std::set<std::string> found;
    if (DIR* processes = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(processes)) {
            std::ifstream comm(std::string("/proc/") + entry->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "gdnc") {
                found.insert(entry->d_name);
            }
        }
        ::closedir(processes);
    }
    return found;
}

TEST_F(WorkspaceScreens, TheLockMonitorsNamesComeThroughTheDistributedCenterWithoutItsDaemon) {
    const auto daemonsBefore = daemonProcesses();
    const std::vector<std::string> names = {platform::screenIsLockedNotification,
                                            platform::screenIsUnlockedNotification};
    Listening listening;
    listening.observe(MacNotificationCenter::distributedCenter(), "distributed", names);
    // As the control surface's lock and unlock do it.
    world.loginSession().lockScreen();
    world.loginSession().unlockScreen();
    // What this process posts there reaches its own observers too.
    MacNotificationCenter::distributedCenter().post(platform::screenIsLockedNotification);
    EXPECT_EQ(listening.heard("distributed"),
              (std::vector<std::string>{platform::screenIsLockedNotification,
                                        platform::screenIsUnlockedNotification,
                                        platform::screenIsLockedNotification}));
    EXPECT_EQ(daemonProcesses(), daemonsBefore);
}

TEST_F(WorkspaceScreens, EveryScreenChangeReachesTheDefaultCenterOnceAndNothingElseIsRepeated) {
    const std::string screenParameters = platform::screenParametersNotification;
    const std::string devicesChanged = sim::SidecarWorld::devicesChangedNotification;
    Listening listening;
    listening.observe(MacNotificationCenter::defaultCenter(), "default",
                      {screenParameters, devicesChanged});
    const auto virtualDisplay = world.screens().addVirtualDisplay();
    world.screens().replaceScreen(
        virtualDisplay, SimScreens::SimScreen::display(virtualDisplay, "Renamed", 1920, 1080));
    world.screens().removeScreen(virtualDisplay);
    world.screens().postScreenParametersChanged();
    // The headset framework's names share the world's default center; their own stand-in
    // repeats them, so here they must not be.
    world.defaultCenter().post(devicesChanged);
    EXPECT_EQ(listening.heard("default"), std::vector<std::string>(4, screenParameters));
}

TEST_F(WorkspaceScreens, AReplacedWorldsPostsReachNoMacCenter) {
    auto& replaced = world;
    sim::SimulatedWorld::reset();
    Listening listening;
    listening.observe(MacNotificationCenter::defaultCenter(), "heard",
                      {platform::screenParametersNotification});
    listening.observe(MacNotificationCenter::distributedCenter(), "heard",
                      {platform::screenIsLockedNotification});
    listening.observe(MacNotificationCenter::workspaceCenter(), "heard",
                      {platform::workspaceDidWakeNotification});
    replaced.screens().postScreenParametersChanged();
    replaced.loginSession().lockScreen();
    replaced.workspaceCenter().post(platform::workspaceDidWakeNotification);
    EXPECT_TRUE(listening.heard("heard").empty());
}

TEST_F(WorkspaceScreens, ScreensCarryTheirDescriptionOfAnyKindAndNameInTheSystemsOrder) {
    const std::string key = platform::ScreenList::screenNumberKey;
    const struct {
        const char* name;
        Dictionary description;
    } screens[] = {
        {"Built-in Retina Display", {{key, NumberValue{std::int64_t{1}}}}},
        {"Mac Virtual Display", {{key, NumberValue{std::int64_t{4294967295}}}}},
        {"Écran virtuel", {{key, NumberValue{7.0}}}},
        {"仮想ディスプレイ", {}},
        {"Flag", {{key, BooleanValue{true}}}},
        {"Text", {{key, OtherValue{"string"}}, {"NSDeviceIsScreen", OtherValue{"string"}}}},
        {"Bytes", {{key, OtherValue{"data"}}}},
        {"Negative", {{key, NumberValue{std::int64_t{-3}}}}},
    };
    std::vector<SimScreens::SimScreen> simulated;
    for (const auto& screen : screens) {
        SimScreens::SimScreen entry;
        entry.localizedName = screen.name;
        entry.deviceDescription = screen.description;
        simulated.push_back(entry);
    }
    world.screens().setScreens(simulated);

    const auto listed = platform::MacScreenList().screens();
    ASSERT_EQ(listed.size(), std::size(screens));
    for (std::size_t index = 0; index < listed.size(); ++index) {
        SCOPED_TRACE(screens[index].name);
        EXPECT_EQ(listed[index].localizedName, screens[index].name);
        EXPECT_EQ(listed[index].deviceDescription, screens[index].description);
    }
}

TEST_F(WorkspaceScreens, DisplayQueriesFollowTheWorldsDisplaysAndKnowNoOtherIdentifier) {
    world.screens().setScreens({
        SimScreens::SimScreen::display(1, "Built-in Retina Display", 3024, 1964, true),
        SimScreens::SimScreen::display(5, "Studio Display", 5120, 2880),
    });
    const platform::MacScreenList screens;
    const struct {
        platform::ScreenList::DisplayID display;
        bool builtin;
        std::size_t wide;
        std::size_t high;
    } displays[] = {
        {1, true, 3024, 1964},
        {5, false, 5120, 2880},
        {2, false, 0, 0},
        {0, false, 0, 0},
        {std::numeric_limits<platform::ScreenList::DisplayID>::max(), false, 0, 0},
    };
    for (const auto& expected : displays) {
        SCOPED_TRACE(expected.display);
        EXPECT_EQ(screens.displayIsBuiltin(expected.display), expected.builtin);
        EXPECT_EQ(screens.displayPixelsWide(expected.display), expected.wide);
        EXPECT_EQ(screens.displayPixelsHigh(expected.display), expected.high);
    }
    // Asked afresh each time: a display that went away is unknown at once.
    world.screens().removeScreen(5);
    EXPECT_EQ(screens.displayPixelsWide(5), 0u);
}

// Foundation values as the system may put them in a dictionary, with what the port makes of
// them. Booleans only by identity: a char-sized number is a number.
TEST_F(WorkspaceScreens, SystemDictionaryEntriesKeepTheirKind) {
    @autoreleasepool {
        const struct {
            const char* what;
            id object;
            platform::DictionaryValue expected;
        } entries[] = {
            {"YES", [NSNumber numberWithBool : YES], BooleanValue { true }},
            {"NO", [NSNumber numberWithBool : NO], BooleanValue { false }},
            {"char 1", [NSNumber numberWithChar : 1],
             NumberValue {
                 std::int64_t {
                     1
                 }
             }},
            {"unsigned char 0", [NSNumber numberWithUnsignedChar : 0],
             NumberValue {
                 std::int64_t {
                     0
                 }
             }},
            {"int", [NSNumber numberWithInt : -2],
             NumberValue {
                 std::int64_t {
                     -2
                 }
             }},
            {"unsigned int at its top", [NSNumber numberWithUnsignedInt : 4294967295u],
             NumberValue {
                 std::int64_t {
                     4294967295
                 }
             }},
            {"long long at its bottom",
             [NSNumber numberWithLongLong : std::numeric_limits<long long>::min()],
             NumberValue {
                 std::int64_t {
                     std::numeric_limits<std::int64_t>::min()
                 }
             }},
            {"unsigned long long beyond the signed range",
             [NSNumber numberWithUnsignedLongLong : std::numeric_limits<unsigned long long>::max()],
             NumberValue { static_cast<double>(std::numeric_limits<std::uint64_t>::max()) }},
            {"float", [NSNumber numberWithFloat : 2.5f], NumberValue { 2.5 }},
            {"double", [NSNumber numberWithDouble : -0.25], NumberValue { -0.25 }},
            {"string", @"Color LCD", OtherValue{"string"}},
            {"mutable string", [NSMutableString stringWithString : @"x"], OtherValue { "string" }},
            {"data", [NSData data], OtherValue { "data" }},
            {"array", [NSArray array], OtherValue { "array" }},
            {"dictionary", [NSDictionary dictionary], OtherValue { "dictionary" }},
            {"date", [NSDate date], OtherValue { "date" }},
            {"null", [NSNull null], OtherValue { "null" }},
            {"value", [NSValue valueWithPointer : nullptr], OtherValue { "value" }},
            {"object", [[[NSObject alloc] init] autorelease], OtherValue{"object"}},
        };
        for (const auto& entry : entries) {
            SCOPED_TRACE(entry.what);
            const auto dictionary =
                platform::dictionaryFromObject([NSDictionary dictionaryWithObject:entry.object
                                                                           forKey:@"key"]);
            ASSERT_TRUE(dictionary.has_value());
            EXPECT_EQ(*dictionary, (Dictionary{{"key", entry.expected}}));
        }
    }
}

TEST_F(WorkspaceScreens, WhatIsNoDictionaryKeyedByTextGivesNone) {
    @autoreleasepool {
        const struct {
            const char* what;
            id object;
        } refused[] = {
            {"nil", nil},
            {"an array", [NSArray arrayWithObject:@"NSScreenNumber"]},
            {"a number key among text keys",
             [NSDictionary dictionaryWithObjectsAndKeys:@"a", @"text", @"b",
                                                        [NSNumber numberWithInt:1], nil]},
        };
        for (const auto& entry : refused) {
            SCOPED_TRACE(entry.what);
            EXPECT_FALSE(platform::dictionaryFromObject(entry.object).has_value());
        }
        EXPECT_EQ(platform::dictionaryFromObject([NSDictionary dictionary]), Dictionary{});
    }
}

} // namespace
} // namespace halcyra
