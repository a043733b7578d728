/*
 * Exercises ScreenLockMonitor against a simulated login session, two simulated notification
 * centers and a manual clock, so no real lock, sleep or waiting is involved. Lock and unlock
 * arrive through the distributed center, sleep, wake and session switches through the workspace
 * center. A test posts a name, drains the main run loop, then compares the monitor's two flags,
 * the recorded callbacks and the captured log. The session dictionary is tested separately through
 * the static query, and wakes that come close together have a parameterized suite of their own.
 */
#include "Dispatch/RunLoop.h"
#include "HalcyraCore/ScreenLockMonitor.h"
#include "ManualTime/ManualTime.h"
#include "Platform/SystemNotificationNames.h"
#include "SimulatedMac/SimLoginSession.h"
#include "SimulatedMac/SimNotificationCenter.h"
#include "Support/CapturedLog.h"

#include <algorithm>
#include <cctype>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>

namespace halcyra {
namespace {

using platform::BooleanValue;
using platform::Dictionary;
using platform::NumberValue;
using platform::OtherValue;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* lockedKey = platform::LoginSession::screenIsLockedKey;
constexpr const char* onConsoleKey = platform::LoginSession::onConsoleKey;

// The first three end a pause and lead to the wake callback, the last three start one. Only the
// screens and system wakes are coalesced; becoming active calls back every time.
constexpr const char* screensWake = platform::workspaceScreensDidWakeNotification;
constexpr const char* systemWake = platform::workspaceDidWakeNotification;
constexpr const char* becameActive = platform::workspaceSessionDidBecomeActiveNotification;
constexpr const char* resigned = platform::workspaceSessionDidResignActiveNotification;
constexpr const char* screensSleep = platform::workspaceScreensDidSleepNotification;
constexpr const char* willSleep = platform::workspaceWillSleepNotification;

TEST(ScreenLockMonitorQuery, ReadsTheSessionDictionary) {
    struct Case {
        const char* description;
        std::optional<Dictionary> dictionary;
        bool locked;
    };
    // Either entry alone can mean locked: a locked flag that is a non-zero number or true, or an
    // on-console entry that is zero or false. So 0.5 counts as locked, and a false locked flag
    // doesn't outweigh being off console. An entry of another type, such as text, counts as if it
    // were missing, and with nothing to go by the answer is unlocked.
    const std::vector<Case> cases = {
        {"no dictionary", std::nullopt, false},
        {"neither entry", Dictionary{}, false},
        {"locked flag true", Dictionary{{lockedKey, BooleanValue{true}}}, true},
        {"locked flag as number 1", Dictionary{{lockedKey, NumberValue{std::int64_t{1}}}}, true},
        {"locked flag as fraction", Dictionary{{lockedKey, NumberValue{0.5}}}, true},
        {"locked flag false, on console",
         Dictionary{{lockedKey, BooleanValue{false}}, {onConsoleKey, BooleanValue{true}}}, false},
        {"locked flag as text, on console",
         Dictionary{{lockedKey, OtherValue{"string"}}, {onConsoleKey, BooleanValue{true}}}, false},
        {"not on console, no locked flag", Dictionary{{onConsoleKey, BooleanValue{false}}}, true},
        {"on console as number 0", Dictionary{{onConsoleKey, NumberValue{std::int64_t{0}}}}, true},
        {"on console as number 1", Dictionary{{onConsoleKey, NumberValue{std::int64_t{1}}}}, false},
        {"on console as text", Dictionary{{onConsoleKey, OtherValue{"string"}}}, false},
        {"locked flag false, not on console",
         Dictionary{{lockedKey, BooleanValue{false}}, {onConsoleKey, BooleanValue{false}}}, true},
        {"locked flag true wins over on console",
         Dictionary{{lockedKey, BooleanValue{true}}, {onConsoleKey, BooleanValue{true}}}, true},
    };
    sim::SimNotificationCenter center;
    for (const auto& c : cases) {
        sim::SimLoginSession session(center, c.dictionary);
        // A failed row doesn't end the loop, so the description is what tells which row it was.
        EXPECT_EQ(ScreenLockMonitor::queryCurrentSessionLocked(session), c.locked) << c.description;
    }
}

class ScreenLockMonitorTest : public ::testing::Test {
protected:
    // Returns the monitor wired up but not started, so a test can still change the session or
    // replace callbacks before start() reads them. The interval is the wake window in seconds. The
    // callbacks capture the fixture, which outlives the monitor because each test holds it in a
    // local variable.
    std::shared_ptr<ScreenLockMonitor> makeMonitor(double interval = 1.0) {
        auto made =
            ScreenLockMonitor::create(ScreenLockMonitor::sessionLockProvider(session), distributed,
                                      workspace, interval, clock, log.logger());
        // All three callbacks write to one list, so a single ElementsAre also checks their order
        // relative to each other.
        made->onLockStateChanged = [this](bool locked) {
            events.push_back(locked ? "locked" : "unlocked");
        };
        made->onSystemPause = [this](const std::string& reason) {
            events.push_back("pause " + reason);
        };
        made->onSystemWake = [this] { events.push_back("wake"); };
        return made;
    }

