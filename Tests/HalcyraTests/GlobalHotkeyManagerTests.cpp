/*
 * Drives the global hotkey manager against simulated Carbon events and keyboard layouts: which key
 * code is picked for a character, how the hotkey and its event handler are installed and removed,
 * and when a press reaches the callback. A press travels from the simulated event source into the
 * manager's handler, which queues the trigger on the main queue, so a test sees no trigger until
 * it drains the main run loop. The fixture's callback counts the triggers and notes their threads.
 * Several tests queue a press and then change or drop the manager before draining, so the order of
 * those calls is what they check.
 */
#include "Dispatch/MainQueue.h"
#include "Dispatch/RunLoop.h"
#include "Halcyra/GlobalHotkeyManager.h"
#include "ShortcutModifiers.h"
#include "SimulatedMac/SimCarbonEvents.h"
#include "SimulatedMac/SimKeyboardLayouts.h"
#include "Support/CapturedLog.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace halcyra {
namespace {

using namespace platform;
using sim::SimKeyboardLayouts;
using Layout = SimKeyboardLayouts::Layout;

using testing::kShortcutModifiers;
// The signature and id the manager registers under. Sending an event with this pair reaches its
// handler directly, without a simulated key press.
const EventHotKeyID kOwnID{fourCharCode("HLCY"), 1};

// Holds the simulated services a manager works on and a record of what its triggers did.
// GoogleTest builds a new fixture for each test, so calls, log lines and counts start empty.
class GlobalHotkeyManagerTest : public ::testing::Test {
protected:
    // The callback captures the fixture and changes its counters without a lock. That holds only
    // as long as triggers run on the main thread, where the tests also read the counters.
    std::shared_ptr<GlobalHotkeyManager> makeManager() {
        return GlobalHotkeyManager::create(
            events_, layouts_, dispatch::MainQueue::shared(),
            [this] {
                ++triggers_;
                triggerThreads_.push_back(std::this_thread::get_id());
                // Once false it stays false, so a single check at the end of a test covers all
                // triggers so far.
                triggeredOnMainThread_ =
                    triggeredOnMainThread_ && dispatch::MainQueue::isMainThread();
            },
            log_.logger());
    }
    // Needed both for a press made with pressHotKey, which is delivered through the loop, and for
    // the trigger that the handler queues.
    static void drainMainQueue() { dispatch::RunLoop::main().runUntilIdle(); }

    // The messages of the lines logged at `level` ("INFO", "WARN").
    std::vector<std::string> logMessages(const std::string& level) {
        std::vector<std::string> messages;
        for (const std::string& line : log_.lines()) {
            // The added space makes the level match as a whole word, and the same length plus one
            // is cut off: "INFO Registered" gives "Registered".
            if (line.starts_with(level + " ")) {
                messages.push_back(line.substr(level.size() + 1));
            }
        }
        return messages;
    }

