// The control surface's commands on a simulated Mac, sent whatever a local client may send: each
// input is a few requests of known (and unknown) commands with arguments of every kind, built
// from the bytes. Every request gets exactly one well-formed answer line that repeats its id;
// a refusal carries one of the protocol's codes, and no command fails inside the agent. The log
// and the preferences the commands read are written from the input too.
//
// `quit` is answered but its after-answer step (ending the main loop) is not run; the menu's
// entries only record that they were picked, so `click` opens no modal alert.
#include "Dispatch/RunLoop.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzFolder.h"
#include "Platform/Menu.h"
#include "Platform/MenuItem.h"
#include "Platform/StatusBar.h"
#include "Platform/StatusItem.h"
#include "SimulatedMac/SidecarWorld.h"
#include "SimulatedMac/SimAlerts.h"
#include "SimulatedMac/SimInterfaceFactory.h"
#include "SimulatedMac/SimLoginSession.h"
#include "SimulatedMac/SimStatusBar.h"
#include "SimulatedMac/SimSymbolImages.h"
#include "SimulatedMac/SimulatedWorld.h"
#include "SimulatedMacControl/ControlCommands.h"
#include "SimulatedMacControl/ControlProtocol.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using halcyra::fuzz::InputReader;
using halcyra::sim::ControlCommands;
using halcyra::sim::ControlProtocol;
using halcyra::sim::SimulatedWorld;
using nlohmann::json;

// A status item with a menu shaped like the agent's: information lines, a separator, a
// disabled entry and entries that only count their picks.
struct StatusItem {
    std::shared_ptr<halcyra::platform::StatusItem> item;
    int picks = 0;

    explicit StatusItem(SimulatedWorld& world) {
        item = world.statusBar().statusItemWithLength(halcyra::platform::StatusBar::variableLength);
        auto menu = halcyra::sim::SimInterfaceFactory(world.alerts()).makeMenu();
        menu->setAutoenablesItems(false);
        menu->addItemWithTitle("Status: Ready", {}, "")->setEnabled(false);
        menu->addSeparatorItem();
        menu->addItemWithTitle(
                "Disconnect now", [this] { ++picks; }, "")
            ->setEnabled(false);
        menu->addItemWithTitle(
            "Auto-connect", [this] { ++picks; }, "");
        menu->addItemWithTitle(
            "Quit", [this] { ++picks; }, "q");
        item->setMenu(menu);
    }
};

const std::array<const char*, 14> argumentKeys = {
    "name",  "model",     "id",     "relayOnly", "connected", "device", "behaviour",
    "entry", "available", "button", "text",      "logLines",  "",       "args"};

const std::array<const char*, 16> words = {"succeed",
                                           "succeed:0.5",
                                           "fail:Busy",
                                           "fail:Busy:2",
                                           "never",
                                           "twice",
                                           "default",
                                           "succeed:-1",
                                           "fail:",
                                           "save",
                                           "cancel",
                                           "Quit",
                                           "quit",
                                           "Studio",
                                           "RealityDevice14,1",
                                           "0F8FAD5B-D9CB-469F-A165-70867728950E"};

json value(InputReader& in, int depth) {
    switch (in.byte() % 12) {
    case 0:
        return in.text();
    case 1:
        return words[in.byte() % words.size()];
    case 2:
        return static_cast<std::int64_t>(in.number(8));
    case 3:
        return in.number(8);
    case 4:
        return static_cast<std::int64_t>(static_cast<std::int8_t>(in.byte()));
    case 5: {
        // Finite only: JSON has no NaN or infinity.
        const double d = static_cast<double>(static_cast<std::int64_t>(in.number(8))) /
                         static_cast<double>(1 + in.number(2));
        return d;
    }
    case 6:
        return in.byte() % 2 == 0;
    case 7:
        return nullptr;
    case 8:
    case 9: {
        json list = json::array();
        for (int i = in.byte() % 4; i > 0 && depth < 3; --i) {
            list.push_back(value(in, depth + 1));
        }
        return list;
    }
    default: {
        json object = json::object();
        for (int i = in.byte() % 4; i > 0 && depth < 3; --i) {
            object[argumentKeys[in.byte() % argumentKeys.size()]] = value(in, depth + 1);
        }
        return object;
    }
    }
}

