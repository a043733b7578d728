#pragma once

// The controller on the simulated Mac: one ManualClock shared by the platform and the main run
// loop (so long windows pass at once), the stand-in framework's world, a fresh home and
// preferences, and the controller's own log.

#include "Dispatch/Clock.h"
#include "Dispatch/RunLoop.h"
#include "Halcyra/MenuBarController.h"
#include "HalcyraCore/L10n.h"
#include "ManualTime/ManualTime.h"
#include "Platform/MainBundle.h"
#include "QuietBridge.h"
#include "SimulatedMac/LaunchctlRecord.h"
#include "SimulatedMac/SidecarWorld.h"
#include "SimulatedMac/SimAlerts.h"
#include "SimulatedMac/SimApplication.h"
#include "SimulatedMac/SimDynamicLoader.h"
#include "SimulatedMac/SimImage.h"
#include "SimulatedMac/SimLoginSession.h"
#include "SimulatedMac/SimMenu.h"
#include "SimulatedMac/SimMenuItem.h"
#include "SimulatedMac/SimNotificationCenter.h"
#include "SimulatedMac/SimPowerAssertions.h"
#include "SimulatedMac/SimScreens.h"
#include "SimulatedMac/SimStatusBar.h"
#include "SimulatedMac/SimStatusItem.h"
#include "SimulatedMac/SimSymbolImages.h"
#include "SimulatedMac/SimWorkspace.h"
#include "SimulatedMac/SimulatedPlatform.h"
#include "SimulatedMac/SimulatedWorld.h"
#include "Support/CapturedLog.h"
#include "TemporaryHome.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace halcyra::testing {

// The bundle's version entry as a test wants it (absent: the launch line's fallback).
class TestMainBundle final : public platform::MainBundle {
public:
    std::string bundlePath() const override { return "/Applications/Halcyra.app"; }
    std::optional<std::string> resourcePath() const override {
        return "/Applications/Halcyra.app/Contents/Resources";
    }
    std::optional<std::string> pathForResource(const std::string&, const std::string&,
                                               const std::string&) const override {
        return std::nullopt;
    }
    std::shared_ptr<const platform::Bundle> bundleWithPath(const std::string&) const override {
        return nullptr;
    }
    std::shared_ptr<const platform::Bundle> bundleContainingAddress(const void*) const override {
        return nullptr;
    }
    std::optional<std::string> bundleIdentifier() const override { return "com.quorvel.Halcyra"; }
    // An executable of an installed copy, wherever the tests themselves run (a build tree under
    // /tmp would be refused as a transient place for the launch agent).
    std::optional<std::string> executablePath() const override { return "/bin/true"; }
    std::optional<std::string> objectForInfoDictionaryKey(const std::string& key) const override {
        auto found = entries.find(key);
        return found == entries.end() ? std::nullopt : std::optional(found->second);
    }
    std::map<std::string, std::string> entries = {{shortVersionStringKey, "3.4.5"}};
};

inline constexpr const char* kHeadsetID = "A1B2C3D4-0000-4000-8000-000000000001";
inline constexpr const char* kOtherHeadsetID = "A1B2C3D4-0000-4000-8000-000000000002";

// Public, so the tables of cases can arrange the world through it.
class MenuBarControllerTest : public ::testing::Test {
public:
    using Clock = dispatch::ManualClock;

    MenuBarControllerTest() {
        setenv(sim::LaunchctlRecord::pathVariable, (home.path() / "launchctl.record").c_str(), 1);
        L10n::setOverrideLanguage("en");
        dispatch::RunLoop::main().setClock(clock);
        // Loaded ahead of the bridge, so the headset's display follows connections made before
        // the controller exists.
        EXPECT_NE(sim::SimDynamicLoader().openLazy(
                      "/System/Library/PrivateFrameworks/SidecarCore.framework/SidecarCore"),
                  nullptr);
        world.reset();
        world.clearCalls();
        screens.setScreens({builtInPanel()});
        sim::SimulatedWorld::current().loginSession().setDictionary(
            sim::SimLoginSession::unlockedConsoleSession());
        sim::SimulatedWorld::current().statusBar().reset();
        sim::SimulatedWorld::current().alerts().reset();
        sim::SimulatedWorld::current().workspace().reset();
        sim::SimulatedWorld::current().application().reset();
        sim::SimulatedWorld::current().symbolImages().setAvailable(true);
    }

    ~MenuBarControllerTest() override {
        dropController();
        world.reset();
        dispatch::RunLoop::main().discardAll();
        dispatch::RunLoop::main().setClock(nullptr);
        L10n::setOverrideLanguage(std::nullopt);
    }

    // Lets the controller go the way the agent does, and waits until nothing of its bridge runs
    // any more: a refresh still running keeps the bridge alive and may log, and the log and the
    // ports go with the fixture.
    void dropController() {
        if (!controller) {
            return;
        }
        controller->shutdown();
        waitMovingClock(clock.get(), [this] { controller->waitForAllBridgeQueuesForTesting(); });
        controller.reset();
        // A bridge released by one of its own tasks is destroyed on the main queue.
        dispatch::RunLoop::main().runUntilIdle();
    }

    static sim::SimScreens::SimScreen builtInPanel() {
        return sim::SimScreens::SimScreen::display(1, "Built-in Retina Display", 3024, 1964, true);
    }
    static sim::SimScreens::SimScreen virtualDisplay(std::uint32_t id = 7,
                                                     std::string name = "Mac Virtual Display") {
        return sim::SimScreens::SimScreen::display(id, std::move(name), 3840, 2160);
    }
    static std::string virtualDisplaySummary() { return "Mac Virtual Display (3840\u00d72160)"; }

