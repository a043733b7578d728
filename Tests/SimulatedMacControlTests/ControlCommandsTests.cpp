/*
 * Runs the halcyra-sim commands and compares the printed text or JSON, the exit status and the
 * state they leave in the simulated world. Most tests send a command line through the fixture's
 * server; those about the menu first put up a status item whose entries StatusMenu fills in.
 * CannedAgent takes the agent's place to return answers of odd shapes, and ControlFileReadTest
 * calls ControlCommands directly, with no socket between. The world is reached through
 * SimulatedWorld::current(), so tests that hold the launch reset the application before they end.
 */
#include "ControlSurfaceFixture.h"
#include "Platform/CarbonEvents.h"
#include "Platform/Menu.h"
#include "Platform/Posix/PropertyListUserDefaults.h"
#include "Platform/StatusBar.h"
#include "Platform/StatusBarButton.h"
#include "Platform/StatusItem.h"
#include "Platform/SystemNotificationNames.h"
#include "SimulatedMac/SidecarWorld.h"
#include "SimulatedMac/SimApplication.h"
#include "SimulatedMac/SimImage.h"
#include "SimulatedMac/SimInterfaceFactory.h"
#include "SimulatedMac/SimLoginSession.h"
#include "SimulatedMac/SimNotificationCenter.h"
#include "SimulatedMac/SimPowerAssertions.h"
#include "SimulatedMac/SimScreens.h"
#include "SimulatedMac/SimStatusBar.h"
#include "SimulatedMac/SimStatusItem.h"
#include "SimulatedMac/SimSymbolImages.h"
#include "SimulatedMac/SimWorkspace.h"
#include "SimulatedMac/SimulatedWorld.h"
#include "SimulatedMacControl/ControlCommands.h"

#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gmock/gmock.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace halcyra::sim {
namespace {

using nlohmann::json;
using platform::MenuItem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::CommandLineResult;
using testsupport::ControlSurfaceTest;
using testsupport::MapEnvironment;

using ControlCommandsTest = ControlSurfaceTest;

// The upper-case form in which the agent reports an id; the first test adds the same id in lower
// case.
constexpr const char* uuidA = "0F8FAD5B-D9CB-469F-A165-70867728950E";

TEST_F(ControlCommandsTest, AddsListsShapesAndRemovesHeadsets) {
    auto& world = SimulatedWorld::current().sidecar();
    // The id goes in as lower case and is printed as upper case, so later look-ups by uuidA find
    // this headset.
    const auto added = cli({"headset", "add", "Living Room Vision Pro", "--id",
                            "0f8fad5b-d9cb-469f-a165-70867728950e"});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, std::string(uuidA) + "\n");
    // This headset differs from the first in both options, which the listing below shows as known
    // false and isRealityDevice false.
    const auto relay =
        cli({"--json", "headset", "add", "Spare", "--relay-only", "--model", "iPad13,8"});
    ASSERT_EQ(relay.status, 0) << relay.err;
    const std::string spareID = relay.json()["id"];
    EXPECT_EQ(spareID.size(), 36u) << "a fresh UUID when none is given";