// An identifier of the kinds a client sends, each of which reads back the same.
json identifier(InputReader& in) {
    switch (in.byte() % 4) {
    case 0:
        return nullptr;
    case 1:
        return in.number(4);
    case 2:
        return std::to_string(in.number(2));
    default:
        return json::array({in.byte(), nullptr});
    }
}

bool knownCode(const std::string& code) {
    static const std::set<std::string> codes = {ControlProtocol::parseError,
                                                ControlProtocol::badRequest,
                                                ControlProtocol::unsupportedVersion,
                                                ControlProtocol::unknownCommand,
                                                ControlProtocol::notFound,
                                                ControlProtocol::ambiguous,
                                                ControlProtocol::disabled,
                                                ControlProtocol::unavailable,
                                                ControlProtocol::tooLong,
                                                ControlProtocol::forbidden,
                                                ControlProtocol::busy};
    return codes.contains(code);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SimulatedWorld& world = []() -> SimulatedWorld& {
        auto& made = SimulatedWorld::current();
        made.stopKeepingTestRecords();
        return made;
    }();
    static StatusItem statusItem(world);
    // Each input starts from the same world.
    world.sidecar().reset();
    world.alerts().reset();
    world.symbolImages().setAvailable(true);
    world.loginSession().unlockScreen();

    InputReader in(data, size);
    const fs::path defaultsFile = halcyra::fuzz::processFolder() / "Preferences.plist";
    const fs::path logFile = halcyra::fuzz::processFolder() / "Halcyra.log";
    std::ofstream(defaultsFile, std::ios::binary | std::ios::trunc) << in.text();
    std::ofstream(logFile, std::ios::binary | std::ios::trunc) << in.text();

    ControlCommands commands({world, defaultsFile, logFile});
    const auto& names = ControlCommands::commandNames();
    for (int request = 0; request < 4 && !in.atEnd(); ++request) {
        const std::size_t pick = in.byte() % (names.size() + 1);
        const std::string command = pick < names.size() ? names[pick] : in.text();
        json args = json::object();
        for (int i = in.byte() % 4; i > 0; --i) {
            args[argumentKeys[in.byte() % argumentKeys.size()]] = value(in, 1);
        }
        const json id = identifier(in);
        auto outcome = commands.handle({id, command, args});

        const auto check = [id](const std::string& line) {
            HALCYRA_FUZZ_CHECK(
                !line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1, line);
            const auto answer = ControlProtocol::parseAnswer(line);
            HALCYRA_FUZZ_CHECK(answer.has_value(), line);
            HALCYRA_FUZZ_CHECK(answer->id == id, line);
            HALCYRA_FUZZ_CHECK(answer->ok || knownCode(answer->errorCode), line);
            HALCYRA_FUZZ_CHECK(!answer->ok || answer->result.is_object(), line);
            return answer->ok;
        };
        const bool ok = check(outcome.answer);
        HALCYRA_FUZZ_CHECK(ok || (!outcome.afterAnswer && !outcome.answerBy), outcome.answer);
        if (outcome.answerBy) {
            // Called later too, from a task on the main queue; every line it sends is an answer.
            const auto replies = std::make_shared<int>(0);
            outcome.answerBy([check, replies](const std::string& line) {
                check(line);
                ++*replies;
            });
            HALCYRA_FUZZ_CHECK(*replies >= 1, outcome.answer);
        }
        if (outcome.afterAnswer && command != "quit") {
            outcome.afterAnswer();
        }
    }
    // Nothing runs the main loop here: what the commands left on it would only pile up.
    halcyra::dispatch::RunLoop::main().discardAll();
    return 0;
}
