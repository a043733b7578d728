/*
 * Checks how a virtual display is recognised among the screens and how its coming and going is
 * reported. The first tests try the name rule and the search through the screen list directly. The
 * others start a monitor on a simulated Mac, change the screens, run the main run loop and then
 * compare the recorded callbacks and log lines. Running the loop is essential, because a change is
 * only queued when the screens change. The monitor reports differences from the last state it saw,
 * so the state at its start matters.
 */
#include "Dispatch/RunLoop.h"
#include "HalcyraCore/DisplayMonitor.h"
#include "Platform/SystemNotificationNames.h"
#include "SimulatedMac/SimNotificationCenter.h"
#include "SimulatedMac/SimScreens.h"
#include "Support/CapturedLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>

namespace halcyra {
namespace {

using platform::BooleanValue;
using platform::NumberValue;
using platform::OtherValue;
using SimScreen = sim::SimScreens::SimScreen;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The last argument marks the built-in panel. It is left out for the external monitor, which a
// keyword can therefore match.
const SimScreen builtinPanel = SimScreen::display(1, "Built-in Retina Display", 3024, 1964, true);
const SimScreen externalMonitor = SimScreen::display(2, "DELL U2720Q", 3840, 2160);

TEST(VirtualDisplayInfo, SummaryUsesTheMultiplicationSign) {
    EXPECT_EQ((VirtualDisplayInfo{7, "Mac Virtual Display", 1920, 1080}.summary()),
              "Mac Virtual Display (1920\u00D71080)");
}

// The rule is decided in steps: a built-in panel never matches; a listed word for a virtual
// display always does; then other devices are excluded; last comes the custom keyword or, without
// one, the headset marker. So "Lab iPad" fails even with the keyword "lab", and "Apple Vision Pro"
// fails with "office" because the keyword replaces the marker. An empty keyword counts as none.
TEST(DisplayMonitorNameRule, RecognisesVirtualDisplayNames) {
    struct Case {
        std::string name;
        bool isBuiltin;
        std::optional<std::string> keyword;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"Mac Virtual Display", false, std::nullopt, true},
        {"Virtual Display", true, std::nullopt, false}, // built-in panel, whatever its name
        {"Apple Vision Pro", true, std::nullopt, false},
        {"Sidecar Display (AirPlay)", false, std::nullopt, true},
        {"AirPlay", false, std::nullopt, true},
        {"虛擬顯示器", false, std::nullopt, true},
        {"虚拟显示器", false, std::nullopt, true},
        {"仮想ディスプレイ", false, std::nullopt, true},
        {"가상 디스플레이", false, std::nullopt, true},
        {"가상\u3000디스플레이", false, std::nullopt, true}, // ideographic space
        {"Écran virtuel", false, std::nullopt, true},
        {"E\u0301cran\u00A0virtuel", false, std::nullopt, true}, // decomposed, no-break space
        {"ECRAN VIRTUEL", false, std::nullopt, true},
        {"Pantalla  Virtual", false, std::nullopt, true},
        {"Virtuelles Display", false, std::nullopt, true},
        // The keyword list comes before the exclusion of other devices.
        {"iPad Virtual Screen", false, std::nullopt, true},
        {"Apple Vision Pro", false, std::nullopt, true},
        {"Apple Vision Pro", false, "office", false},
        {"Lab Headset 2", false, std::nullopt, false},
        {"Lab Headset 2", false, "lab headset", true},
        {"Lab Headset 2", false, "  LAB   Headset ", true},
        {"Lab iPad", false, "lab", false},
        {"DELL U2720Q", false, std::nullopt, false},
        {"DELL U2720Q", false, "", false},
        {"", false, "lab", false},
        {" \t\u200B ", false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayMonitor::isVirtualDisplay(c.name, c.isBuiltin, c.keyword), c.matches)
            << '"' << c.name << "\" builtin=" << c.isBuiltin
            << " keyword=" << c.keyword.value_or("<none>");
    }
}

// Supplies a simulated Mac and records what a monitor reports. The monitor's callback points back
// to this fixture, so a monitor must not outlive it; the tests keep theirs in local variables,
// which are gone before the members are destroyed.
class DisplayMonitorTest : public ::testing::Test {
protected:
    // Returns a monitor that is not yet started, so a test can arrange the screens before the
    // baseline is taken. The callback is set here, ahead of start, and appends each report in the
    // order it arrives.
    std::shared_ptr<DisplayMonitor> makeMonitor(std::optional<std::string> keyword = {}) {
        auto made = DisplayMonitor::create(screens, center, std::move(keyword), log.logger());
        made->onChange = [this](const std::optional<VirtualDisplayInfo>& info) {
            changes.push_back(info);
        };
        return made;
    }

    // Runs what is queued on the main run loop. Changes made without a call in between are seen
    // together, as one final state, so the place of this call decides how many reports a test can
    // expect.
    static void deliver() { dispatch::RunLoop::main().runUntilIdle(); }