    const auto listed = cli({"--json", "headsets"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // Headsets are listed in the order they were added. The fresh id of the second one is spliced
    // into the expected text, since it differs from run to run.
    EXPECT_EQ(listed.json(), json::parse(R"({"headsets":[
        {"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"Living Room Vision Pro",
         "model":"RealityDevice14,1","isRealityDevice":true,"inRange":true,"known":true,
         "connected":false,"behaviour":"default"},
        {"id":")" + spareID + R"(","name":"Spare","model":"iPad13,8","isRealityDevice":false,
         "inRange":true,"known":false,"connected":false,"behaviour":"default"}]})"));

    // The behaviour sticks to the headset's id, also after it left and came back.
    const auto shaped = cli({"--json", "headset", "behaviour", "Living Room Vision Pro",
                             "fail:Timed out: no answer:2.5"});
    // The error text may hold colons itself. Only the last part, 2.5, is taken as the delay, which
    // leaves "Timed out: no answer" as the text; the checks on `failure` below confirm the split.
    ASSERT_EQ(shaped.status, 0) << shaped.err;
    EXPECT_EQ(shaped.json()["behaviour"], "fail:Timed out: no answer:2.5");
    ASSERT_EQ(cli({"headset", "remove", uuidA}).status, 0);
    // The one left is the spare headset.
    EXPECT_EQ(world.devicesInRange().size(), 1u);
    ASSERT_EQ(
        cli({"headset", "add", "Living Room Vision Pro", "--id", uuidA, "--connected"}).status, 0);
    // Coming back puts the headset behind the spare one, hence index 1. No behaviour was given
    // this time, so the one shown is what was kept for the id.
    const auto back = cli({"--json", "headsets"}).json()["headsets"][1];
    EXPECT_EQ(back["behaviour"], "fail:Timed out: no answer:2.5");
    EXPECT_EQ(back["connected"], true);
    ASSERT_EQ(world.connectedDevices().size(), 1u);
    const auto behaviour = world.deviceConnectBehaviour(world.connectedDevices().front());
    ASSERT_TRUE(behaviour.has_value());
    // std::get throws when the behaviour is of another kind, which fails the test as well.
    const auto& failure = std::get<SidecarWorld::Fail>(*behaviour);
    EXPECT_EQ(failure.errorText, "Timed out: no answer");
    EXPECT_EQ(failure.afterSeconds, 2.5);

    // Refusals: a second headset of the same id, and headsets that are not there.
    const auto duplicate = cli({"--json", "headset", "add", "Twin", "--id", uuidA});
    EXPECT_EQ(duplicate.status, ControlCommandLine::exitRefused);
    EXPECT_EQ(duplicate.json()["error"]["code"], ControlProtocol::badRequest);
    const auto missing = cli({"headset", "remove", "Kitchen"});
    EXPECT_EQ(missing.status, ControlCommandLine::exitRefused);
    EXPECT_THAT(missing.err, HasSubstr("No headset with the id or name \"Kitchen\""));
    // A name may occur twice, as this one gets an id of its own. From here on the name "Spare"
    // fits two headsets, and a command that takes a name must refuse to choose.
    ASSERT_EQ(cli({"headset", "add", "Spare"}).status, 0);
    const auto ambiguous = cli({"--json", "headset", "remove", "Spare"});
    EXPECT_EQ(ambiguous.json()["error"]["code"], ControlProtocol::ambiguous);
}

// Each row is read and, if valid, printed again. The printed word equals the one read in all valid
// rows, so what a listing shows can be given back to the behaviour command.
TEST(ControlCommandsBehaviour, ReadsAndPrintsEveryBehaviourWord) {
    struct Case {
        const char* text;
        bool valid;
        const char* printed;
    };
    // The rows that must fail have an empty error text ("fail:" and "fail::2"), a negative delay,
    // a delay that is no number, or an unknown word.
    for (const auto& c : std::vector<Case>{{"succeed", true, "succeed"},
                                           {"succeed:0.25", true, "succeed:0.25"},
                                           {"fail:Busy", true, "fail:Busy"},
                                           {"fail:Busy:3", true, "fail:Busy:3"},
                                           {"fail:at 10:30", true, "fail:at 10:30"},
                                           {"never", true, "never"},
                                           {"twice", true, "twice"},
                                           {"default", true, "default"},
                                           {"fail:", false, ""},
                                           {"fail::2", false, ""},
                                           {"succeed:-1", false, ""},
                                           {"succeed:soon", false, ""},
                                           {"sometimes", false, ""}}) {
        const auto parsed = ControlCommands::parseBehaviour(c.text);
        // "default" yields a value like the other words, so an empty result means just that the
        // text is no behaviour.
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (parsed) {
            EXPECT_EQ(ControlCommands::behaviourText(*parsed), c.printed);
        }
    }
}

TEST_F(ControlCommandsTest, PlaysLockSleepAndSessionAsTheSystemPostsThem) {
    auto& distributed = SimulatedWorld::current().distributedCenter();
    auto& workspace = SimulatedWorld::current().workspaceCenter();
    // session-in is left out of the loop, because the session has to be looked at while the user
    // is still switched out, and because its own answer is checked.
    for (const char* command : {"lock", "unlock", "sleep", "wake", "session-out"}) {
        ASSERT_EQ(cli({command}).status, 0) << command;
    }
    // The distributed centre carries the lock and unlock notifications and none of the others; the
    // remaining commands post to the workspace centre.
    EXPECT_THAT(distributed.postedNames(), ElementsAre(platform::screenIsLockedNotification,
                                                       platform::screenIsUnlockedNotification));
    // session-out also changes the login session's dictionary, so code that asks for the state
    // agrees with code that listens for the notification.
    const auto session = SimulatedWorld::current().loginSession().copyCurrentDictionary();
    EXPECT_EQ(
        std::get<platform::BooleanValue>(session->at(platform::LoginSession::onConsoleKey)).value,
        false);
    const auto back = cli({"--json", "session-in"});
    EXPECT_EQ(back.json(),
              json({{"onConsole", true},
                    {"posted", {platform::workspaceSessionDidBecomeActiveNotification}}}));
    // Sleep and wake post two notifications each, in mirrored order: screens then system on the
    // way down, system then screens on the way up. With one each for session-out and session-in
    // that makes six.
    EXPECT_THAT(workspace.postedNames(),
                ElementsAre(platform::workspaceScreensDidSleepNotification,
                            platform::workspaceWillSleepNotification,
                            platform::workspaceDidWakeNotification,
                            platform::workspaceScreensDidWakeNotification,
                            platform::workspaceSessionDidResignActiveNotification,
                            platform::workspaceSessionDidBecomeActiveNotification));
}

// Counts hot key events. The handler is a plain function pointer, so it is static and gets its
// object back through the `data` pointer given at installation.
struct HotKeyPresses {
    int count = 0;
    static platform::OSStatus handle(platform::EventHandlerCallRef, platform::EventRef,
                                     void* data) {
        ++static_cast<HotKeyPresses*>(data)->count;
        return platform::noErr;
    }
};

TEST_F(ControlCommandsTest, PressesControlOptionCommandVWhereTheLayoutHasIt) {
    // Nothing is registered yet. The press is still a success for the tool; it just reports that
    // nobody received it.
    auto none = cli({"--json", "hotkey"});
    EXPECT_EQ(none.json()["delivered"], false);
    EXPECT_EQ(cli({"hotkey"}).out,
              "Pressed Control+Option+Command+V; no application has registered it.\n");

    using namespace platform;
    auto& events = simulatedMac->carbonEvents();
    HotKeyPresses presses;
    const EventTypeSpec type{kEventClassKeyboard, kEventHotKeyPressed};
    EventHandlerRef handler = nullptr;
    EventHotKeyRef hotKey = nullptr;
    ASSERT_EQ(events.installEventHandler(events.getApplicationEventTarget(), &HotKeyPresses::handle,
                                         1, &type, &presses, &handler),
              noErr);
    // On Dvorak the V is where the US layout has its period (key code 47).
    simulatedMac->keyboardLayouts().selectLayout(SimKeyboardLayouts::Layout::dvorak);
    // The registration uses key code 47, where V sits on the layout chosen above. Had the command
    // pressed a fixed key code for V, it would miss this registration and report no delivery.
    ASSERT_EQ(events.registerEventHotKey(47, controlKey | optionKey | cmdKey,
                                         {fourCharCode("TEST"), 1},
                                         events.getApplicationEventTarget(), 0, &hotKey),
              noErr);
    const auto pressed = cli({"--json", "hotkey"});
    EXPECT_EQ(pressed.json()["delivered"], true);
    EXPECT_EQ(pressed.json()["keyCode"], 47);
    // The handler runs from the main run loop, not inside the command. The wait also ends at its
    // limit, so the count is checked once more after it.
    dispatch::RunLoop::main().runUntil([&] { return presses.count == 1; }, 60);
    EXPECT_EQ(presses.count, 1);
    // The installed handler points at `presses`, a local of this test, so both registrations must
    // be gone before the function returns.
    events.unregisterEventHotKey(hotKey);
    events.removeEventHandler(handler);
}

// A status menu in the shape the agent builds: information lines, separators, switches and Quit.
class StatusMenu : public platform::MenuDelegate {
public:
    // Builds the six entries anew at each opening from the fields below. An action that changes a
    // field therefore shows up at the next opening, not in the entries already handed out.
    void menuNeedsUpdate(platform::Menu& menu) override {
        ++openings;
        menu.removeAllItems();
        menu.addItemWithTitle("Status: Ready", {}, "")->setEnabled(false);
        menu.addItemWithTitle("Headset: none", {}, "")->setEnabled(false);
        menu.addSeparatorItem();
        // Disabled, so a click that reached the action would leave "disconnect" in `picked`, where
        // the tests would see it.
        menu.addItemWithTitle(
                "Disconnect now", [this] { picked.push_back("disconnect"); }, "")
            ->setEnabled(false);
        menu.addItemWithTitle(
                "Auto-connect",
                [this] {
                    picked.push_back("auto");
                    autoConnect = !autoConnect;
                },
                "")
            ->setState(autoConnect ? MenuItem::State::on : MenuItem::State::off);
        // Quit ends the application, then marks its entry, which only a late answer would show.
        menu.addItemWithTitle(
                "Quit",
                [this] {
                    // terminate() returns in the simulation, so the mark after it is set. A click
                    // answer that reads "on" for this entry would have been made after the action
                    // instead of before.
                    picked.push_back("quit");
                    SimulatedWorld::current().application().terminate();
                    quitMarked = true;
                },
                "q")
            ->setState(quitMarked ? MenuItem::State::on : MenuItem::State::off);
    }
    // Counts how often the menu was filled, which tells the tests how many times a command opened
    // it.
    int openings = 0;
    // One word for each action that ran, in the order they ran.
    std::vector<std::string> picked;
    bool autoConnect = true;
    bool quitMarked = false;
};

// Puts up a status item with a menu and a symbol image, so the menu, click, status and watch
// commands have something to report.
class ControlStatusItemTest : public ControlSurfaceTest {
protected:
    // The base class goes first, as the lines after it already use the simulated world.
    void SetUp() override {
        ControlSurfaceTest::SetUp();
        item = SimulatedWorld::current().statusBar().statusItemWithLength(
            platform::StatusBar::variableLength);
        auto menu = SimInterfaceFactory(sim::SimulatedWorld::current().alerts()).makeMenu();
        // With automatic enabling a menu decides itself which entries are enabled. Turning it off
        // lets the setEnabled(false) calls of StatusMenu stand.
        menu->setAutoenablesItems(false);
        menu->setDelegate(delegate);
        item->setMenu(menu);
        auto* button = item->button();
        auto image = SimulatedWorld::current().symbolImages().imageWithSystemSymbolName(
            "visionpro", "Ready to connect");
        // status reports this flag, and the watch view prints it as "(template)" after the
        // symbol's name.
        image->setTemplate(true);
        button->setImage(image);
        button->setImagePosition(platform::StatusBarButton::ImagePosition::imageLeading);
        button->setToolTip("Ready to connect");
    }

