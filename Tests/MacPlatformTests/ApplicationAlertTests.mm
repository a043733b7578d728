#include "Dispatch/MainQueue.h"
#include "Dispatch/MainThreadTimer.h"
#include "Dispatch/RunLoop.h"
#include "MacPlatform/MacAlert.h"
#include "MacPlatform/MacApplication.h"
#include "MacPlatform/MainRunLoopHost.h"
#include "MacPlatformTests/Support/FoundationForTests.h"
#include "SimulatedMac/SimAlertAnswer.h"
#include "SimulatedMac/SimulatedWorld.h"

#import <AppKit/AppKit.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <objc/runtime.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace halcyra {
namespace {

using dispatch::MainQueue;
using dispatch::MainThreadTimer;
using platform::Alert;
using platform::Application;
using platform::MacAlert;
using platform::MacApplication;
using sim::SimAlertAnswer;
using ::testing::ElementsAre;

// Records the life-cycle calls in the case's log, and runs what the case adds to them.
class RecordingDelegate final : public platform::ApplicationDelegate {
public:
    explicit RecordingDelegate(std::vector<std::string>& log) : log_(log) {}

    void applicationDidFinishLaunching() override {
        log_.push_back("launched");
        if (onLaunch) {
            onLaunch();
        }
    }
    void applicationWillTerminate() override { log_.push_back("willTerminate"); }

    std::function<void()> onLaunch;

private:
    std::vector<std::string>& log_;
};

// Counts deallocations of one class's instances by wrapping the class's own -dealloc, once per
// process: a count too high is a double release, too low a leak.
template <typename Tag> class DeallocCounter {
public:
    static void install(Class cls) {
        static std::once_flag once;
        std::call_once(once, [cls] {
            Method dealloc = class_getInstanceMethod(cls, @selector(dealloc));
            original = method_getImplementation(dealloc);
            method_setImplementation(dealloc, reinterpret_cast<IMP>(&counting));
        });
        count = 0;
    }
    static int deallocations() { return count; }

private:
    static void counting(id self, SEL selector) {
        ++count;
        reinterpret_cast<void (*)(id, SEL)>(original)(self, selector);
    }

    static inline IMP original = nullptr;
    static inline std::atomic<int> count{0};
};
struct AlertTag;
struct FieldTag;

// The application object and the run-loop host are the process's; the world is fresh per case.
class ApplicationAlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::prepareFoundationForTests();
        ASSERT_TRUE(MainQueue::isMainThread());
        app().setDelegate(delegate);
    }
    void TearDown() override {
        platform::MainRunLoopHost::uninstall();
        dispatch::RunLoop::main().discardAll();
    }

    static sim::SimulatedWorld& world() { return sim::SimulatedWorld::current(); }
    static MacApplication& app() { return MacApplication::shared(); }

    // Runs the application until it ends. A run that fails to end on termination is ended by a
    // task posted from another thread, and fails the case: the run loop wakes for that post
    // where it would otherwise have waited for good.
    static void runApplication() {
        std::mutex mutex;
        std::condition_variable ended;
        bool returned = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (!ended.wait_for(lock, std::chrono::seconds(5), [&] { return returned; })) {
                MainQueue::shared().async([] {
                    ADD_FAILURE() << "the application's run did not end on termination";
                    world().application().terminate();
                });
            }
        });
        app().run();
        {
            std::lock_guard lock(mutex);
            returned = true;
        }
        ended.notify_all();
        watchdog.join();
    }

    static std::string currentMode() {
        @autoreleasepool {
            NSString* mode = [[NSRunLoop currentRunLoop] currentMode];
            return mode != nil ? [mode UTF8String] : "";
        }
    }

    std::vector<std::string> log;
    // The application's delegate from the start of each case.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>(log);
};

// Wherever the termination comes from, the delegate hears of it once, after the launch, and the
// application's run returns.
enum class TerminationFrom { queuedTask, timer, controlSurfaceQuit, launch };

class ApplicationTermination : public ApplicationAlertTest,
                               public ::testing::WithParamInterface<TerminationFrom> {};

TEST_P(ApplicationTermination, TellsTheDelegateOfLaunchThenTerminationOnceAndEndsTheRun) {
    switch (GetParam()) {
    case TerminationFrom::queuedTask:
        MainQueue::shared().async([] {
            app().terminate();
            app().terminate();
        });
        break;
    case TerminationFrom::timer:
        // A timer's callback, which a waiting run loop treats otherwise than an input.
        MainQueue::shared().asyncAfter(0.05, [] { app().terminate(); });
        break;
    case TerminationFrom::controlSurfaceQuit:
        MainQueue::shared().async([] { world().application().terminate(); });
        break;
    case TerminationFrom::launch:
        delegate->onLaunch = [] { app().terminate(); };
        break;
    }
    runApplication();
    EXPECT_THAT(log, ElementsAre("launched", "willTerminate"));
    EXPECT_FALSE(world().application().isRunning());
    EXPECT_TRUE(world().application().isTerminating());
}