    testing::CapturedLog log;
    sim::SimNotificationCenter center;
    // Built with the notification center, which must therefore be declared before it: members are
    // initialized in the order of their declaration. Only the built-in panel is present at first.
    sim::SimScreens screens{center, {builtinPanel}};
    // One entry for each report; an empty optional records that the virtual display went away.
    std::vector<std::optional<VirtualDisplayInfo>> changes;
};

TEST_F(DisplayMonitorTest, FindsNothingWithoutAVirtualDisplay) {
    EXPECT_EQ(DisplayMonitor::currentVirtualDisplay(screens, std::nullopt), std::nullopt);
    screens.setScreens({});
    EXPECT_EQ(DisplayMonitor::currentVirtualDisplay(screens, "lab"), std::nullopt);
}

// The place in the list decides, not the identifier or the name: display 9 stands before display 5
// and wins. With the keyword "dell" the monitor with identifier 2 qualifies too, and it stands
// before both.
TEST_F(DisplayMonitorTest, ReportsTheFirstVirtualDisplayInScreenOrder) {
    screens.setScreens({builtinPanel, externalMonitor,
                        SimScreen::display(9, "Sidecar Display", 2732, 2048),
                        SimScreen::display(5, "Mac Virtual Display", 3840, 2160)});
    EXPECT_EQ(DisplayMonitor::currentVirtualDisplay(screens, std::nullopt),
              (VirtualDisplayInfo{9, "Sidecar Display", 2732, 2048}));
    EXPECT_EQ(DisplayMonitor::currentVirtualDisplay(screens, "dell"),
              (VirtualDisplayInfo{2, "DELL U2720Q", 3840, 2160}));

    // The built-in flag comes from the display behind the screen, whatever the screen is called.
    screens.setScreens({SimScreen::display(1, "Virtual Display", 3024, 1964, true),
                        SimScreen::display(5, "Mac Virtual Display", 3840, 2160)});
    EXPECT_EQ(DisplayMonitor::currentVirtualDisplay(screens, std::nullopt),
              (VirtualDisplayInfo{5, "Mac Virtual Display", 3840, 2160}));
}

// Integers are cut to 32 bits, so -1 becomes 4294967295. Floating-point values lose their
// fraction, 42.9 giving 42, but are refused when negative, too large or not a number. A Boolean is
// not taken as a number, and a refused or missing number skips the screen instead of ending the
// search.
TEST_F(DisplayMonitorTest, ReadsTheScreenNumberOfEachKind) {
    struct Case {
        const char* description;
        std::optional<platform::DictionaryValue> screenNumber;
        std::optional<std::uint32_t> displayID; // nothing: the screen is skipped
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt, std::nullopt},
        {"text", OtherValue{"string"}, std::nullopt},
        {"Boolean", BooleanValue{true}, std::nullopt},
        {"integer", NumberValue{std::int64_t{42}}, 42u},
        {"largest identifier", NumberValue{std::int64_t{4294967295}}, 4294967295u},
        {"negative integer wraps", NumberValue{std::int64_t{-1}}, 4294967295u},
        {"floating point", NumberValue{42.9}, 42u},
        {"floating point too large", NumberValue{1e20}, std::nullopt},
        {"floating point negative", NumberValue{-3.0}, std::nullopt},
        {"NaN", NumberValue{std::numeric_limits<double>::quiet_NaN()}, std::nullopt},
    };
    for (const auto& c : cases) {
        SimScreen odd;
        // The display carries the identifier that its screen number should be read as. Rows to be
        // skipped use 77, which cannot be confused with the 3 of the later screen.
        odd.displayID = c.displayID.value_or(77);
        odd.localizedName = "Mac Virtual Display";
        odd.pixelsWide = 1920;
        odd.pixelsHigh = 1080;
        // Without a value the key is not written at all, which is a different case from a value of
        // the wrong kind.
        if (c.screenNumber) {
            odd.deviceDescription[platform::ScreenList::screenNumberKey] = *c.screenNumber;
        }
        // A later, well-formed virtual display shows whether the odd one was skipped.
        screens.setScreens({odd, SimScreen::display(3, "Sidecar Display", 2732, 2048)});
        const auto found = DisplayMonitor::currentVirtualDisplay(screens, std::nullopt);
        ASSERT_TRUE(found.has_value()) << c.description;
        if (c.displayID) {
            EXPECT_EQ(*found, (VirtualDisplayInfo{*c.displayID, "Mac Virtual Display", 1920, 1080}))
                << c.description;
        } else {
            EXPECT_EQ(found->displayID, 3u) << c.description;
        }
    }
}