    // A member, so that tests can read what the menu did while the status item uses it.
    std::shared_ptr<StatusMenu> delegate = std::make_shared<StatusMenu>();
    std::shared_ptr<platform::StatusItem> item;
};

TEST_F(ControlStatusItemTest, PrintsTheMenuAsTheDelegateFillsItAtEachOpening) {
    const auto listed = cli({"--json", "menu"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const json entries = listed.json()["entries"];
    // The separators count as entries and take a number like the rest.
    ASSERT_EQ(entries.size(), 6u);
    // The index shown to the user starts at 1 while the JSON array starts at 0, so entries[0] has
    // index 1.
    EXPECT_EQ(entries[0], json::parse(R"({"index":1,"separator":false,"title":"Status: Ready",
        "enabled":false,"checked":false,"state":"off","keyEquivalent":""})"));
    EXPECT_EQ(entries[2]["separator"], true);
    EXPECT_EQ(entries[4]["checked"], true);
    EXPECT_EQ(entries[5]["keyEquivalent"], "q");
    // The separator keeps its number 3, the check mark has a column of its own, and the disabled
    // entries say so in words.
    EXPECT_EQ(cli({"menu"}).out, " 1    Status: Ready  (disabled)\n"
                                 " 2    Headset: none  (disabled)\n"
                                 " 3  ────────\n"
                                 " 4    Disconnect now  (disabled)\n"
                                 " 5  \u2713 Auto-connect\n"
                                 " 6    Quit  \u2318q\n");
    // Two menu commands gave two openings: each one asks the delegate afresh and repeats no
    // earlier listing.
    EXPECT_EQ(delegate->openings, 2);
}

TEST_F(ControlStatusItemTest, ClicksEnabledEntriesByNumberOrTitleOnly) {
    // Entry 5 is Auto-connect, as the separator at 3 is counted.
    EXPECT_EQ(cli({"click", "5"}).status, 0);
    // Titles match whatever their case; the answer gives the title as the menu spells it.
    EXPECT_EQ(cli({"--json", "click", "QUIT"}).json()["title"], "Quit");
    EXPECT_THAT(delegate->picked, ElementsAre("auto", "quit"));

    struct Refusal {
        std::vector<std::string> arguments;
        const char* code;
    };
    // "Disconnect" and "now" come as two words and are joined to one title, or the code would be
    // not-found instead of disabled. Entry 9 lies beyond the six, and entry 3 exists but is a
    // separator, so their codes differ.
    for (const auto& refusal :
         std::vector<Refusal>{{{"click", "Disconnect", "now"}, ControlProtocol::disabled},
                              {{"click", "Export"}, ControlProtocol::notFound},
                              {{"click", "9"}, ControlProtocol::notFound},
                              {{"click", "3"}, ControlProtocol::badRequest}}) {
        auto arguments = refusal.arguments;
        arguments.insert(arguments.begin(), "--json");
        const auto result = cli(arguments);
        EXPECT_EQ(result.status, ControlCommandLine::exitRefused) << refusal.arguments[1];
        EXPECT_EQ(result.json()["error"]["code"], refusal.code) << refusal.arguments[1];
    }
    // The list is the same as before the loop, so none of the refused clicks ran an action.
    EXPECT_THAT(delegate->picked, ElementsAre("auto", "quit"));
}

// A switch answers as it is after the click, as the menu shows it next, and the plain line says
// what changed; an entry that ends the application answers first.
TEST_F(ControlStatusItemTest, ClickAnswersWithTheEntryAsItsActionLeftIt) {
    // The switch starts out on. The answer must say "off", which takes another filling of the menu
    // after the action has run.
    const auto switched = cli({"--json", "click", "Auto-connect"});
    ASSERT_EQ(switched.status, 0) << switched.err;
    EXPECT_EQ(switched.json(), json::parse(R"({"index":5,"separator":false,"title":"Auto-connect",
        "enabled":true,"checked":false,"state":"off","keyEquivalent":""})"));
    EXPECT_FALSE(delegate->autoConnect);
    // The plain line needs the state from both sides of the click: off from the click before, on
    // from this one.
    EXPECT_EQ(cli({"click", "5"}).out, "Clicked \u201cAuto-connect\u201d: off -> on.\n");
    EXPECT_TRUE(delegate->autoConnect);

    const auto quit = cli({"--json", "click", "Quit"});
    ASSERT_EQ(quit.status, 0) << quit.err;
    // The action has marked the entry by now, as the next line shows, so "off" proves that the
    // answer was made before the action ran.
    EXPECT_EQ(quit.json()["state"], "off");
    EXPECT_TRUE(delegate->quitMarked);
    EXPECT_TRUE(SimulatedWorld::current().application().isTerminating());

    // The first --json asks for JSON. The one after -- is the title to look for, so the refusal
    // names it.
    const auto dashed = cli({"--json", "click", "--", "--json"});
    EXPECT_EQ(dashed.status, ControlCommandLine::exitRefused);
    EXPECT_EQ(dashed.json()["error"]["message"], "The menu has no entry \"--json\".");
}

TEST_F(ControlStatusItemTest, ReportsTheStatusItemAndTheSymbolSwitch) {
    const auto shown = cli({"--json", "status"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.json(), json::parse(R"({"present":true,"hasButton":true,"symbol":"visionpro",
        "accessibility":"Ready to connect","template":true,"title":"","tooltip":"Ready to connect",
        "imagePosition":"leading","alert":null})"));

    // Switching the symbols off makes the next look-up by name return null; the image already on
    // the button has to be taken off separately below.
    EXPECT_EQ(cli({"--json", "symbols", "off"}).json(), json({{"available", false}}));
    EXPECT_EQ(SimulatedWorld::current().symbolImages().imageWithSystemSymbolName("visionpro", "x"),
              nullptr);
    // What the agent does on its next update without a symbol.
    item->button()->setImage(nullptr);
    item->button()->setTitle("VP");
    const auto fallback = cli({"--json", "status"}).json();
    EXPECT_EQ(fallback["symbol"], nullptr);
    EXPECT_EQ(fallback["title"], "VP");
    // Switches the symbols on again and checks the plain wording on the way.
    EXPECT_EQ(cli({"symbols", "on"}).out, "Symbol images are on.\n");

    // With --json, watch returns a single view and ends, which is why it can be called like any
    // other command here.
    const auto view = cli({"--json", "watch"}).json();
    // The view holds the information lines above the first separator. "Disconnect now" is disabled
    // too, but stands below it and is left out.
    EXPECT_EQ(view["menu"], json({"Status: Ready", "Headset: none"}));
    EXPECT_EQ(view["status"]["title"], "VP");
}

TEST_F(ControlStatusItemTest, WatchRedrawsTheViewUntilTheAgentGoesAway) {
    // The stream is a temporary, so the line is written and the file closed before the watch
    // starts.
    std::ofstream(logFile) << "[t] [INFO] Halcyra launching\n";
    CommandLineResult watched;
    // The command blocks until the agent goes away, and this thread must meanwhile run the main
    // loop that serves it. Hence a thread of its own.
    std::thread watcher([&] { watched = runCommandLine({"watch"}); });
    // Each view opens the menu; a second opening means the first view was drawn.
    dispatch::RunLoop::main().runUntil([&] { return delegate->openings >= 2; }, 60);
    // Taking the server down is what ends the watch; it has no other end in this test.
    server.reset();
    // The thread writes `watched`, so it may be read only after the join.
    watcher.join();
    EXPECT_EQ(watched.status, ControlCommandLine::exitUnreachable);
    EXPECT_THAT(watched.err, HasSubstr("The agent went away"));
    // A search with rfind from position 0 can match at the start alone, so this checks that the
    // output begins with the cursor-home and clear sequences.
    EXPECT_EQ(watched.out.rfind("\x1b[H\x1b[2J", 0), 0u) << "each drawing starts afresh";
    EXPECT_THAT(watched.out, HasSubstr("symbol:        visionpro (template)"));
    EXPECT_THAT(watched.out, HasSubstr("  Status: Ready\n  Headset: none\n"));
    EXPECT_THAT(watched.out, HasSubstr("\nlog:\n  [t] [INFO] Halcyra launching"));
    // Each drawing begins by moving the cursor home, so counting that sequence counts the
    // drawings. The view was fetched at least twice by now and must have been drawn once.
    const auto drawings = [&] {
        std::size_t count = 0;
        for (auto at = watched.out.find("\x1b[H"); at != std::string::npos;
             at = watched.out.find("\x1b[H", at + 1)) {
            ++count;
        }
        return count;
    }();
    EXPECT_EQ(drawings, 1u) << "an unchanged view is not drawn again";
}

std::size_t characterCount(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The watch on an 80x24 terminal: the status item and the menu whole, then as many of the log's
// newest lines as the rows left hold, each cut to the width between characters.
TEST(ControlWatchLayout, FitsTheStatusMenuAndLogTailIntoTheTerminal) {
    // Together with the two lines appended below the log has 32 lines, more than the rows left can
    // hold.
    json log = json::array();
    for (int i = 1; i <= 30; ++i) {
        log.push_back("[t] [INFO] line " + std::to_string(i));
    }
    // 100 two-byte characters, and a line that would move the cursor.
    std::string umlauts;
    for (int i = 0; i < 100; ++i) {
        umlauts += "\u00e4";
    }
    log.push_back("[t] [INFO] " + umlauts);
    // The escape character would start a real "clear screen" on the terminal, and the tab would
    // take an unknown width.
    log.push_back("[t] [WARN] \x1b[2Jcleared\tnot");
    const json view = {
        {"status", json::parse(R"({"present":true,"hasButton":true,"symbol":"visionpro",
            "accessibility":"Halcyra \u2013 Waiting","template":true,"title":"",
            "tooltip":"Halcyra \u2013 Waiting","imagePosition":"leading","alert":null})")},
        {"menu", {"Waiting for Vision Pro", "Headset: none in range"}},
        {"log", log}};

    const auto lines = ControlCommandLine::watchLayout(view, 80, 24);
    // Rows 0 to 12 hold the heading, the status, the menu and the "log:" line. Eleven rows remain,
    // which take the last eleven of the 32 log lines: numbers 22 to 30, the umlauts and the
    // warning.
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[0], "Halcyra on the simulated Mac (Ctrl-C ends the watch)");
    EXPECT_EQ(lines[2], "symbol:        visionpro (template)");
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 8, lines.begin() + 14),
                ElementsAre("menu:", "  Waiting for Vision Pro", "  Headset: none in range", "",
                            "log:", "  [t] [INFO] line 22"));
    EXPECT_EQ(lines[21], "  [t] [INFO] line 30");
    // The indent of 2 and the 11 characters of "[t] [INFO] " leave 67 columns: 66 umlauts and the
    // ellipsis. Each umlaut is two bytes, hence 2 * 66; a cut by bytes could split one.
    EXPECT_EQ(lines[22], "  [t] [INFO] " + umlauts.substr(0, 2 * 66) + "\u2026");
    // The escape character and the tab each become one space, so what is left of the sequence
    // prints as harmless text and the width stays countable.
    EXPECT_EQ(lines[23], "  [t] [WARN]  [2Jcleared not");
    for (const auto& line : lines) {
        EXPECT_LE(characterCount(line), 80u) << line;
    }

    // Too few rows for all of it: the top stays, the log goes; a byte that starts no character
    // is shown as one.
    json narrow = view;
    // The byte 0xFF occurs nowhere in valid UTF-8, so it must be replaced, and the replacement
    // counts as one column.
    narrow["menu"] = {"Connected: \xff Studio"};
    const auto small = ControlCommandLine::watchLayout(narrow, 20, 10);
    // The heading, status and menu fill exactly ten rows, so not even the "log:" heading fits.
    // Lines that are too long keep 19 characters and end in the ellipsis, which is the 20th.
    EXPECT_THAT(small, ElementsAre("Halcyra on the simu\u2026", "", "symbol:        visi\u2026",
                                   "accessibility: \u201cHal\u2026", "title:         \u201c\u201d",
                                   "tooltip:       \u201cHal\u2026", "image at:      lead\u2026",
                                   "", "menu:", "  Connected: \uFFFD Stud\u2026"));
}

// `launch` is for an agent started with its launch held, and only once.
TEST_F(ControlCommandsTest, LaunchIsRefusedUnlessTheLaunchIsHeld) {
    auto& app = SimulatedWorld::current().application();
    // Clears whatever launch state there is, so the first request meets an application that is not
    // held.
    app.reset();
    const auto refused = cli({"--json", "launch"});
    EXPECT_EQ(refused.status, ControlCommandLine::exitRefused);
    EXPECT_EQ(refused.json()["error"]["code"], "bad-request");
    // The refusal names the setting that would have made the command work.
    EXPECT_THAT(refused.json()["error"]["message"].get<std::string>(),
                HasSubstr("HALCYRA_SIM_HOLD_LAUNCH=1"));

    app.holdLaunch();
    const auto held = cli({"--json", "launch"});
    EXPECT_EQ(held.status, 0);
    EXPECT_EQ(held.json(), json({{"launched", true}}));
    // An extra word is a usage error whatever state the launch is in.
    EXPECT_EQ(cli({"--json", "launch", "now"}).status, ControlCommandLine::exitUsage);
    // Leaves no held launch behind for the next test.
    app.reset();
}

TEST_F(ControlCommandsTest, ReadsRevealsDefaultsScreensAssertionsAndTheLog) {
    // Checked before anything is revealed: an empty list, not a missing field.
    EXPECT_EQ(cli({"--json", "reveals"}).json(), json({{"reveals", json::array()}}));
    SimulatedWorld::current().workspace().activateFileViewerSelectingURLs({logFile});
    EXPECT_EQ(cli({"--json", "reveals"}).json(), json({{"reveals", {{logFile.string()}}}}));

    // One boolean and one string, to show that the values keep their types in the JSON.
    simulatedMac->userDefaults().setBool(false, "autoConnectEnabled");
    simulatedMac->userDefaults().setString("Studio", "customDeviceKeyword");
    EXPECT_EQ(cli({"--json", "defaults"}).json(),
              json({{"file", (folder.path() / "Preferences.plist").string()},
                    {"values", {{"autoConnectEnabled", false}, {"customDeviceKeyword", "Studio"}}},
                    {"readable", true}}));

    SimulatedWorld::current().screens().addVirtualDisplay();
    const auto screens = cli({"--json", "screens"}).json()["screens"];
    // The simulated Mac starts with one screen, so the virtual display is the second, at index 1.
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[1]["name"], "Mac Virtual Display");
    EXPECT_EQ(screens[1]["width"], 3840);
    EXPECT_EQ(screens[1]["builtin"], false);

    // Filled in by the call below; the listing must show the same id, so no fixed number is
    // expected.
    platform::PowerAssertions::AssertionID id = 0;
    SimulatedWorld::current().powerAssertions().createAssertionWithName(
        "PreventUserIdleDisplaySleep", 255, "Halcyra keeps the display awake", id);
    EXPECT_EQ(cli({"--json", "assertions"}).json(),
              json({{"assertions",
                     {{{"id", id},
                       {"type", "PreventUserIdleDisplaySleep"},
                       {"level", 255},
                       {"name", "Halcyra keeps the display awake"}}}}}));

    // Replaces the whole log file. The view gives its lines oldest first and without their line
    // ends.
    std::ofstream(logFile) << "[t] [INFO] one\n[t] [INFO] two\n";
    EXPECT_EQ(cli({"--json", "watch"}).json()["log"], json({"[t] [INFO] one", "[t] [INFO] two"}));
}

// Before the agent has launched there is no status item: status gives every field all the same,
// null where there is nothing yet, and the menu says what to do.
TEST_F(ControlCommandsTest, StatusBeforeLaunchGivesEveryFieldAndTheMenuSaysWhy) {
    SimulatedWorld::current().application().holdLaunch();
    // Null means that there is no status item to ask, which a reader can tell from the empty title
    // "" of an item that is there.
    EXPECT_EQ(cli({"--json", "status"}).json(), json::parse(R"({"present":false,"hasButton":false,
        "symbol":null,"accessibility":null,"template":null,"title":null,"tooltip":null,
        "imagePosition":null,"alert":null})"));
    // Unlike status, menu has nothing to print without a status item, so it is refused, with a
    // code that says "not now" rather than "wrong request".
    const auto menu = cli({"--json", "menu"});
    EXPECT_EQ(menu.status, ControlCommandLine::exitRefused);
    EXPECT_EQ(menu.json()["error"]["code"], ControlProtocol::unavailable);
    EXPECT_THAT(menu.json()["error"]["message"].get<std::string>(),
                HasSubstr("has not launched yet"));
    // Lets go of the held launch, which would otherwise carry over to later tests.
    SimulatedWorld::current().application().reset();
}

// A wrong command line is one line on standard error saying what is wrong and where the usage
// is, exit status 2; with --json, wherever it stands before --, one usage error value as well.
TEST_F(ControlCommandsTest, RefusesBadCommandLinesInOneLine) {
    // `says` is the part of the message that is particular to the mistake; the common beginning
    // and end are checked in the loop.
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    // In the row with "--" the words A, --id and X all count as names, so the complaint is about
    // three names and not about an option. In the row with a trailing --id the value is missing,
    // which is a different message from an unknown option.
    for (const auto& [arguments, says] : std::vector<Case>{
             {{}, "Name a command."},
             {{"fly"}, "Unknown command fly."},
             {{"-v", "status"}, "Unknown option -v."},
             {{"headset"}, "headset takes add, remove or behaviour."},
             {{"headset", "add"}, "headset add takes one NAME"},
             {{"headset", "add", "A", "B"}, "headset add takes one NAME"},
             {{"headset", "add", "--", "A", "--id", "X"}, "headset add takes one NAME"},
             {{"headset", "add", "A", "--id"}, "headset add: --id needs a value."},
             {{"headset", "add", "A", "--colour", "red"}, "headset add: unknown option --colour."},
             {{"headset", "add", "A", "--connected=yes"}, "--connected takes no value."},
             {{"headset", "behaviour", "A", "sometimes"}, "\"sometimes\" is no behaviour"},
             {{"headset", "remove"}, "headset remove takes 1 argument."},
             {{"lock", "now"}, "lock takes no arguments."},
             {{"lock", "--force"}, "lock: unknown option --force."},
             {{"click"}, "click takes an entry's TITLE or NUMBER."},
             {{"symbols", "maybe"}, "symbols takes on or off."},
             {{"alert-answer", "save"}, "alert-answer takes save TEXT or cancel"},
             {{"alert-answer", "save", "--all"}, "alert-answer: unknown option --all."},
         }) {
        // The first pass is without --json: nothing on standard output, one line on standard
        // error.
        const auto plain = runCommandLine(arguments);
        EXPECT_EQ(plain.status, ControlCommandLine::exitUsage)
            << ::testing::PrintToString(arguments);
        EXPECT_EQ(plain.out, "");
        EXPECT_THAT(plain.err, ::testing::StartsWith("halcyra-sim: "));
        EXPECT_THAT(plain.err, HasSubstr(says));
        EXPECT_THAT(plain.err, ::testing::EndsWith(" See halcyra-sim --help.\n"));
        EXPECT_EQ(std::count(plain.err.begin(), plain.err.end(), '\n'), 1) << plain.err;

        // Anywhere before --.
        auto withJson = arguments;
        // The position of "--", or the number of words when there is none, since find then returns
        // the end.
        const auto end = std::find(withJson.begin(), withJson.end(), "--") - withJson.begin();
        // Puts --json in the middle, but no later than "--", after which it would be a plain word.
        // For headset add -- A --id X that is the smaller of 2 and 3, directly before "--"; for
        // headset add A --id it is 2, between add and A.
        withJson.insert(withJson.begin() + std::min<std::ptrdiff_t>(end, withJson.size() / 2),
                        "--json");
        const auto result = runCommandLine(withJson);
        EXPECT_EQ(result.status, ControlCommandLine::exitUsage)
            << ::testing::PrintToString(withJson);
        EXPECT_EQ(result.json()["error"]["code"], "usage") << result.out;
        EXPECT_THAT(result.json()["error"]["message"].get<std::string>(), HasSubstr(says));
        // The JSON value comes in addition: standard error reads the same with and without --json.
        EXPECT_EQ(result.err, plain.err);
    }
    // Asking for help is a success, unlike a wrong command line, and -h works after a command that
    // lacks its name.
    EXPECT_EQ(runCommandLine({"--help"}).status, 0);
    EXPECT_THAT(runCommandLine({"headset", "add", "-h"}).out, HasSubstr("usage: halcyra-sim"));
    // With --json the usage text comes as a JSON string, so a script that parses the output can
    // read help too.
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"--json", "--help"}, {"-h", "status", "--json"}}) {
        const auto help = runCommandLine(arguments);
        EXPECT_EQ(help.status, 0);
        EXPECT_THAT(help.json()["usage"].get<std::string>(), HasSubstr("usage: halcyra-sim"))
            << help.out;
    }
}