INSTANTIATE_TEST_SUITE_P(Sources, ApplicationTermination,
                         ::testing::Values(TerminationFrom::queuedTask, TerminationFrom::timer,
                                           TerminationFrom::controlSurfaceQuit,
                                           TerminationFrom::launch),
                         [](const auto& info) {
                             switch (info.param) {
                             case TerminationFrom::queuedTask:
                                 return std::string("QueuedTask");
                             case TerminationFrom::timer:
                                 return std::string("Timer");
                             case TerminationFrom::controlSurfaceQuit:
                                 return std::string("ControlSurfaceQuit");
                             case TerminationFrom::launch:
                                 return std::string("Launch");
                             }
                             return std::string();
                         });

TEST_F(ApplicationAlertTest, RunDrivesTheMainQueueAndTimersFromTheRunLoopInItsDefaultMode) {
    std::vector<std::string> modes;
    bool allOnMain = true;
    auto record = [&](const std::string& step) {
        log.push_back(step);
        modes.push_back(currentMode());
        allOnMain = allOnMain && MainQueue::isMainThread();
    };
    MainQueue::shared().async([&] { record("task"); });
    MainQueue::shared().asyncAfter(0.05, [&] { record("delayed"); });
    const auto timer = MainThreadTimer::scheduledTimer(0.1, [&] {
        record("timer");
        app().terminate();
    });
    runApplication();
    EXPECT_THAT(log, ElementsAre("launched", "task", "delayed", "timer", "willTerminate"));
    EXPECT_THAT(
        modes, ElementsAre("NSDefaultRunLoopMode", "NSDefaultRunLoopMode", "NSDefaultRunLoopMode"));
    EXPECT_TRUE(allOnMain);
}

// `halcyra-sim launch` releases a held launch while the loop already serves the main queue.
TEST_F(ApplicationAlertTest, AHeldLaunchReachesTheDelegateOnlyWhenTheWorldReleasesIt) {
    world().application().holdLaunch();
    MainQueue::shared().async([&] {
        log.push_back(world().application().isLaunchHeld() ? "held" : "not held");
        EXPECT_TRUE(world().application().finishLaunching());
        MainQueue::shared().async([] { app().terminate(); });
    });
    runApplication();
    EXPECT_THAT(log, ElementsAre("held", "launched", "willTerminate"));
}

TEST_F(ApplicationAlertTest, AnExceptionLeavingTheDelegateIsStoppedAndTheRunGoesOn) {
    delegate->onLaunch = [] { throw std::runtime_error("launch failed"); };
    MainQueue::shared().async([] { app().terminate(); });
    runApplication();
    EXPECT_THAT(log, ElementsAre("launched", "willTerminate"));
}

TEST_F(ApplicationAlertTest, TheDelegateIsHeldWeakly) {
    delegate.reset();
    MainQueue::shared().async([] { app().terminate(); });
    runApplication();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(world().application().isTerminating());
}

TEST_F(ApplicationAlertTest, ActivationPoliciesMapOntoTheWorldsAndAnUnknownOneIsRefused) {
    using Policy = Application::ActivationPolicy;
    for (const Policy policy : {Policy::regular, Policy::accessory, Policy::prohibited}) {
        SCOPED_TRACE(static_cast<int>(policy));
        // From another policy, so that the call is what sets it.
        world().application().setActivationPolicy(policy == Policy::regular ? Policy::accessory
                                                                            : Policy::regular);
        EXPECT_TRUE(app().setActivationPolicy(policy));
        EXPECT_EQ(world().application().activationPolicy(), policy);
    }
    EXPECT_FALSE(app().setActivationPolicy(static_cast<Policy>(7)));
    EXPECT_EQ(world().application().activationPolicy(), Policy::prohibited);
}

// macOS 14's activate takes no flag: every request asks the system to bring the agent forward.
TEST_F(ApplicationAlertTest, BringingTheApplicationForwardIsCountedByTheWorld) {
    app().activateIgnoringOtherApps(true);
    EXPECT_EQ(world().application().activationCount(), 1);
    app().activateIgnoringOtherApps(false);
    EXPECT_EQ(world().application().activationCount(), 2);
}

// How the simulated user ends the keyword dialog, and what the port and the world then show.
struct AlertCase {
    const char* name;
    bool withField;
    SimAlertAnswer answer;
    Alert::ModalResponse response;
    std::string fieldValue;
};

class AlertAnswered : public ApplicationAlertTest,
                      public ::testing::WithParamInterface<AlertCase> {};