    testing::CapturedLog log_;
    sim::SimCarbonEvents events_;
    SimKeyboardLayouts layouts_;
    int triggers_ = 0;
    std::vector<std::thread::id> triggerThreads_;
    bool triggeredOnMainThread_ = true;
};

// The lowest key code whose output matches the wanted text wins, whatever the case of either. If
// no key in range matches, or the layout cannot be read, the answer is 9, the ANSI V key. The
// Cyrillic letter on key 9 would pass through that fallback too; the one on key 2 shows that
// letters outside Latin are really looked up.
TEST_F(GlobalHotkeyManagerTest, ResolvesTheLowestKeyThatTypesVOnTheCurrentLayout) {
    struct Case {
        const char* name;
        std::function<void(SimKeyboardLayouts&)> select;
        std::string characters;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"US", [](auto& l) { l.selectLayout(Layout::us); }, "v", 9},
        {"Dvorak", [](auto& l) { l.selectLayout(Layout::dvorak); }, "v", 47},
        {"Dvorak, wanted in capitals", [](auto& l) { l.selectLayout(Layout::dvorak); }, "V", 47},
        {"Dvorak typing capitals", [](auto& l) { l.selectLayout(Layout::dvorakUpperCase); }, "v",
         47},
        {"Cyrillic", [](auto& l) { l.selectLayout(Layout::russian); }, "v", 9},
        {"Cyrillic, its own letter", [](auto& l) { l.selectLayout(Layout::russian); }, "М", 9},
        {"Cyrillic, a letter elsewhere", [](auto& l) { l.selectLayout(Layout::russian); }, "в", 2},
        {"two keys type v",
         [](auto& l) {
             // The higher code is listed first, so 20 cannot come from the order of the entries.
             l.selectCustomLayout({{90, u"v"}, {20, u"v"}});
         },
         "v", 20},
        {"v only as part of a longer output",
         [](auto& l) {
             // One key types two letters, the other a v with a combining accent. Only the whole
             // output counts, so a comparison of the first character alone would wrongly give 3.
             l.selectCustomLayout({{3, u"vv"}, {4, u"\u0076\u0301"}});
         },
         "v", 9},
        {"output longer than the buffer",
         [](auto& l) {
             // Key 5 types just the wanted text, but the output does not fit the buffer, so the
             // key counts as no match and the fallback is returned.
             l.selectCustomLayout({{5, u"vvvvv"}});
         },
         "vvvvv", 9},
        {"a dead key just before v",
         [](auto& l) {
             // Key 3 yields no text. The search has to pass over it and still recognise the v on
             // key 4.
             l.selectCustomLayout({{3, u""}, {4, u"v"}});
         },
         "v", 4},
        {"beyond the key range",
         [](auto& l) {
             // The only v sits on a code past the ones tried, so it is not found.
             l.selectCustomLayout({{128, u"v"}});
         },
         "v", 9},
        {"no input source", [](auto& l) { l.selectNoInputSource(); }, "v", 9},
        {"no layout data", [](auto& l) { l.selectInputSourceWithoutLayoutData(); }, "v", 9},
        {"translation fails",
         [](auto& l) {
             l.selectLayout(Layout::dvorak);
             // With a working translation Dvorak would give 47, so the 9 shows that a failing
             // status is taken as no match.
             l.setTranslateStatus(-25341);
         },
         "v", 9},
    };
    for (const Case& testCase : cases) {
        // A new object for each case, so a failing status or custom layout set by one cannot
        // affect the next.
        SimKeyboardLayouts layouts;
        testCase.select(layouts);
        EXPECT_EQ(GlobalHotkeyManager::resolveVirtualKeyCode(layouts, testCase.characters),
                  testCase.expected)
            << testCase.name;
    }
}

// On Dvorak v is on key 47, so the record must hold exactly 48 translations, for codes 0 to 47.
// That proves the start, the upward order and the stop at the first match, as well as the
// arguments of each call.
TEST_F(GlobalHotkeyManagerTest, TranslatesKeysUpwardAsDisplayedWithoutModifiersForThisKeyboard) {
    SimKeyboardLayouts layouts;
    layouts.selectLayout(Layout::dvorak);
    // A type chosen here, so that the 41 expected in each translation can only have been read from
    // the layouts object.
    layouts.setKeyboardType(41);
    ASSERT_EQ(GlobalHotkeyManager::resolveVirtualKeyCode(layouts, "v"), 47u);

    std::vector<SimKeyboardLayouts::Translation> expected;
    for (std::uint16_t keyCode = 0; keyCode <= 47; ++keyCode) {
        expected.push_back({keyCode, kUCKeyActionDisplay, 0, 41, 0, 0, 4});
    }
    EXPECT_EQ(layouts.translations(), expected);
}