// After -- every word is an argument, so a name, a title or a text may be "-h" or "--json"; a
// name may be empty and an id any text, as the headset framework may report them.
TEST_F(ControlCommandsTest, TakesEveryWordAfterTheEndOfOptionsAsGiven) {
    // The id is no UUID and is printed back unchanged; options stand before -- and the name after
    // it.
    const auto named = cli({"headset", "add", "--id", "device-7", "--", "--json"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, "device-7\n") << "--json after -- is a name, not the option";
    // An empty name is a name given, not a missing one. The --id=VALUE form allows spaces in the
    // value, as the shell hands it over as one word.
    const auto unnamed = cli({"--json", "headset", "add", "", "--id=not a uuid"});
    ASSERT_EQ(unnamed.status, 0) << unnamed.err;
    EXPECT_EQ(unnamed.json()["id"], "not a uuid");
    const auto listed = cli({"--json", "headsets"}).json()["headsets"];
    ASSERT_EQ(listed.size(), 2u) << listed;
    EXPECT_EQ(listed[0]["name"], "--json");
    EXPECT_EQ(listed[1]["name"], "");
}

TEST(ControlCommandLine, SaysSoWhenNoAgentAnswers) {
    test::TemporaryFolder folder("halcyra-nobody");
    // The folder exists but holds no socket, so connecting fails at once.
    const MapEnvironment environment(
        {{"HALCYRA_SIM_SOCKET", (folder.path() / "none.sock").string()}});
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(ControlCommandLine::run({"--json", "status"}, environment, out, err),
              ControlCommandLine::exitUnreachable);
    // The failure is reported twice, as JSON on standard output and as text on standard error.
    EXPECT_EQ(json::parse(out.str())["error"]["code"], "unreachable");
    EXPECT_THAT(err.str(), HasSubstr("Cannot reach the Halcyra agent at"));

    // The built tool behaves the same.
    const std::string command = "HALCYRA_SIM_SOCKET=" + (folder.path() / "none.sock").string() +
                                " " + HALCYRA_BIN_DIR "/halcyra-sim status 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string printed;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
        printed += chunk;
    }
    // pclose returns a wait status in which the exit code is packed; WEXITSTATUS takes it out.
    const int status = ::pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), ControlCommandLine::exitUnreachable);
    EXPECT_THAT(printed, HasSubstr("is it running on the simulated Mac?"));
}