TEST_F(DisplayMonitorTest, ReportsConnectAndDisconnectOnce) {
    auto monitor = makeMonitor();
    monitor->start();
    // One start registers exactly one observer; a second would deliver each change twice.
    EXPECT_EQ(center.observerCount(platform::screenParametersNotification), 1u);

    // Adding the display posts the notification itself, so no separate post is needed before
    // running the loop.
    const auto display = screens.addVirtualDisplay();
    deliver();
    screens.postScreenParametersChanged(); // same display, same size
    // The new monitor changes the screen list but not the virtual display found in it, so it must
    // bring no report.
    screens.addScreen(externalMonitor);    // unrelated monitor
    deliver();
    screens.removeVirtualDisplay();
    deliver();
    // The display is already known to be gone, so a further notification must not report its
    // absence again.
    screens.postScreenParametersChanged();
    deliver();

    EXPECT_THAT(changes, ElementsAre(VirtualDisplayInfo{display, "Mac Virtual Display", 3840, 2160},
                                     std::nullopt));
    EXPECT_THAT(log.lines(),
                ElementsAre("INFO Display state changed: connected=true, summary=Mac Virtual "
                            "Display (3840\u00D72160)",
                            "INFO Display state changed: connected=false, summary=none"));
}

TEST_F(DisplayMonitorTest, ResolutionOrNameChangeCountsAsChange) {
    auto monitor = makeMonitor();
    monitor->start();
    const auto display = screens.addVirtualDisplay();
    // Replaced before the loop runs, so the first size, 3840 by 2160, is never reported: the
    // monitor reads the screens when the notification is delivered, not when it is posted.
    screens.replaceScreen(display, SimScreen::display(display, "Mac Virtual Display", 1920, 1080));
    deliver();
    // Identifier and size stay the same here, so only the name can cause the second report.
    screens.replaceScreen(display, SimScreen::display(display, "Sidecar Display", 1920, 1080));
    deliver();
    EXPECT_THAT(changes, ElementsAre(VirtualDisplayInfo{display, "Mac Virtual Display", 1920, 1080},
                                     VirtualDisplayInfo{display, "Sidecar Display", 1920, 1080}));
    EXPECT_THAT(log.lines(),
                ElementsAre("INFO Display state changed: connected=true, summary=Mac Virtual "
                            "Display (1920\u00D71080)",
                            "INFO Display state changed: connected=true, summary=Sidecar Display "
                            "(1920\u00D71080)"));
}

TEST_F(DisplayMonitorTest, StartTakesASilentBaseline) {
    screens.addVirtualDisplay();
    auto monitor = makeMonitor();
    monitor->start();
    // The display was there before start, so a notification that changes nothing must stay silent.
    screens.postScreenParametersChanged();
    deliver();
    EXPECT_THAT(changes, IsEmpty());

    // That the removal is reported proves that start had recorded the display; with an empty
    // baseline there would be no difference to report.
    screens.removeVirtualDisplay();
    deliver();
    EXPECT_THAT(changes, ElementsAre(std::nullopt));
    EXPECT_THAT(log.lines(),
                ElementsAre("INFO Display state changed: connected=false, summary=none"));
}

TEST_F(DisplayMonitorTest, RestartWithANewKeywordRebaselinesSilently) {
    screens.addScreen(SimScreen::display(4, "Lab Headset 2", 2880, 1620));
    auto monitor = makeMonitor();
    monitor->start();
    // Without a keyword this screen was not a virtual display, so the first baseline was empty.
    // The second start applies the keyword and records the screen as already present, and it
    // replaces the observer instead of adding one.
    monitor->customKeyword = "lab headset";
    monitor->start();
    EXPECT_EQ(center.observerCount(platform::screenParametersNotification), 1u);
    screens.postScreenParametersChanged();
    deliver();
    EXPECT_THAT(changes, IsEmpty());

    screens.removeScreen(4);
    deliver();
    EXPECT_THAT(changes, ElementsAre(std::nullopt));
    EXPECT_THAT(log.lines(),
                ElementsAre("INFO Display state changed: connected=false, summary=none"));
}

TEST_F(DisplayMonitorTest, StoppedOrGoneMonitorReportsNothing) {
    auto monitor = makeMonitor();
    monitor->start();
    monitor->stop();
    // Stopping twice must do no harm, and no observer may remain afterwards.
    monitor->stop();
    EXPECT_EQ(center.observerCount(), 0u);
    // Added while the monitor is stopped, so it goes unreported now and becomes part of the silent
    // baseline at the next start.
    screens.addVirtualDisplay();
    deliver();

    // Restarted, then dropped while a notification is queued.
    monitor->start();
    // A weak pointer watches the monitor without keeping it alive.
    std::weak_ptr<DisplayMonitor> weak = monitor;
    // The notification is queued while the monitor still exists, and the next line drops its last
    // owner before the loop runs.
    screens.removeVirtualDisplay();
    monitor.reset();
    // Expiry shows that neither the observer nor the queued work owns the monitor; a strong
    // reference in either would keep it alive and let it report.
    EXPECT_TRUE(weak.expired());
    deliver();
    EXPECT_THAT(changes, IsEmpty());
    EXPECT_THAT(log.lines(), IsEmpty());
    // The monitor was dropped without a call to stop, so its destruction must have removed the
    // observer.
    EXPECT_EQ(center.observerCount(), 0u);
}

} // namespace
} // namespace halcyra