TEST_P(AlertAnswered, ReturnsTheButtonAndTheFieldAsTheWorldRecordsThem) {
    const AlertCase& row = GetParam();
    world().alerts().enqueueAnswer(row.answer);
    MacAlert alert;
    alert.setMessageText("Schlüsselwort");
    alert.setInformativeText("Nur Geräte, deren Name es enthält.");
    alert.addButtonWithTitle("Save");
    alert.addButtonWithTitle("Cancel");
    if (row.withField) {
        alert.setAccessoryTextField("Wohnzimmer", "z. B. Studio", 288, 24);
    }

    EXPECT_EQ(alert.runModal(), row.response);
    EXPECT_EQ(alert.accessoryTextFieldValue(), row.fieldValue);

    const auto records = world().alerts().records();
    ASSERT_EQ(records.size(), 1u);
    const auto& shown = records.front();
    EXPECT_EQ(shown.messageText, "Schlüsselwort");
    EXPECT_EQ(shown.informativeText, "Nur Geräte, deren Name es enthält.");
    EXPECT_THAT(shown.buttons, ElementsAre("Save", "Cancel"));
    EXPECT_EQ(shown.hasTextField, row.withField);
    if (row.withField) {
        EXPECT_EQ(shown.fieldInitialText, "Wohnzimmer");
        EXPECT_EQ(shown.fieldPlaceholder, "z. B. Studio");
        EXPECT_EQ(shown.fieldWidth, 288);
        EXPECT_EQ(shown.fieldHeight, 24);
    }
    EXPECT_EQ(shown.response, row.response);
    EXPECT_EQ(shown.fieldFinalText, row.fieldValue);
    EXPECT_FALSE(world().alerts().showing().has_value());
}

INSTANTIATE_TEST_SUITE_P(Answers, AlertAnswered,
                         ::testing::Values(AlertCase{"SaveWithTypedText", true,
                                                     SimAlertAnswer::save("  Studio Headset "),
                                                     Alert::firstButtonReturn, "  Studio Headset "},
                                           AlertCase{"SaveUntouched",
                                                     true,
                                                     {Alert::firstButtonReturn, std::nullopt},
                                                     Alert::firstButtonReturn,
                                                     "Wohnzimmer"},
                                           AlertCase{"Cancel", true, SimAlertAnswer::cancel(),
                                                     Alert::secondButtonReturn, "Wohnzimmer"},
                                           AlertCase{"WithoutField", false,
                                                     SimAlertAnswer::save("typed"),
                                                     Alert::firstButtonReturn, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// While the alert waits, the main loop's tasks and timers run, in the modal-panel mode, and the
// world shows the alert; the answer comes from one of them, as the control surface's does.
TEST_F(ApplicationAlertTest, TheMainLoopRunsInTheModalPanelModeWhileTheAlertWaits) {
    platform::MainRunLoopHost::install();
    MacAlert alert;
    alert.setMessageText("Keyword");
    alert.addButtonWithTitle("Save");
    alert.setAccessoryTextField("", "keyword", 288, 24);
    std::vector<std::string> modes;
    std::optional<std::string> showing;
    MainQueue::shared().asyncAfter(0.05, [&] {
        modes.push_back(currentMode());
        if (const auto shown = world().alerts().showing()) {
            showing = shown->messageText;
        }
    });
    const auto timer = MainThreadTimer::scheduledTimer(0.1, [&] {
        modes.push_back(currentMode());
        world().alerts().enqueueAnswer(SimAlertAnswer::save("Studio"));
    });

    EXPECT_EQ(alert.runModal(), Alert::firstButtonReturn);
    EXPECT_EQ(alert.accessoryTextFieldValue(), "Studio");
    EXPECT_THAT(modes, ElementsAre("NSModalPanelRunLoopMode", "NSModalPanelRunLoopMode"));
    EXPECT_EQ(showing, "Keyword");
}

// The control surface's quit while the dialog waits: the alert ends without a button, then the
// application's run ends too.
TEST_F(ApplicationAlertTest, TerminatingWhileAnAlertWaitsAbortsItAndEndsTheRun) {
    std::optional<Alert::ModalResponse> response;
    MainQueue::shared().async([&] {
        MacAlert alert;
        alert.addButtonWithTitle("Save");
        response = alert.runModal();
        log.push_back("alert ended");
    });
    MainQueue::shared().asyncAfter(0.05, [] { world().application().terminate(); });
    runApplication();
    EXPECT_EQ(response, SimAlertAnswer::abortResponse);
    EXPECT_THAT(log, ElementsAre("launched", "willTerminate", "alert ended"));
    ASSERT_EQ(world().alerts().records().size(), 1u);
    EXPECT_EQ(world().alerts().records().front().response, SimAlertAnswer::abortResponse);
}

TEST_F(ApplicationAlertTest, TheAlertAndEveryFieldItWasGivenAreReleasedOnce) {
    DeallocCounter<AlertTag>::install([NSAlert class]);
    DeallocCounter<FieldTag>::install([NSTextField class]);
    {
        MacAlert alert;
        alert.setAccessoryTextField("first", "", 288, 24);
        alert.setAccessoryTextField("second", "", 288, 24);
        // The replaced field is gone already; the alert and its field are still in use.
        EXPECT_EQ(DeallocCounter<FieldTag>::deallocations(), 1);
        EXPECT_EQ(DeallocCounter<AlertTag>::deallocations(), 0);
        world().alerts().enqueueAnswer(SimAlertAnswer::cancel());
        EXPECT_EQ(alert.runModal(), Alert::secondButtonReturn);
        EXPECT_EQ(alert.accessoryTextFieldValue(), "second");
    }
    EXPECT_EQ(DeallocCounter<AlertTag>::deallocations(), 1);
    EXPECT_EQ(DeallocCounter<FieldTag>::deallocations(), 2);
}

} // namespace
} // namespace halcyra