// An agent of another version, reached at `socket`: it answers every request on one connection
// with `result`, whatever was asked.
class CannedAgent {
public:
    // The socket is bound and listening before the constructor returns, so a client may connect
    // right away, even if the thread has not reached accept() yet.
    CannedAgent(const std::filesystem::path& socket, json result)
        : listenFd_(::socket(AF_UNIX, SOCK_STREAM, 0)), result_(std::move(result)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.c_str());
        EXPECT_EQ(::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listenFd_, 1), 0);
        // Started last, when the descriptor and the result it reads are set up.
        thread_ = std::thread([this] { serveOne(); });
    }
    // Shutting the listening socket down makes a waiting accept() return on Linux, so the join
    // ends even if no client came. The descriptor is closed after the join, because the thread may
    // use it until then. With a client connected the join lasts until that client closes its end.
    ~CannedAgent() {
        ::shutdown(listenFd_, SHUT_RDWR);
        thread_.join();
        ::close(listenFd_);
    }
    // The object owns a descriptor and a running thread that holds its `this` pointer, so a copy
    // must not exist.
    CannedAgent(const CannedAgent&) = delete;
    CannedAgent& operator=(const CannedAgent&) = delete;

private:
    // Serves one connection and then ends; a second client would get no answer.
    void serveOne() {
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) {
            return;
        }
        // Holds received bytes that do not make a whole line yet, as one request may arrive in
        // several pieces.
        std::string pending;
        char chunk[4096];
        // recv returns 0 when the client closes and a negative number on an error; both end the
        // loop.
        for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
            pending.append(chunk, static_cast<std::size_t>(n));
            // One piece may also hold several requests, so lines are taken off the front until no
            // line end is left.
            for (auto end = pending.find('\n'); end != std::string::npos;
                 end = pending.find('\n')) {
                const json request = json::parse(pending.substr(0, end), nullptr, false);
                pending.erase(0, end + 1);
                // The request's id is sent back so that the client can match the answer to it.
                // MSG_NOSIGNAL on the send below turns a client that has gone into an error return
                // instead of a SIGPIPE that ends the test program.
                const std::string answer =
                    json{{"id", request.value("id", json())}, {"ok", true}, {"result", result_}}
                        .dump() +
                    "\n";
                ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
        }
        ::close(fd);
    }

    int listenFd_;
    // Written before the thread starts and only read after that, so it needs no lock.
    json result_;
    std::thread thread_;
};