    // The controller, built (the bridge loads the framework) but not started.
    MenuBarController& make() {
        controller = MenuBarController::create(mac.platform(), log.logger());
        return *controller;
    }
    // Built if need be, started, and the bridge's first report handled.
    MenuBarController& start() {
        if (!controller) {
            make();
        }
        controller->start();
        settle();
        return *controller;
    }

    // Lets the bridge finish what it was asked and the main loop handle what came back.
    void settle() {
        dispatch::RunLoop::main().runUntilIdle();
        if (controller) {
            controller->waitForBridgeQueueForTesting();
        }
        dispatch::RunLoop::main().runUntilIdle();
    }
    // Runs the main loop until `condition` holds; work on other threads (a connect, a report)
    // has a generous real-time bound, only there to turn a fault into a failure, not a hang.
    bool runUntil(const std::function<bool()>& condition) {
        return dispatch::RunLoop::main().runUntil(condition, 30);
    }
    // Lets `seconds` of the one clock pass, firing the main loop's timers in order. Settles
    // first, so that what the bridge was told (a notification to debounce) is scheduled on the
    // clock before it moves.
    void pass(double seconds) {
        settle();
        dispatch::RunLoop::main().runFor(seconds);
        settle();
    }
    // Waits, without running the main loop, for state that other threads change without telling
    // the main loop (a connect attempt going to sleep, a completion held by the framework).
    static bool waitForOtherThreads(const std::function<bool()>& condition) {
        for (int i = 0; i < 30000 && !condition(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
    // A connect attempt waiting for its headset is asleep on the clock, so that moving the clock
    // ends its wait window (an attempt that has not started yet would take its deadline later).
    bool waitUntilTheAttemptWaits() {
        return waitForOtherThreads([this] { return time->sleeperCount() > 0; });
    }

    // The headset world.
    sim::SidecarWorld::DeviceKey addHeadset(const std::string& name = "Apple Vision Pro",
                                            const std::string& id = kHeadsetID) {
        return world.addDevice(sim::SimSidecarDevice::visionPro(id, name));
    }
    std::size_t connectCalls() const {
        const auto calls = world.calls();
        return static_cast<std::size_t>(
            std::count_if(calls.begin(), calls.end(), [](const auto& c) {
                return c.selector.rfind("connectToDevice", 0) == 0;
            }));
    }

    // The status item as the menu bar shows it.
    sim::SimStatusItem* item() const {
        auto first = sim::SimulatedWorld::current().statusBar().firstItem();
        return first.get();
    }
    sim::SimStatusBarButton& button() const { return *item()->simButton(); }
    std::string symbol() const {
        const auto* image = dynamic_cast<const sim::SimImage*>(button().image().get());
        return image ? image->symbolName() : "";
    }

    // The menu as the user sees it once opened: one line per entry.
    std::vector<std::string> openMenu() const {
        std::vector<std::string> lines;
        for (const auto& entry : item()->click()->items()) {
            if (entry->isSeparatorItem()) {
                lines.push_back("---");
                continue;
            }
            std::string line = entry->title();
            if (!entry->isEnabled()) {
                line += " [disabled]";
            }
            if (entry->state() == platform::MenuItem::State::on) {
                line += " [on]";
            }
            if (!entry->keyEquivalent().empty()) {
                line += " [key " + entry->keyEquivalent() + "]";
            }
            lines.push_back(line);
        }
        return lines;
    }
    // Opens the menu and picks the entry at `index`.
    void clickAt(std::size_t index) {
        auto menu = item()->click();
        ASSERT_LT(index, menu->numberOfItems());
        menu->performActionForItemAtIndex(index);
    }
    // Opens the menu and picks the entry titled `title` (by its localized key).
    void click(const std::string& titleKey) {
        auto menu = item()->click();
        const std::string title = L10n::t(titleKey);
        const auto entries = menu->items();
        for (std::size_t index = 0; index < entries.size(); ++index) {
            if (entries[index]->title() == title) {
                menu->performActionForItemAtIndex(index);
                return;
            }
        }
        ADD_FAILURE() << "no menu entry " << title;
    }

    // The controller's log lines ("LEVEL message") that begin with `prefix`.
    std::vector<std::string> lines(const std::string& prefix = "") {
        std::vector<std::string> found;
        for (const std::string& line : log.lines()) {
            if (line.rfind(prefix, 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }
    std::vector<std::string> transitions() { return lines("INFO State transition ["); }
    // Runs the main loop until `count` lines beginning with `prefix` were logged.
    bool waitForLine(const std::string& prefix, std::size_t count = 1) {
        return runUntil([&] { return lines(prefix).size() >= count; });
    }

    std::size_t heldAssertions() const {
        return sim::SimulatedWorld::current().powerAssertions().heldAssertions().size();
    }

    // Declared first, destroyed last: the home outlives every file the controller touches.
    TemporaryHome home;
    std::shared_ptr<dispatch::ManualTime> time = dispatch::ManualTime::make();
    std::shared_ptr<Clock> clock = time->clock();
    std::shared_ptr<TestMainBundle> bundle = std::make_shared<TestMainBundle>();
    sim::SimulatedPlatform mac{
        {clock, home.path() / "Library/Preferences/com.quorvel.Halcyra.plist", bundle}};
    sim::SidecarWorld& world = sim::SimulatedWorld::current().sidecar();
    sim::SimScreens& screens = sim::SimulatedWorld::current().screens();
    CapturedLog log;
    std::shared_ptr<MenuBarController> controller;
};

} // namespace halcyra::testing