// The code registered comes from the current layout, 47 here instead of 9, and a press is accepted
// only when both key and modifiers match the registration.
TEST_F(GlobalHotkeyManagerTest, APressOnDvorakTriggersOncePerPressOnTheMainThread) {
    layouts_.selectLayout(Layout::dvorak);
    auto manager = makeManager();
    ASSERT_TRUE(manager->registerHotKey());

    const auto hotKeys = events_.registeredHotKeys();
    ASSERT_EQ(hotKeys.size(), 1u);
    EXPECT_EQ(hotKeys[0].keyCode, 47u);
    EXPECT_EQ(hotKeys[0].modifiers, kShortcutModifiers);
    EXPECT_EQ(hotKeys[0].hotKeyID.signature, kOwnID.signature);
    EXPECT_EQ(hotKeys[0].hotKeyID.id, kOwnID.id);
    EXPECT_EQ(hotKeys[0].target, events_.getApplicationEventTarget());
    EXPECT_EQ(hotKeys[0].options, 0u);

    EXPECT_FALSE(events_.pressHotKey(9, kShortcutModifiers)); // the ANSI V key types k here
    // The right key without Control is a different shortcut.
    EXPECT_FALSE(events_.pressHotKey(47, cmdKey | optionKey));
    ASSERT_TRUE(events_.pressHotKey(47, kShortcutModifiers));
    drainMainQueue();
    EXPECT_EQ(triggers_, 1);
    ASSERT_TRUE(events_.pressHotKey(47, kShortcutModifiers));
    drainMainQueue();
    EXPECT_EQ(triggers_, 2);
    EXPECT_TRUE(triggeredOnMainThread_);
    // Compares count and thread together: two entries, both this thread.
    EXPECT_EQ(triggerThreads_, (std::vector<std::thread::id>(2, std::this_thread::get_id())));

    const auto info = logMessages("INFO");
    EXPECT_EQ(std::count(info.begin(), info.end(),
                         "Registered global hotkey Ctrl+Option+Cmd+V (keyCode=47)"),
              1);
}

// sendHotKeyPressedEvent calls the handler at once and returns its result. A count still at 0
// after noErr means the handler only queued the trigger.
TEST_F(GlobalHotkeyManagerTest, TheTriggerRunsOnALaterTurnNeverInsideTheHandler) {
    auto manager = makeManager();
    ASSERT_TRUE(manager->registerHotKey());
    EXPECT_EQ(events_.sendHotKeyPressedEvent(kOwnID), noErr);
    EXPECT_EQ(triggers_, 0);
    drainMainQueue();
    EXPECT_EQ(triggers_, 1);
}

// Signature and id must both match: the list has the right signature with another id, the right id
// with another signature, zeros, and an event carrying no id. Answering eventNotHandledErr lets
// Carbon offer the event to further handlers.
TEST_F(GlobalHotkeyManagerTest, ForeignHotKeyEventsAreLeftToOtherHandlers) {
    auto manager = makeManager();
    ASSERT_TRUE(manager->registerHotKey());
    for (const std::optional<EventHotKeyID>& foreign : std::vector<std::optional<EventHotKeyID>>{
             EventHotKeyID{fourCharCode("HLCY"), 2}, EventHotKeyID{fourCharCode("OTHR"), 1},
             EventHotKeyID{0, 0}, std::nullopt}) {
        EXPECT_EQ(events_.sendHotKeyPressedEvent(foreign), eventNotHandledErr);
    }
    drainMainQueue();
    EXPECT_EQ(triggers_, 0);
}