// An answer that lacks a field, or holds one of another type, prints as if it held nothing there;
// it never ends the tool.
TEST(ControlCommandLine, PrintsAnAnswerOfAnotherShapeWithoutFailing) {
    struct Case {
        std::vector<std::string> arguments;
        json result;
        std::string printed;
    };
    // Missing lists and lists of the wrong type print as empty ones. An index that is a string, or
    // 1e300, which fits no integer type, prints as 0. An entry without "enabled" counts as
    // disabled, and a clock answer without "manual" reads as real time.
    const std::vector<Case> cases = {
        {{"headsets"}, json::object(), "No headsets in range.\n"},
        {{"assertions"}, {{"assertions", "none"}}, "No power assertions held.\n"},
        {{"screens"}, {{"screens", {"one"}}}, "0  \u201c\u201d  0x0\n"},
        {{"menu"},
         {{"entries",
           {{{"index", "one"}, {"title", "Connect Now"}}, {{"index", 1e300}, {"title", "Quit"}}}}},
         " 0    Connect Now  (disabled)\n 0    Quit  (disabled)\n"},
        {{"click", "1"}, json::array(), "Clicked \u201c\u201d.\n"},
        {{"status"},
         {{"present", true}, {"hasButton", true}, {"alert", json::object()}},
         "symbol:        none (no image)\naccessibility: none\ntitle:         \u201c\u201d\n"
         "tooltip:       \u201c\u201d\nimage at:      \nalert showing: \u201c\u201d - \n"
         "  buttons:\n  answer it with: halcyra-sim alert-answer save TEXT | cancel\n"},
        {{"clock", "advance", "1"},
         {{"advanced", "one"}},
         "Advanced 0 s. The agent runs on real time: .\n"},
    };
    for (const auto& [arguments, result, printed] : cases) {
        SCOPED_TRACE(result.dump());
        // A new folder for each row, so no socket file of the row before is in the way. It is
        // declared before the agent and so outlives it.
        test::TemporaryFolder folder("halcyra-canned");
        const auto socket = folder.path() / "control.sock";
        const CannedAgent agent(socket, result);
        const MapEnvironment environment({{"HALCYRA_SIM_SOCKET", socket.string()}});
        std::ostringstream out;
        std::ostringstream err;
        // Success is expected in all rows: an odd answer is still an answer.
        EXPECT_EQ(ControlCommandLine::run(arguments, environment, out, err),
                  ControlCommandLine::exitSuccess)
            << err.str();
        EXPECT_EQ(out.str(), printed);
    }
    // The menu and the log are strings here where lists belong. Neither adds a line, so the log's
    // heading comes last.
    const auto lines = ControlCommandLine::watchLayout({{"menu", "x"}, {"log", "y"}}, 80, 24);
    EXPECT_EQ(lines.back(), "log:");
}

} // namespace
} // namespace halcyra::sim

