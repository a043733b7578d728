/*
 * Runs the simulator's command line against a simulated Mac and checks exit status, text, JSON
 * answers and the effect on the simulated world. Cases on the shared fixture send a command and
 * then read the same SimulatedWorld directly, or change the world first and read it back through a
 * command. The status item cases install a menu whose delegate refills it at each opening, so
 * opening counts and recorded picks show what a command really did. The watch case needs a second
 * thread, because the main run loop has to keep serving while the command runs. The file cases
 * call ControlCommands directly on files of their own, to try FIFOs, large logs and broken
 * preferences.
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
#include <sys/stat.h>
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

// Ids are kept in upper case. The first case passes the same id in lower case and expects this
// spelling back.
constexpr const char* uuidA = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// The steps build on each other in one world: the headsets added first are listed, reshaped,
// removed and added again, so a step moved elsewhere changes the counts and indexes checked later.
TEST_F(ControlCommandsTest, AddsListsShapesAndRemovesHeadsets) {
    auto& world = SimulatedWorld::current().sidecar();
    const auto added = cli({"headset", "add", "Living Room Vision Pro", "--id",
                            "0f8fad5b-d9cb-469f-a165-70867728950e"});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, std::string(uuidA) + "\n");
    // A relay-only headset is in range but neither known nor a reality device, which the listing
    // below tells apart from the first one.
    const auto relay =
        cli({"--json", "headset", "add", "Spare", "--relay-only", "--model", "iPad13,8"});
    ASSERT_EQ(relay.status, 0) << relay.err;
    // The generated id differs from run to run, so it is taken from the answer and spliced into
    // the expected listing.
    const std::string spareID = relay.json()["id"];
    EXPECT_EQ(spareID.size(), 36u) << "a fresh UUID when none is given";

    const auto listed = cli({"--json", "headsets"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // The whole value is compared, so an added, missing or renamed key fails here, and so does a
    // change in the order of the headsets, which is the order of adding. The first headset was
    // added without a model and shows the default one.
    EXPECT_EQ(listed.json(), json::parse(R"({"headsets":[
        {"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"Living Room Vision Pro",
         "model":"RealityDevice14,1","isRealityDevice":true,"inRange":true,"known":true,
         "connected":false,"behaviour":"default"},
        {"id":")" + spareID + R"(","name":"Spare","model":"iPad13,8","isRealityDevice":false,
         "inRange":true,"known":false,"connected":false,"behaviour":"default"}]})"));

    // The behaviour sticks to the headset's id, also after it left and came back.
    const auto shaped = cli({"--json", "headset", "behaviour", "Living Room Vision Pro",
                             "fail:Timed out: no answer:2.5"});
    ASSERT_EQ(shaped.status, 0) << shaped.err;
    EXPECT_EQ(shaped.json()["behaviour"], "fail:Timed out: no answer:2.5");
    ASSERT_EQ(cli({"headset", "remove", uuidA}).status, 0);
    // Only the spare is left in range.
    EXPECT_EQ(world.devicesInRange().size(), 1u);
    ASSERT_EQ(
        cli({"headset", "add", "Living Room Vision Pro", "--id", uuidA, "--connected"}).status, 0);
    // Index 1, because the spare stayed in the list and the headset that came back was put behind
    // it.
    const auto back = cli({"--json", "headsets"}).json()["headsets"][1];
    EXPECT_EQ(back["behaviour"], "fail:Timed out: no answer:2.5");
    EXPECT_EQ(back["connected"], true);
    ASSERT_EQ(world.connectedDevices().size(), 1u);
    const auto behaviour = world.deviceConnectBehaviour(world.connectedDevices().front());
    ASSERT_TRUE(behaviour.has_value());
    // The text holds two colons after "fail:". Only the last one splits off the delay, since a
    // number follows it: "Timed out: no answer:2.5" gives the error text "Timed out: no answer"
    // and 2.5 seconds.
    const auto& failure = std::get<SidecarWorld::Fail>(*behaviour);
    EXPECT_EQ(failure.errorText, "Timed out: no answer");
    EXPECT_EQ(failure.afterSeconds, 2.5);

    // Refusals: a second headset of the same id, and headsets that are not there.
    const auto duplicate = cli({"--json", "headset", "add", "Twin", "--id", uuidA});
    EXPECT_EQ(duplicate.status, ControlCommandLine::exitRefused);
    EXPECT_EQ(duplicate.json()["error"]["code"], ControlProtocol::badRequest);
    // Without --json the refusal is plain text on the error stream, while the exit status is the
    // same as with it.
    const auto missing = cli({"headset", "remove", "Kitchen"});
    EXPECT_EQ(missing.status, ControlCommandLine::exitRefused);
    EXPECT_THAT(missing.err, HasSubstr("No headset with the id or name \"Kitchen\""));
    // A name may occur twice, unlike an id. This second "Spare" gets an id of its own, and
    // removing by name is then refused as ambiguous instead of picking one of the two.
    ASSERT_EQ(cli({"headset", "add", "Spare"}).status, 0);
    const auto ambiguous = cli({"--json", "headset", "remove", "Spare"});
    EXPECT_EQ(ambiguous.json()["error"]["code"], ControlProtocol::ambiguous);
}

// Parsing and printing must be inverse for accepted words: each valid row prints exactly the text
// it was read from.
TEST(ControlCommandsBehaviour, ReadsAndPrintsEveryBehaviourWord) {
    struct Case {
        const char* text;
        bool valid;
        const char* printed;
    };
    // An error text is required after "fail:", so both "fail:" and "fail::2" are rejected, as are
    // a negative delay and one that is not a number. Only the printed text is compared, so
    // "fail:at 10:30" fixes the round trip and not how the 30 was read.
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
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        // Rejected rows have no value to print, and their empty third column is not compared.
        if (parsed) {
            EXPECT_EQ(ControlCommands::behaviourText(*parsed), c.printed);
        }
    }
}

// Lock and unlock are expected on the distributed center, while sleep, wake and session changes
// are expected on the workspace center. Each list is compared whole, so a notification sent to the
// wrong center fails in both.
TEST_F(ControlCommandsTest, PlaysLockSleepAndSessionAsTheSystemPostsThem) {
    auto& distributed = SimulatedWorld::current().distributedCenter();
    auto& workspace = SimulatedWorld::current().workspaceCenter();
    // Switching the session back in is left out of this loop, because the login dictionary has to
    // be read while the session is still out and the answer of that command is checked by itself.
    for (const char* command : {"lock", "unlock", "sleep", "wake", "session-out"}) {
        ASSERT_EQ(cli({command}).status, 0) << command;
    }
    EXPECT_THAT(distributed.postedNames(), ElementsAre(platform::screenIsLockedNotification,
                                                       platform::screenIsUnlockedNotification));
    // This copy is taken between the two session commands; after the second one the user would be
    // on the console again.
    const auto session = SimulatedWorld::current().loginSession().copyCurrentDictionary();
    EXPECT_EQ(
        std::get<platform::BooleanValue>(session->at(platform::LoginSession::onConsoleKey)).value,
        false);
    const auto back = cli({"--json", "session-in"});
    EXPECT_EQ(back.json(),
              json({{"onConsole", true},
                    {"posted", {platform::workspaceSessionDidBecomeActiveNotification}}}));
    // Six names come from four commands. Sleep posts two, the screens first and then the machine;
    // wake posts two in the reverse order, the machine first; the session commands post one each.
    EXPECT_THAT(workspace.postedNames(),
                ElementsAre(platform::workspaceScreensDidSleepNotification,
                            platform::workspaceWillSleepNotification,
                            platform::workspaceDidWakeNotification,
                            platform::workspaceScreensDidWakeNotification,
                            platform::workspaceSessionDidResignActiveNotification,
                            platform::workspaceSessionDidBecomeActiveNotification));
}

// Counts deliveries for a C-style callback. A static function has no object, so the counter
// travels as the handler's user data and must outlive the installation.
struct HotKeyPresses {
    int count = 0;
    static platform::OSStatus handle(platform::EventHandlerCallRef, platform::EventRef,
                                     void* data) {
        ++static_cast<HotKeyPresses*>(data)->count;
        return platform::noErr;
    }
};

TEST_F(ControlCommandsTest, PressesControlOptionCommandVWhereTheLayoutHasIt) {
    // With nothing registered the key press still gets a proper answer, which says that nobody
    // received it.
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
    // The handler receives the address of the local counter, so it is removed again before the
    // case ends.
    ASSERT_EQ(events.installEventHandler(events.getApplicationEventTarget(), &HotKeyPresses::handle,
                                         1, &type, &presses, &handler),
              noErr);
    // On Dvorak the V is where the US layout has its period (key code 47).
    simulatedMac->keyboardLayouts().selectLayout(SimKeyboardLayouts::Layout::dvorak);
    // The key code is the one V has on the layout selected just above. The press is delivered only
    // if the command looks V up in the current layout; a code fixed for the US layout would miss
    // this registration.
    ASSERT_EQ(events.registerEventHotKey(47, controlKey | optionKey | cmdKey,
                                         {fourCharCode("TEST"), 1},
                                         events.getApplicationEventTarget(), 0, &hotKey),
              noErr);
    const auto pressed = cli({"--json", "hotkey"});
    EXPECT_EQ(pressed.json()["delivered"], true);
    EXPECT_EQ(pressed.json()["keyCode"], 47);
    // The answer may arrive before the handler has run, so the loop is driven until the count
    // changes. The limit of 60 keeps a lost event from hanging the case, and the next check then
    // fails.
    dispatch::RunLoop::main().runUntil([&] { return presses.count == 1; }, 60);
    EXPECT_EQ(presses.count, 1);
    // Both registrations are undone while the counter still exists, because the handler keeps a
    // pointer to it.
    events.unregisterEventHotKey(hotKey);
    events.removeEventHandler(handler);
}

// A status menu in the shape the agent builds: information lines, separators, switches and Quit.
class StatusMenu : public platform::MenuDelegate {
public:
    // Rebuilds the menu from nothing at each opening; without removing the old entries first, a
    // second opening would list them twice. The separator counts as an entry, so the numbers are 1
    // and 2 for the information lines, 3 for the separator, 4 for Disconnect now, 5 for
    // Auto-connect and 6 for Quit.
    void menuNeedsUpdate(platform::Menu& menu) override {
        ++openings;
        menu.removeAllItems();
        menu.addItemWithTitle("Status: Ready", {}, "")->setEnabled(false);
        menu.addItemWithTitle("Headset: none", {}, "")->setEnabled(false);
        menu.addSeparatorItem();
        // The disabled entry has an action all the same, so a click that wrongly got through would
        // show up in the picks.
        menu.addItemWithTitle(
                "Disconnect now", [this] { picked.push_back("disconnect"); }, "")
            ->setEnabled(false);
        menu.addItemWithTitle(
                "Auto-connect", [this] { picked.push_back("auto"); }, "")
            ->setState(MenuItem::State::on);
        menu.addItemWithTitle(
            "Quit", [this] { picked.push_back("quit"); }, "q");
    }
    int openings = 0;
    // Holds the actions that really ran, in order, which lets a case show that a refused click had
    // no effect.
    std::vector<std::string> picked;
};

// Gives each case a status item with a symbol image, a tooltip and the menu above, so the commands
// have something to print and click.
class ControlStatusItemTest : public ControlSurfaceTest {
protected:
    void SetUp() override {
        ControlSurfaceTest::SetUp();
        item = SimulatedWorld::current().statusBar().statusItemWithLength(
            platform::StatusBar::variableLength);
        auto menu = SimInterfaceFactory(sim::SimulatedWorld::current().alerts()).makeMenu();
        // Automatic enabling is turned off so that the enabled flags set by the delegate stand as
        // they are.
        menu->setAutoenablesItems(false);
        menu->setDelegate(delegate);
        item->setMenu(menu);
        auto* button = item->button();
        // The symbol name and the description come back from the status command as its symbol and
        // accessibility values.
        auto image = SimulatedWorld::current().symbolImages().imageWithSystemSymbolName(
            "visionpro", "Ready to connect");
        image->setTemplate(true);
        button->setImage(image);
        button->setImagePosition(platform::StatusBarButton::ImagePosition::imageLeading);
        button->setToolTip("Ready to connect");
    }

    // The fixture keeps its own reference to the delegate, so cases can read the counters while
    // the menu uses the same object.
    std::shared_ptr<StatusMenu> delegate = std::make_shared<StatusMenu>();
    std::shared_ptr<platform::StatusItem> item;
};

TEST_F(ControlStatusItemTest, PrintsTheMenuAsTheDelegateFillsItAtEachOpening) {
    const auto listed = cli({"--json", "menu"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // Entries are numbered from 1 while the JSON array starts at 0, so entries[0] carries index 1
    // and entries[4] is the checked Auto-connect.
    const json entries = listed.json()["entries"];
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0], json::parse(R"({"index":1,"separator":false,"title":"Status: Ready",
        "enabled":false,"checked":false,"state":"off","keyEquivalent":""})"));
    EXPECT_EQ(entries[2]["separator"], true);
    EXPECT_EQ(entries[4]["checked"], true);
    EXPECT_EQ(entries[5]["keyEquivalent"], "q");
    // The plain form keeps a column for the check mark, so titles line up whether or not an entry
    // is checked.
    EXPECT_EQ(cli({"menu"}).out, " 1    Status: Ready  (disabled)\n"
                                 " 2    Headset: none  (disabled)\n"
                                 " 3  ────────\n"
                                 " 4    Disconnect now  (disabled)\n"
                                 " 5  \u2713 Auto-connect\n"
                                 " 6    Quit  \u2318q\n");
    // One opening for each of the two menu commands: both asked the delegate for a fresh menu, and
    // neither filled it more than once.
    EXPECT_EQ(delegate->openings, 2);
}

TEST_F(ControlStatusItemTest, ClicksEnabledEntriesByNumberOrTitleOnly) {
    // A number selects by position with the separator counted, so 5 is Auto-connect.
    EXPECT_EQ(cli({"click", "5"}).status, 0);
    // Titles match without regard to case, and the answer gives the title as the menu spells it.
    EXPECT_EQ(cli({"--json", "click", "QUIT"}).json()["title"], "Quit");
    EXPECT_THAT(delegate->picked, ElementsAre("auto", "quit"));

    struct Refusal {
        std::vector<std::string> arguments;
        const char* code;
    };
    // The refusals differ in their code. The words "Disconnect" and "now" are joined into one
    // title, which exists but is disabled; 9 lies beyond the six entries; 3 exists but is the
    // separator, so it is a bad request and not a missing entry.
    for (const auto& refusal :
         std::vector<Refusal>{{{"click", "Disconnect", "now"}, ControlProtocol::disabled},
                              {{"click", "Export"}, ControlProtocol::notFound},
                              {{"click", "9"}, ControlProtocol::notFound},
                              {{"click", "3"}, ControlProtocol::badRequest}}) {
        auto arguments = refusal.arguments;
        // The flag goes into a copy, so arguments[1] of the original still names the entry in the
        // failure messages.
        arguments.insert(arguments.begin(), "--json");
        const auto result = cli(arguments);
        EXPECT_EQ(result.status, ControlCommandLine::exitRefused) << refusal.arguments[1];
        EXPECT_EQ(result.json()["error"]["code"], refusal.code) << refusal.arguments[1];
    }
    // Still the two earlier picks: none of the four refusals ran an action.
    EXPECT_THAT(delegate->picked, ElementsAre("auto", "quit"));
}

TEST_F(ControlStatusItemTest, ReportsTheStatusItemAndTheSymbolSwitch) {
    const auto shown = cli({"--json", "status"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    // The title is an empty string and the alert is null, so a reader of the JSON finds both keys
    // even when there is nothing to show.
    EXPECT_EQ(shown.json(), json::parse(R"({"present":true,"hasButton":true,"symbol":"visionpro",
        "accessibility":"Ready to connect","template":true,"title":"","tooltip":"Ready to connect",
        "imagePosition":"leading","alert":null})"));

    // Switching symbols off makes later lookups return null. The image already on the button is
    // taken off by hand below.
    EXPECT_EQ(cli({"--json", "symbols", "off"}).json(), json({{"available", false}}));
    EXPECT_EQ(SimulatedWorld::current().symbolImages().imageWithSystemSymbolName("visionpro", "x"),
              nullptr);
    // What the agent does on its next update without a symbol.
    item->button()->setImage(nullptr);
    item->button()->setTitle("VP");
    const auto fallback = cli({"--json", "status"}).json();
    EXPECT_EQ(fallback["symbol"], nullptr);
    EXPECT_EQ(fallback["title"], "VP");
    // Switching symbols on again does not bring the image back by itself; the view below still
    // shows the title "VP".
    EXPECT_EQ(cli({"symbols", "on"}).out, "Symbol images are on.\n");

    // With --json, watch gives one view and ends instead of redrawing. Its menu part holds just
    // the two information lines above the separator, not the disabled Disconnect now entry.
    const auto view = cli({"--json", "watch"}).json();
    EXPECT_EQ(view["menu"], json({"Status: Ready", "Headset: none"}));
    EXPECT_EQ(view["status"]["title"], "VP");
}

TEST_F(ControlStatusItemTest, WatchRedrawsTheViewUntilTheAgentGoesAway) {
    // The temporary stream closes at the end of the statement, so the line is in the file before
    // the watcher starts reading.
    std::ofstream(logFile) << "[t] [INFO] Halcyra launching\n";
    CommandLineResult watched;
    // The command blocks until the agent goes away, so it gets its own thread while this one runs
    // the loop that serves it. The result belongs to that thread until the join.
    std::thread watcher([&] { watched = runCommandLine({"watch"}); });
    // Each view opens the menu; a second opening means the first view was drawn.
    dispatch::RunLoop::main().runUntil([&] { return delegate->openings >= 2; }, 60);
    // Taking the server away is what ends the watch. It must come before the join, which would
    // otherwise wait for a command that keeps running.
    server.reset();
    watcher.join();
    EXPECT_EQ(watched.status, ControlCommandLine::exitUnreachable);
    EXPECT_THAT(watched.err, HasSubstr("The agent went away"));
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(watched.out.rfind("\x1b[H\x1b[2J", 0), 0u) << "each drawing starts afresh";
    EXPECT_THAT(watched.out, HasSubstr("symbol:        visionpro (template)"));
    EXPECT_THAT(watched.out, HasSubstr("  Status: Ready\n  Headset: none\n"));
    EXPECT_THAT(watched.out, HasSubstr("  [t] [INFO] Halcyra launching\n"));
    // Counts the cursor-home sequences, one for each drawing. The search resumes one character
    // further on, so the same sequence is not found twice.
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

// `launch` is for an agent started with its launch held, and only once.
TEST_F(ControlCommandsTest, LaunchIsRefusedUnlessTheLaunchIsHeld) {
    auto& app = SimulatedWorld::current().application();
    // The application belongs to the shared world, so its launch state is cleared before the first
    // check and again at the end.
    app.reset();
    const auto refused = cli({"--json", "launch"});
    EXPECT_EQ(refused.status, ControlCommandLine::exitRefused);
    EXPECT_EQ(refused.json()["error"]["code"], "bad-request");
    // The message names the setting with which an agent has to be started for this command to
    // work.
    EXPECT_THAT(refused.json()["error"]["message"].get<std::string>(),
                HasSubstr("HALCYRA_SIM_HOLD_LAUNCH=1"));

    app.holdLaunch();
    const auto held = cli({"--json", "launch"});
    EXPECT_EQ(held.status, 0);
    EXPECT_EQ(held.json(), json({{"launched", true}}));
    // The launch is no longer held at this point, yet the surplus word is reported as a usage
    // error and not as a refusal.
    EXPECT_EQ(cli({"--json", "launch", "now"}).status, ControlCommandLine::exitUsage);
    app.reset();
}

// Each part first changes the simulated world and then expects the matching command to report
// exactly that change.
TEST_F(ControlCommandsTest, ReadsRevealsDefaultsScreensAssertionsAndTheLog) {
    EXPECT_EQ(cli({"--json", "reveals"}).json(), json({{"reveals", json::array()}}));
    SimulatedWorld::current().workspace().activateFileViewerSelectingURLs({logFile});
    EXPECT_EQ(cli({"--json", "reveals"}).json(), json({{"reveals", {{logFile.string()}}}}));

    simulatedMac->userDefaults().setBool(false, "autoConnectEnabled");
    simulatedMac->userDefaults().setString("Studio", "customDeviceKeyword");
    // The values keep their types, a boolean and a string, and the file named is the one in the
    // fixture's folder.
    EXPECT_EQ(cli({"--json", "defaults"}).json(),
              json({{"file", (folder.path() / "Preferences.plist").string()},
                    {"values", {{"autoConnectEnabled", false}, {"customDeviceKeyword", "Studio"}}},
                    {"readable", true}}));

    SimulatedWorld::current().screens().addVirtualDisplay();
    const auto screens = cli({"--json", "screens"}).json()["screens"];
    // The display that was there before stays first and the virtual one is put behind it.
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[1]["name"], "Mac Virtual Display");
    EXPECT_EQ(screens[1]["width"], 3840);
    EXPECT_EQ(screens[1]["builtin"], false);

    // The call fills in the id, so the listing is compared with that value and not with a fixed
    // number.
    platform::PowerAssertions::AssertionID id = 0;
    SimulatedWorld::current().powerAssertions().createAssertionWithName(
        "PreventUserIdleDisplaySleep", 255, "Halcyra keeps the display awake", id);
    EXPECT_EQ(cli({"--json", "assertions"}).json(),
              json({{"assertions",
                     {{{"id", id},
                       {"type", "PreventUserIdleDisplaySleep"},
                       {"level", 255},
                       {"name", "Halcyra keeps the display awake"}}}}}));

    // Opening the stream this way empties the file first, so the view's log holds these two lines
    // and nothing older.
    std::ofstream(logFile) << "[t] [INFO] one\n[t] [INFO] two\n";
    EXPECT_EQ(cli({"--json", "watch"}).json()["log"], json({"[t] [INFO] one", "[t] [INFO] two"}));
    // This fixture creates no status item, which is reported as not present and not as an error.
    EXPECT_EQ(cli({"--json", "status"}).json()["present"], false);
}

// A command line that cannot be understood gives the usage status, with a JSON error on standard
// output and the usage text on the error stream, so a script can parse the output even then.
TEST_F(ControlCommandsTest, RefusesBadCommandLinesWithUsageAndOneJSONValue) {
    // The rows cover no command at all, an unknown command or option, missing and surplus words,
    // and values outside the accepted set.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {},
             {"fly"},
             {"headset"},
             {"headset", "add"},
             {"headset", "add", "A", "B"},
             {"headset", "add", "A", "--id"},
             {"headset", "add", "A", "--colour", "red"},
             {"headset", "behaviour", "A", "sometimes"},
             {"headset", "remove"},
             {"lock", "now"},
             {"click"},
             {"symbols", "maybe"},
             {"alert-answer", "save"},
             {"alert-answer", "ok"},
         }) {
        auto withJson = arguments;
        // The flag comes last here and first in other cases, so its place is free. After a
        // trailing "--id" it must still be read as the flag and not as the id, or the answer would
        // not be JSON.
        withJson.push_back("--json");
        const auto result = runCommandLine(withJson);
        EXPECT_EQ(result.status, ControlCommandLine::exitUsage)
            << ::testing::PrintToString(arguments);
        EXPECT_EQ(result.json()["error"]["code"], "usage") << result.out;
        EXPECT_THAT(result.err, HasSubstr("usage: halcyra-sim"));
    }
    // Asking for help succeeds, whereas an empty command line, which also prints the usage, does
    // not.
    EXPECT_EQ(runCommandLine({"--help"}).status, 0);
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"--json", "--help"}, {"-h", "status", "--json"}}) {
        // Help wins over a command on the same line, and with --json the text is wrapped in a
        // value instead of printed bare.
        const auto help = runCommandLine(arguments);
        EXPECT_EQ(help.status, 0);
        EXPECT_THAT(help.json()["usage"].get<std::string>(), HasSubstr("usage: halcyra-sim"))
            << help.out;
    }
}

TEST(ControlCommandLine, SaysSoWhenNoAgentAnswers) {
    // The folder is new and nothing is created in it, so the socket path in the environment leads
    // nowhere.
    test::TemporaryFolder folder("halcyra-nobody");
    const MapEnvironment environment(
        {{"HALCYRA_SIM_SOCKET", (folder.path() / "none.sock").string()}});
    std::ostringstream out;
    std::ostringstream err;
    // Called with plain string streams and no server. The JSON error goes to one stream and the
    // readable message to the other.
    EXPECT_EQ(ControlCommandLine::run({"--json", "status"}, environment, out, err),
              ControlCommandLine::exitUnreachable);
    EXPECT_EQ(json::parse(out.str())["error"]["code"], "unreachable");
    EXPECT_THAT(err.str(), HasSubstr("Cannot reach the Halcyra agent at"));

    // The built tool behaves the same.
    const std::string command = "HALCYRA_SIM_SOCKET=" + (folder.path() / "none.sock").string() +
                                " " + HALCYRA_BIN_DIR "/halcyra-sim status 2>&1";
    // The pipe carries standard output alone; the redirection at the end of the command is what
    // brings the error text into it.
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string printed;
    char chunk[512];
    // One call reads at most 511 characters, leaving room for the terminating null, so longer
    // lines arrive in pieces and are joined here.
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
        printed += chunk;
    }
    // Closing the pipe waits for the tool and returns a wait status, from which the exit code has
    // to be extracted.
    const int status = ::pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), ControlCommandLine::exitUnreachable);
    EXPECT_THAT(printed, HasSubstr("is it running on the simulated Mac?"));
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
    // Handles the request on the calling thread while the guard thread watches the clock, then
    // unpacks the result from the encoded answer. An answer that cannot be parsed fails the case
    // and yields a null value, so the caller can go on.
    json run(const std::string& command, const std::filesystem::path& fifo,
             json args = json::object()) {
        ControlCommands commands({SimulatedWorld::current(), defaultsFile, logFile});
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        bool freed = false;
        std::thread guard([&] {
            std::unique_lock lock(mutex);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // The wait returns false only once the 20 seconds are over and the request is still
            // running. From then on the deadline lies in the past, so each round returns at once
            // and the loop tries the FIFO about every 50 milliseconds until the request is done.
            while (!finished.wait_until(lock, deadline, [&] { return done; })) {
                // Succeeds only while a reader waits at the other end.
                if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) {
                    // Opening the write end releases a reader stuck in open, and closing it again
                    // gives that reader end of file. The flag records that this was needed.
                    freed = true;
                    ::close(fd);
                }
                // The lock is given up during the pause so that the other thread can set the done
                // flag in the meantime.
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                lock.lock();
            }
        });
        const auto outcome = commands.handle({7, command, std::move(args)});
        {
            // The flag changes under the mutex, so the guard cannot miss the wakeup between
            // testing it and going to sleep.
            std::lock_guard lock(mutex);
            done = true;
        }
        finished.notify_one();
        // The guard uses this function's locals by reference, so it has to end before they go
        // away. Joining also makes reading the freed flag below free of a race.
        guard.join();
        EXPECT_FALSE(freed) << command << " waited on the FIFO at " << fifo;
        const auto answer = ControlProtocol::parseAnswer(outcome.answer);
        EXPECT_TRUE(answer && answer->ok) << outcome.answer;
        return answer ? answer->result : json();
    }

    // Any file already at the path is removed first, because creating a FIFO fails where something
    // exists.
    static void makeFifo(const std::filesystem::path& path) {
        std::filesystem::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }

    // Members are initialised in the order of their declaration, so the folder has to stay above
    // the two paths built from it.
    test::TemporaryFolder folder{"halcyra-control-files"};
    std::filesystem::path defaultsFile = folder.path() / "Preferences.plist";
    std::filesystem::path logFile = folder.path() / "Halcyra.log";
};

TEST_F(ControlFileReadTest, AFifoInPlaceOfTheLogOrThePreferencesIsNeverWaitedOn) {
    makeFifo(logFile);
    // A log that is not a regular file counts as an empty one, and the view as a whole still
    // succeeds.
    EXPECT_EQ(run("view", logFile)["log"], json::array());

    makeFifo(defaultsFile);
    // Unreadable preferences are no failed request either: the answer is still a success, with no
    // values, readable set to false and a reason.
    const auto defaults = run("defaults", defaultsFile);
    EXPECT_EQ(defaults["file"], defaultsFile.string());
    EXPECT_EQ(defaults["values"], json::object());
    EXPECT_EQ(defaults["readable"], false);
    EXPECT_THAT(defaults["reason"].get<std::string>(), HasSubstr("not a regular file"));
}

TEST_F(ControlFileReadTest, ReadsOnlyTheEndOfALargeLogAndRefusesLargePreferences) {
    {
        // The inner block closes the stream, so the whole log is written out before it is read.
        std::ofstream log(logFile, std::ios::binary);
        // This makes about 4.5 million bytes, far more than the last few lines need.
        for (int i = 0; i < 200000; ++i) {
            log << "[t] [INFO] line " << i << "\n";
        }
    }
    EXPECT_EQ(run("view", logFile, {{"logLines", 3u}})["log"],
              json({"[t] [INFO] line 199997", "[t] [INFO] line 199998", "[t] [INFO] line 199999"}));
    // A window holding fewer lines than asked for starts at its first whole line.
    const auto all = run("view", logFile, {{"logLines", 200u}})["log"];
    ASSERT_EQ(all.size(), 200u);
    EXPECT_EQ(all.back(), "[t] [INFO] line 199999");

    struct Case {
        std::string bytes;
        const char* reason; // nullptr: readable
    };
    const std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                              "version=\"1.0\"><dict><key>k</key><true/></dict></plist>\n";
    const std::vector<Case> cases = {
        {plist, nullptr},
        {plist + std::string(platform::PropertyListUserDefaults::maxFileSize, ' '), "larger than"},
        {"not a property list", "not a property list"},
    };
    for (const auto& c : cases) {
        // Each case replaces the content of the one before, and the temporary stream has closed
        // the file before the request reads it.
        std::ofstream(defaultsFile, std::ios::binary | std::ios::trunc) << c.bytes;
        const auto defaults = run("defaults", defaultsFile);
        // In the padded case the spaces after the root element leave the XML well formed, so its
        // size alone is the reason for the refusal.
        EXPECT_EQ(defaults["readable"], c.reason == nullptr) << defaults;
        if (c.reason) {
            EXPECT_EQ(defaults["values"], json::object());
            EXPECT_THAT(defaults["reason"].get<std::string>(), HasSubstr(c.reason));
        } else {
            EXPECT_EQ(defaults["values"], json({{"k", true}}));
            EXPECT_FALSE(defaults.contains("reason"));
        }
    }
    // No file yet: nothing stored, which is no fault.
    std::filesystem::remove(defaultsFile);
    // Comparing the whole value also shows that a missing file gives no reason, unlike one that
    // cannot be read.
    EXPECT_EQ(
        run("defaults", defaultsFile),
        json({{"file", defaultsFile.string()}, {"values", json::object()}, {"readable", true}}));
}

} // namespace
} // namespace halcyra::sim