TEST_F(GlobalHotkeyManagerTest, RegisteringAgainFirstRemovesTheEarlierRegistration) {
    auto manager = makeManager();
    ASSERT_TRUE(manager->registerHotKey());
    layouts_.selectLayout(Layout::dvorak);
    ASSERT_TRUE(manager->registerHotKey());

    // The old hotkey goes before its handler, and both go before anything new is installed, so two
    // registrations never overlap. The layout is read again each time, which moves the key from 9
    // to 47.
    EXPECT_EQ(events_.calls(),
              (std::vector<std::string>{"installEventHandler", "registerEventHotKey",
                                        "unregisterEventHotKey", "removeEventHandler",
                                        "installEventHandler", "registerEventHotKey"}));
    EXPECT_EQ(events_.installedHandlerCount(), 1u);
    ASSERT_EQ(events_.registeredHotKeys().size(), 1u);
    EXPECT_EQ(events_.registeredHotKeys()[0].keyCode, 47u);
    EXPECT_FALSE(events_.pressHotKey(9, kShortcutModifiers));
    ASSERT_TRUE(events_.pressHotKey(47, kShortcutModifiers));
    drainMainQueue();
    EXPECT_EQ(triggers_, 1);
}

// When the key is taken, the handler is already installed and has to be removed again; when the
// handler is refused, there is no hotkey to undo. Both must end in the same empty state.
TEST_F(GlobalHotkeyManagerTest, FailuresAreLoggedWithTheirStatusAndLeaveNothingInstalled) {
    struct Case {
        const char* name;
        std::function<void(sim::SimCarbonEvents&)> arrange;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"taken by another application",
         [](auto& events) { events.occupyByOtherApplication(9, kShortcutModifiers); },
         "Failed to register global hotkey Ctrl+Option+Cmd+V: status=-9878"},
        {"handler refused", [](auto& events) { events.setInstallEventHandlerStatus(-108); },
         "Failed to install Carbon hotkey event handler: status=-108"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        sim::SimCarbonEvents events;
        testCase.arrange(events);
        auto manager = GlobalHotkeyManager::create(
            events, layouts_, dispatch::MainQueue::shared(), [] {}, log_.logger());
        EXPECT_FALSE(manager->registerHotKey());
        EXPECT_EQ(events.installedHandlerCount(), 0u);
        EXPECT_TRUE(events.registeredHotKeys().empty());
        const auto warnings = logMessages("WARN");
        // log_ gathers the lines of both cases, so each looks for its own warning instead of
        // comparing the whole list.
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), testCase.warning), 1);
        manager->unregister(); // nothing left to undo
        EXPECT_EQ(events.sendHotKeyPressedEvent(kOwnID), eventNotHandledErr);
    }
}

TEST_F(GlobalHotkeyManagerTest, UnregisterRemovesBothAndMayBeRepeated) {
    auto manager = makeManager();
    manager->unregister();
    ASSERT_TRUE(manager->registerHotKey());
    manager->unregister();
    manager->unregister();
    EXPECT_EQ(events_.installedHandlerCount(), 0u);
    EXPECT_TRUE(events_.registeredHotKeys().empty());
    EXPECT_FALSE(events_.pressHotKey(9, kShortcutModifiers));
    // Install, register, unregister, remove. The call before registering and the repeated one add
    // nothing.
    EXPECT_EQ(events_.calls().size(), 4u);
}

// Covers two stages at which a press can be pending: not yet delivered to the handler, and handled
// with its trigger still queued. Neither may reach the callback once the manager is gone, so the
// count stays at the 1 from the first press.
TEST_F(GlobalHotkeyManagerTest, APressQueuedBeforeTheManagerWentAwayIsSkipped) {
    auto manager = makeManager();
    ASSERT_TRUE(manager->registerHotKey());
    ASSERT_TRUE(events_.pressHotKey(9, kShortcutModifiers));
    drainMainQueue(); // the first press has triggered
    // One press still waits for delivery; another was handled and its trigger is queued.
    ASSERT_TRUE(events_.pressHotKey(9, kShortcutModifiers));
    EXPECT_EQ(events_.sendHotKeyPressedEvent(kOwnID), noErr);
    manager.reset(); // on the main thread: unregisters at once
    EXPECT_EQ(events_.installedHandlerCount(), 0u);
    drainMainQueue();
    EXPECT_EQ(triggers_, 1);
}