namespace halcyra::sim {
namespace {

// Runs one request straight on ControlCommands, as the main thread does. Should it wait on the
// FIFO, a guard opens the FIFO's other end after a while, so the wait ends and the case fails
// instead of hanging.
class ControlFileReadTest : public ::testing::Test {
protected:
    // Handles the request on the calling thread while a second thread watches the time. Returns
    // the answer's result, or null when the answer cannot be parsed, so that the caller's
    // comparisons fail rather than read from nothing.
    json run(const std::string& command, const std::filesystem::path& fifo,
             json args = json::object()) {
        ControlCommands commands({SimulatedWorld::current(), defaultsFile, logFile});
        std::mutex mutex;
        std::condition_variable finished;
        // Shared by both threads, so it is set and read under the mutex.
        bool done = false;
        // Written by the guard alone and read here after the join, which orders the two.
        bool freed = false;
        std::thread guard([&] {
            std::unique_lock lock(mutex);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Until the deadline this sleeps. After it wait_until returns at once, so the body
            // runs again and again, with the pause below, until the request is finished.
            while (!finished.wait_until(lock, deadline, [&] { return done; })) {
                // Succeeds only while a reader waits at the other end.
                if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) {
                    // Opening the FIFO for writing lets a blocked open for reading go on, and
                    // closing it again gives that reader the end of the file.
                    freed = true;
                    ::close(fd);
                }
                // The mutex is free during the pause, or the other thread could not report that it
                // is done.
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                lock.lock();
            }
        });
        const auto outcome = commands.handle({7, command, std::move(args)});
        {
            std::lock_guard lock(mutex);
            // Set under the lock, so the change cannot fall between the guard's check and its
            // going to sleep and leave it waiting for a signal already sent.
            done = true;
        }
        finished.notify_one();
        guard.join();
        // The request came back in any case; this tells whether it did so by itself or because the
        // guard helped.
        EXPECT_FALSE(freed) << command << " waited on the FIFO at " << fifo;
        const auto answer = ControlProtocol::parseAnswer(outcome.answer);
        EXPECT_TRUE(answer && answer->ok) << outcome.answer;
        return answer ? answer->result : json();
    }