    // Posting alone isn't enough: the monitor's reaction may still be queued on the main run loop.
    // Draining it here lets the caller check flags and events right away.
    void deliver(sim::SimNotificationCenter& center, const char* name) {
        center.post(name);
        dispatch::RunLoop::main().runUntilIdle();
    }
    void deliverWorkspace(const char* name) { deliver(workspace, name); }

    // Backwards moves only the wall view, as a user setting the time back does.
    void advance(double seconds) {
        if (seconds >= 0) {
            clock->advance(seconds);
        } else {
            // The sign is turned twice: advance(-5) converts 5 seconds to a duration and then
            // jumps the wall clock by minus that duration.
            clock->jumpWall(-dispatch::secondsToDuration(-seconds));
        }
    }

    testing::CapturedLog log;
    sim::SimNotificationCenter distributed;
    sim::SimNotificationCenter workspace;
    // Must stay below the distributed center, since members are initialized in declaration order
    // and the session posts its lock changes through that center.
    sim::SimLoginSession session{distributed};
    // A fixed start 18,250 days after the epoch keeps the results independent of the real time and
    // leaves room to set the clock back.
    std::shared_ptr<dispatch::ManualClock> clock =
        dispatch::ManualTime::make(
            std::chrono::system_clock::time_point{std::chrono::hours(24 * 365 * 50)})
            ->clock();
    std::vector<std::string> events;
};

// A lock that is already there when the monitor starts is a starting state and not a change, so
// the flag and one log line show it but no callback does.
TEST_F(ScreenLockMonitorTest, StartingLockedSetsTheFlagAndLogsWithoutCallingBack) {
    session.setEntry(lockedKey, BooleanValue{true});
    auto monitor = makeMonitor();
    monitor->start();
    EXPECT_TRUE(monitor->isScreenLocked());
    EXPECT_FALSE(monitor->isSystemPaused());
    EXPECT_THAT(events, IsEmpty());
    EXPECT_THAT(log.lines(), ElementsAre("INFO ScreenLockMonitor initialized in locked state"));

    // A restart re-reads the session.
    session.removeEntry(lockedKey);
    // Started again without a stop in between. Starting unlocked logs nothing, which is why the
    // log still holds just the first line.
    monitor->start();
    EXPECT_FALSE(monitor->isScreenLocked());
    EXPECT_THAT(log.lines(), ElementsAre("INFO ScreenLockMonitor initialized in locked state"));
}

TEST_F(ScreenLockMonitorTest, StartingTwiceRegistersEachNotificationOnce) {
    auto monitor = makeMonitor();
    monitor->start();
    monitor->start();
    // Registering again without dropping the first set would give 4 and 12 here.
    EXPECT_EQ(distributed.observerCount(), 2u);
    EXPECT_EQ(workspace.observerCount(), 6u);
    // Each name once, in the order of registration, spelt as the system posts it.
    EXPECT_THAT(distributed.observedNames(),
                ElementsAre("com.apple.screenIsLocked", "com.apple.screenIsUnlocked"));
    // The names are written out instead of using the platform constants, so a misspelt constant
    // fails here rather than matching itself.
    EXPECT_THAT(
        workspace.observedNames(),
        ElementsAre("NSWorkspaceScreensDidSleepNotification", "NSWorkspaceWillSleepNotification",
                    "NSWorkspaceSessionDidResignActiveNotification",
                    "NSWorkspaceScreensDidWakeNotification", "NSWorkspaceDidWakeNotification",
                    "NSWorkspaceSessionDidBecomeActiveNotification"));

    monitor->stop();
    monitor->stop();
    EXPECT_EQ(distributed.observerCount() + workspace.observerCount(), 0u);
}

TEST_F(ScreenLockMonitorTest, LockAndUnlockReportOnlyChanges) {
    auto monitor = makeMonitor();
    monitor->start();

    // The simulated session posts the lock notification itself, so only the run loop needs
    // draining.
    session.lockScreen();
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(monitor->isScreenLocked());
    deliver(distributed, platform::screenIsLockedNotification); // already locked
    deliverWorkspace(platform::workspaceWillSleepNotification);
    EXPECT_TRUE(monitor->isSystemPaused());

    // Unlocking also clears the pause left by willSleep, but without a wake callback: the expected
    // events below contain no "wake".
    session.unlockScreen();
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(monitor->isScreenLocked());
    EXPECT_FALSE(monitor->isSystemPaused());

    // An unlock while unlocked is silent but still ends a pause.
    deliverWorkspace(platform::workspaceWillSleepNotification);
    deliver(distributed, platform::screenIsUnlockedNotification);
    EXPECT_FALSE(monitor->isSystemPaused());

    EXPECT_THAT(events, ElementsAre("locked", "pause willSleep", "unlocked", "pause willSleep"));
    EXPECT_THAT(log.lines(), ElementsAre("INFO Screen locked", "INFO Mac system will sleep",
                                         "INFO Screen unlocked", "INFO Mac system will sleep"));
}

TEST_F(ScreenLockMonitorTest, SleepAndWakeNotificationsSetThePauseFlagLogAndCallBack) {
    struct Case {
        const char* notification;
        bool paused;
        const char* logLine;
        const char* event;
    };
    // Rows alternate between sleep and wake, so each one has to flip the flag the previous row
    // left behind. Reordering them could let a row pass without changing anything.
    const std::vector<Case> cases = {
        {platform::workspaceScreensDidSleepNotification, true, "INFO Mac displays slept",
         "pause screensDidSleep"},
        {platform::workspaceScreensDidWakeNotification, false, "INFO Mac displays woke", "wake"},
        {platform::workspaceWillSleepNotification, true, "INFO Mac system will sleep",
         "pause willSleep"},
        {platform::workspaceDidWakeNotification, false, "INFO Mac system woke", "wake"},
        {platform::workspaceSessionDidResignActiveNotification, true,
         "INFO User session resigned active (fast user switch)", "pause sessionDidResignActive"},
        {platform::workspaceSessionDidBecomeActiveNotification, false,
         "INFO User session became active", "wake"},
    };
    auto monitor = makeMonitor();
    monitor->start();
    for (const auto& c : cases) {
        events.clear();
        deliverWorkspace(c.notification);
        EXPECT_EQ(monitor->isSystemPaused(), c.paused) << c.notification;
        // The log isn't cleared between rows, unlike the events, so this also shows that no
        // earlier row wrote the same line.
        EXPECT_THAT(log.lines(), ::testing::Contains(c.logLine).Times(1)) << c.notification;
        EXPECT_THAT(events, ElementsAre(c.event)) << c.notification;
        // Moves well past the 1 second wake window, so the time between rows can't cause a wake to
        // be swallowed.
        advance(5);
    }
    EXPECT_FALSE(monitor->isScreenLocked());
}

TEST_F(ScreenLockMonitorTest, CallbacksComeAfterTheFlagsAndTheLogLine) {
    // The owner reads the flags from inside its callbacks, so they must already be current.
    auto monitor = makeMonitor();
    // The monitor stores these callbacks, so capturing it strongly would make it own itself and
    // never be destroyed. The local shared pointer keeps it alive for the whole test, so lock()
    // succeeds.
    const auto note = [this, weak = std::weak_ptr(monitor)](const std::string& what) {
        const auto self = weak.lock();
        // Writing to the monitor's own log puts callbacks and log lines in one sequence, which
        // makes their order checkable.
        log.logger().info("callback " + what +
                          " locked=" + (self->isScreenLocked() ? "true" : "false") +
                          " paused=" + (self->isSystemPaused() ? "true" : "false"));
    };
    monitor->onLockStateChanged = [note](bool locked) { note(locked ? "locked" : "unlocked"); };
    monitor->onSystemPause = [note](const std::string& reason) { note(reason); };
    monitor->onSystemWake = [note] { note("wake"); };
    monitor->start();

    deliver(distributed, platform::screenIsLockedNotification);
    deliverWorkspace(screensSleep);
    deliverWorkspace(screensWake);
    deliverWorkspace(resigned);
    // Arrives while paused, so the callback must already see both flags false. The session
    // becoming active afterwards still reports a wake although no pause is left to end.
    deliver(distributed, platform::screenIsUnlockedNotification);
    deliverWorkspace(becameActive);

    EXPECT_THAT(
        log.lines(),
        ElementsAre(
            "INFO Screen locked", "INFO callback locked locked=true paused=false",
            "INFO Mac displays slept", "INFO callback screensDidSleep locked=true paused=true",
            "INFO Mac displays woke", "INFO callback wake locked=true paused=false",
            "INFO User session resigned active (fast user switch)",
            "INFO callback sessionDidResignActive locked=true paused=true", "INFO Screen unlocked",
            "INFO callback unlocked locked=false paused=false", "INFO User session became active",
            "INFO callback wake locked=false paused=false"));
}

TEST_F(ScreenLockMonitorTest, EmptyCallbacksAreSkippedButStateAndLogStillChange) {
    auto monitor = makeMonitor();
    monitor->onLockStateChanged = nullptr;
    monitor->onSystemPause = nullptr;
    monitor->onSystemWake = nullptr;
    monitor->start();
    deliver(distributed, platform::screenIsLockedNotification);
    deliverWorkspace(platform::workspaceWillSleepNotification);
    deliverWorkspace(platform::workspaceDidWakeNotification);
    EXPECT_TRUE(monitor->isScreenLocked());
    EXPECT_FALSE(monitor->isSystemPaused());
    EXPECT_THAT(log.lines(), ElementsAre("INFO Screen locked", "INFO Mac system will sleep",
                                         "INFO Mac system woke"));
}

// Each step moves the injected clock, then delivers a workspace notification.
struct WakeStep {
    // Applied before the notification is delivered and relative to the previous step, so 0.5
    // followed by 0.7 puts the second one at 1.2 seconds. A negative value sets the wall clock
    // back.
    double advanceSeconds;
    const char* notification;
};

struct WakeCase {
    const char* description;
    double interval;
    std::vector<WakeStep> steps;
    // Expected number of wake callbacks; pauses from sleep steps in the same case aren't counted.
    int wakes;
};

// GoogleTest finds this overload by argument type and prints the description instead of the raw
// bytes of the struct.
void PrintTo(const WakeCase& c, std::ostream* out) {
    *out << c.description;
}

class ScreenLockMonitorWakeTest : public ScreenLockMonitorTest,
                                  public ::testing::WithParamInterface<WakeCase> {};

TEST_P(ScreenLockMonitorWakeTest, CoalescesWakes) {
    const auto& c = GetParam();
    auto monitor = makeMonitor(c.interval);
    monitor->start();
    for (const auto& step : c.steps) {
        advance(step.advanceSeconds);
        deliverWorkspace(step.notification);
    }
    EXPECT_EQ(std::count(events.begin(), events.end(), "wake"), c.wakes);
    // Every notification is logged, swallowed or not.
    EXPECT_EQ(log.lines().size(), c.steps.size());
}

// A wake is swallowed only if less than the interval has passed since the last one that opened the
// window: 0.999 s is swallowed, 1.0 s is not. A sleep in between clears the window, a session
// switch doesn't. With the clock set back 5 s the wake is reported rather than held until the time
// catches up.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenLockMonitorWakeTest,
    ::testing::Values(
        WakeCase{
            "screens then system wake 0.3 s apart", 1.0, {{0, screensWake}, {0.3, systemWake}}, 1},
        WakeCase{
            "second wake exactly at the interval", 1.0, {{0, systemWake}, {1.0, systemWake}}, 2},
        WakeCase{"second wake just inside the interval",
                 1.0,
                 {{0, systemWake}, {0.999, screensWake}},
                 1},
        WakeCase{"screens sleep clears the window",
                 1.0,
                 {{0, systemWake}, {0.1, screensSleep}, {0.1, systemWake}},
                 2},
        WakeCase{"system sleep clears the window",
                 1.0,
                 {{0, systemWake}, {0.1, willSleep}, {0.1, screensWake}},
                 2},
        WakeCase{"session switch keeps the window",
                 1.0,
                 {{0, systemWake}, {0.2, resigned}, {0.3, systemWake}},
                 1},
        // Active at 0.5 s calls back but does not move the window: the wake at 1.2 s is measured
        // from 0 s.
        WakeCase{"session active bypasses and keeps the window",
                 1.0,
                 {{0, systemWake}, {0.5, becameActive}, {0.7, systemWake}},
                 3},
        WakeCase{"session active inside the window",
                 1.0,
                 {{0, systemWake}, {0.1, becameActive}, {0.1, becameActive}},
                 3},
        WakeCase{"clock went back", 1.0, {{0, systemWake}, {-5, systemWake}}, 2},
        WakeCase{"zero interval", 0.0, {{0, systemWake}, {0, screensWake}, {0, systemWake}}, 3},
        WakeCase{"negative interval counts as zero", -3.0, {{0, systemWake}, {0, systemWake}}, 2},
        WakeCase{"NaN interval counts as zero",
                 std::numeric_limits<double>::quiet_NaN(),
                 {{0, systemWake}, {0, systemWake}},
                 2}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique. For example, "zero interval" becomes "zero_interval", so two descriptions may
        // not differ in punctuation alone.
        std::string name = info.param.description;
        for (auto& ch : name) {
            // The cast matters because isalnum is undefined for negative values, which a plain
            // char can hold.
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

TEST_F(ScreenLockMonitorTest, StopForgetsTheWakeWindowAndIgnoresLaterNotifications) {
    auto monitor = makeMonitor();
    monitor->start();
    deliverWorkspace(systemWake);
    deliver(distributed, platform::screenIsLockedNotification);
    monitor->stop();
    deliverWorkspace(willSleep);
    EXPECT_TRUE(monitor->isScreenLocked()); // flags stay as they were
    EXPECT_FALSE(monitor->isSystemPaused());

    // A restart starts a fresh window: the wake 0.1 s after the last one dispatches.
    session.lockScreen();
    // The lock happened while nothing was observed, so start() picks it up from the session and no
    // second "locked" event appears. Had stop() kept the window, the wake 0.1 s later would fall
    // inside the 1 second interval and be swallowed.
    monitor->start();
    advance(0.1);
    deliverWorkspace(systemWake);
    EXPECT_THAT(events, ElementsAre("wake", "locked", "wake"));
}

TEST_F(ScreenLockMonitorTest, NotificationsQueuedForAGoneMonitorAreIgnored) {
    auto monitor = makeMonitor();
    monitor->start();
    distributed.post(platform::screenIsLockedNotification);
    workspace.post(willSleep);
    // Destroyed between posting and draining, so whatever is still queued runs without a monitor.
    // The observer counts below show that destruction unregisters even without a call to stop().
    monitor.reset();
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_THAT(events, IsEmpty());
    EXPECT_EQ(distributed.observerCount() + workspace.observerCount(), 0u);
}

TEST_F(ScreenLockMonitorTest, HandlersHoldTheMonitorWeakly) {
    // The centers keep the handlers; they must not keep the monitor alive.
    auto monitor = makeMonitor();
    monitor->start();
    std::weak_ptr<ScreenLockMonitor> weak = monitor;
    monitor.reset();
    // Checked while the monitor is registered with both centers and was never stopped, so a strong
    // reference in any handler would show up here.
    EXPECT_TRUE(weak.expired());
}

} // namespace
} // namespace halcyra