// The owner keeps its manager for its whole life, so a press that was already handled when the
// owner unregistered (at shutdown) must not reach it afterwards; nor one from before a new
// registration.
TEST_F(GlobalHotkeyManagerTest, APressQueuedBeforeUnregisteringOrRegisteringAgainIsSkipped) {
    struct Case {
        const char* name;
        std::function<void(GlobalHotkeyManager&)> then;
    };
    // After registering again the manager is alive and registered, so checking either of those
    // would let the old trigger through. A queued trigger has to be tied to the registration it
    // came from.
    const std::vector<Case> cases = {
        {"unregister", [](GlobalHotkeyManager& manager) { manager.unregister(); }},
        {"register again", [](GlobalHotkeyManager& manager) { manager.registerHotKey(); }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        triggers_ = 0;
        auto manager = makeManager();
        ASSERT_TRUE(manager->registerHotKey());
        EXPECT_EQ(events_.sendHotKeyPressedEvent(kOwnID), noErr); // its trigger is queued
        testCase.then(*manager);
        drainMainQueue();
        EXPECT_EQ(triggers_, 0);
        // Both cases use events_, so the key must be free before the next manager registers it.
        manager->unregister();
    }
}

// The manager writes to the logger it was handed, and comparing the whole log shows that a refused
// registration logs this one line and no more.
TEST_F(GlobalHotkeyManagerTest, TheLoggerGivenAtConstructionGetsTheLines) {
    testing::CapturedLog log;
    sim::SimCarbonEvents events;
    events.occupyByOtherApplication(9, kShortcutModifiers);
    auto manager = GlobalHotkeyManager::create(
        events, layouts_, dispatch::MainQueue::shared(), [] {}, log.logger());
    EXPECT_FALSE(manager->registerHotKey());
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"WARN Failed to register global hotkey Ctrl+Option+Cmd+V: "
                                        "status=-9878"}));
}

TEST_F(GlobalHotkeyManagerTest, TeardownOffTheMainThreadLeavesTheCleanupToTheMainQueue) {
    auto manager = makeManager();
    ASSERT_TRUE(manager->registerHotKey());
    // Moving the only reference into the thread makes this reset the one that destroys the
    // manager. The join ensures that this has happened before the checks below.
    std::thread([owned = std::move(manager)]() mutable { owned.reset(); }).join();

    // Until the main queue runs, the handler is still installed and may still be called.
    EXPECT_EQ(events_.installedHandlerCount(), 1u);
    // The handler still answers for its own hotkey after the manager is destroyed, so it must not
    // depend on the manager being alive; the press is accepted but triggers nothing.
    EXPECT_EQ(events_.sendHotKeyPressedEvent(kOwnID), noErr);
    drainMainQueue();
    EXPECT_EQ(events_.installedHandlerCount(), 0u);
    EXPECT_TRUE(events_.registeredHotKeys().empty());
    EXPECT_EQ(triggers_, 0);
}

// Without the fixture: the dying child runs the test from its start and never gets to clean up,
// so it must make no folder. HOME names a place where nothing can be created, should anything
// in the child try to write there.
TEST(GlobalHotkeyManagerDeathTest, RegisteringOffTheMainThreadStopsTheProgram) {
    // The statement under test starts a thread, and this style runs the child as a new process
    // instead of a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("HOME", "/dev/null/halcyra-no-home", 1);
    sim::SimCarbonEvents events;
    SimKeyboardLayouts layouts;
    AppLogger logger("/dev/null/halcyra-no-home/Halcyra.log", 1024);
    auto manager = GlobalHotkeyManager::create(
        events, layouts, dispatch::MainQueue::shared(), [] {}, logger);
    // The call stops the child from inside the second thread, so the join never returns there. The
    // pattern is matched against what the child wrote to stderr.
    EXPECT_DEATH(std::thread([&manager] { manager->registerHotKey(); }).join(),
                 "must be called on the main thread");
}

} // namespace
} // namespace halcyra