    // Takes away what is at the path first, as mkfifo fails on a name that exists. The mode lets
    // the owner alone read and write.
    static void makeFifo(const std::filesystem::path& path) {
        std::filesystem::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }

    test::TemporaryFolder folder{"halcyra-control-files"};
    // Both paths are built from `folder`, which therefore has to be declared before them.
    std::filesystem::path defaultsFile = folder.path() / "Preferences.plist";
    std::filesystem::path logFile = folder.path() / "Halcyra.log";
};

TEST_F(ControlFileReadTest, AFifoInPlaceOfTheLogOrThePreferencesIsNeverWaitedOn) {
    // No one ever writes to this FIFO, so a plain blocking open for reading would hang here.
    makeFifo(logFile);
    // A log that cannot be read gives an empty list, and the view as a whole still succeeds.
    EXPECT_EQ(run("view", logFile)["log"], json::array());

    makeFifo(defaultsFile);
    const auto defaults = run("defaults", defaultsFile);
    EXPECT_EQ(defaults["file"], defaultsFile.string());
    // The request succeeds, too: the fault is told by `readable` and `reason`, while `values`
    // stays an object, so a caller need not handle its absence.
    EXPECT_EQ(defaults["values"], json::object());
    EXPECT_EQ(defaults["readable"], false);
    EXPECT_THAT(defaults["reason"].get<std::string>(), HasSubstr("not a regular file"));
}

TEST_F(ControlFileReadTest, ReadsOnlyTheEndOfALargeLogAndRefusesLargePreferences) {
    {
        std::ofstream log(logFile, std::ios::binary);
        // Makes about 4.5 MB, far more than the few lines asked for below.
        for (int i = 0; i < 200000; ++i) {
            log << "[t] [INFO] line " << i << "\n";
        }
    }
    // The last three lines in file order, whole, although the file is large.
    EXPECT_EQ(run("view", logFile, {{"logLines", 3u}})["log"],
              json({"[t] [INFO] line 199997", "[t] [INFO] line 199998", "[t] [INFO] line 199999"}));
    // A window holding fewer lines than asked for starts at its first whole line.
    const auto all = run("view", logFile, {{"logLines", 200u}})["log"];
    // Exactly the number asked for, with the newest line last.
    ASSERT_EQ(all.size(), 200u);
    EXPECT_EQ(all.back(), "[t] [INFO] line 199999");

    struct Case {
        std::string bytes;
        const char* reason; // nullptr: readable
    };
    // A small valid list with one boolean, used as it is and padded.
    const std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                              "version=\"1.0\"><dict><key>k</key><true/></dict></plist>\n";
    // Spaces after the end of an XML document are allowed, so the padded list would still parse.
    // Its size is the list plus the whole limit, hence over it, and the size is the reason that
    // must be given.
    const std::vector<Case> cases = {
        {plist, nullptr},
        {plist + std::string(platform::PropertyListUserDefaults::maxFileSize, ' '), "larger than"},
        {"not a property list", "not a property list"},
    };
    for (const auto& c : cases) {
        // Written anew for each row, with the old content cut off. The temporary stream closes at
        // the end of the statement, so the file is complete when the command reads it.
        std::ofstream(defaultsFile, std::ios::binary | std::ios::trunc) << c.bytes;
        const auto defaults = run("defaults", defaultsFile);
        EXPECT_EQ(defaults["readable"], c.reason == nullptr) << defaults;
        if (c.reason) {
            EXPECT_EQ(defaults["values"], json::object());
            EXPECT_THAT(defaults["reason"].get<std::string>(), HasSubstr(c.reason));
        } else {
            EXPECT_EQ(defaults["values"], json({{"k", true}}));
            // A readable file has no `reason` field at all, not an empty one.
            EXPECT_FALSE(defaults.contains("reason"));
        }
    }
    // No file yet: nothing stored, which is no fault.
    std::filesystem::remove(defaultsFile);
    // A missing file differs from a broken one: the values are empty in both cases, but here
    // `readable` stays true and no reason is given.
    EXPECT_EQ(
        run("defaults", defaultsFile),
        json({{"file", defaultsFile.string()}, {"values", json::object()}, {"readable", true}}));
}

} // namespace
} // namespace halcyra::sim
