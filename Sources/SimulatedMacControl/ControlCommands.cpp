/*
 * Runs control commands against the simulated Mac and turns what they return into protocol
 * answers. handle() looks the command up in one table, calls its handler, and encodes the JSON
 * that comes back; a handler refuses by throwing through fail(), which handle() turns into an
 * error answer. Handlers share the simulated world and leave work that must not run inside them in
 * the request's Outcome: afterAnswer holds an action for later, while answerBy takes over the
 * sending of the answer itself. Behaviours set on a headset are also kept by its id, so they
 * survive its removal.
 */
#include "SimulatedMacControl/ControlCommands.h"

#include "Dispatch/MainQueue.h"
#include "Dispatch/SerialQueue.h"
#include "Platform/CarbonEvents.h"
#include "Platform/Posix/BoundedFileRead.h"
#include "Platform/Posix/PropertyList.h"
#include "Platform/Posix/PropertyListUserDefaults.h"
#include "Platform/SystemNotificationNames.h"
#include "SimulatedMac/SimAlerts.h"
#include "SimulatedMac/SimApplication.h"
#include "SimulatedMac/SimCarbonEvents.h"
#include "SimulatedMac/SimImage.h"
#include "SimulatedMac/SimKeyboardLayouts.h"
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
#include "SimulatedMac/SimulatedTime.h"
#include "SimulatedMac/SimulatedWorld.h"
#include "SimulatedMacControl/ConnectBehaviourWords.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <sstream>
#include <uuid/uuid.h>

namespace halcyra::sim {

using nlohmann::json;
using platform::ObjCValue;
using Key = SidecarWorld::DeviceKey;

namespace {

// Ends a command with an error answer; never leaves handle().
struct CommandFailure {
    // A code from ControlProtocol, such as badRequest or notFound; handle() copies it unchanged
    // into the error answer.
    std::string code;
    std::string message;
};

// Being noreturn, it lets callers go straight on to use the value they have just checked. The
// exception is caught in handle(), so fail() belongs in code that runs under it and not in the
// tasks a handler leaves for later.
[[noreturn]] void fail(const char* code, std::string message) {
    throw CommandFailure{code, std::move(message)};
}

// Absent, null and non-text values all get the same refusal. An empty text passes, so a caller
// that cannot use one has to check for it, as headsetAdd() does for the id.
std::string requireString(const json& args, const char* key) {
    const auto found = args.find(key);
    if (found == args.end() || !found->is_string()) {
        fail(ControlProtocol::badRequest,
             std::string("The argument \"") + key + "\" (text) is missing.");
    }
    return found->get<std::string>();
}

// Null counts as absent, so a client may send every argument and leave unused ones null. A value
// of another type is refused, not ignored, so that a mistyped argument does not quietly turn into
// the default.
std::optional<std::string> optionalString(const json& args, const char* key) {
    const auto found = args.find(key);
    if (found == args.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        fail(ControlProtocol::badRequest, std::string("The argument \"") + key + "\" is not text.");
    }
    return found->get<std::string>();
}

// Takes only JSON true and false: 1 or "true" is refused, while an absent or null argument gives
// the fallback.
bool optionalBool(const json& args, const char* key, bool fallback) {
    const auto found = args.find(key);
    if (found == args.end() || found->is_null()) {
        return fallback;
    }
    if (!found->is_boolean()) {
        fail(ControlProtocol::badRequest,
             std::string("The argument \"") + key + "\" is not true or false.");
    }
    return found->get<bool>();
}

// Gives the empty string for a value that holds no text, so callers cannot tell an empty text from
// a value of another kind.
std::string text(const ObjCValue& value) {
    if (const auto* t = value.as<ObjCValue::Text>()) {
        return t->value;
    }
    return {};
}

// A UUID is written in upper case, the form canonicalIdentifier() also produces; the two must
// agree, because identifiers are compared as plain strings. An identifier that is neither a UUID
// nor text comes out empty.
std::string identifierText(const ObjCValue& value) {
    if (const auto* uuid = value.as<ObjCValue::UUID>()) {
        char canonical[37] = {};
        uuid_unparse_upper(uuid->bytes.data(), canonical);
        return canonical;
    }
    return text(value);
}

// The same identifier, whatever the letter case of a UUID's text form.
std::string canonicalIdentifier(const std::string& given) {
    // uuid_parse returns 0 on success. Text that is no UUID comes back untouched, so such ids stay
    // case-sensitive: "abc" and "ABC" are two headsets, while the two letter cases of one UUID are
    // the same headset.
    uuid_t bytes;
    if (uuid_parse(given.c_str(), bytes) == 0) {
        char canonical[37] = {};
        uuid_unparse_upper(bytes, canonical);
        return canonical;
    }
    return given;
}

// Upper case here too, so that a generated id already has its canonical form. The 37 characters
// are the 36 of a UUID's text and the closing null.
std::string freshIdentifier() {
    uuid_t bytes;
    uuid_generate_random(bytes);
    char canonical[37] = {};
    uuid_unparse_upper(bytes, canonical);
    return canonical;
}

// The stream's default format drops trailing zeros and keeps six significant digits: 2.0 becomes
// "2" and 0.25 stays "0.25".
std::string secondsText(double seconds) {
    std::ostringstream out;
    out << seconds;
    return out.str();
}

// Every headset the world has in range or connected, in the order they came.
std::vector<Key> currentHeadsets(const SidecarWorld& world) {
    // The two lists can overlap, so a connected headset is added only when it was not already in
    // range. Sorting by key afterwards puts a headset that is connected but out of range back in
    // its place instead of at the end.
    std::vector<Key> keys = world.devicesInRange();
    for (const Key key : world.connectedDevices()) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            keys.push_back(key);
        }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// A headset by identifier (any letter case for a UUID) or else by exact name.
Key findHeadset(const SidecarWorld& world, const std::string& wanted) {
    // Only the id is compared in canonical form; names are compared with the text exactly as
    // given.
    const std::string wantedID = canonicalIdentifier(wanted);
    std::vector<Key> byName;
    for (const Key key : currentHeadsets(world)) {
        const auto device = world.device(key);
        if (!device) {
            continue;
        }
        // A matching id wins at once, even when earlier headsets matched by name. Name matches are
        // only collected until all headsets have been seen, since a later one may still match by
        // id or make the name ambiguous.
        if (identifierText(device->identifier) == wantedID) {
            return key;
        }
        if (text(device->name) == wanted) {
            byName.push_back(key);
        }
    }
    if (byName.size() > 1) {
        fail(ControlProtocol::ambiguous,
             "Several headsets are named \"" + wanted + "\"; name one by its id.");
    }
    if (byName.empty()) {
        fail(ControlProtocol::notFound,
             "No headset with the id or name \"" + wanted + "\" is in range.");
    }
    return byName.front();
}

// Gives null when the world has no device for the key; headsets() relies on this to leave such
// keys out. The flags are read from the world at the time of the call, so a caller that changes
// the world must do so before this, or correct the result as headsetRemove() does.
json deviceJson(const SidecarWorld& world, Key key) {
    const auto device = world.device(key);
    if (!device) {
        return nullptr;
    }
    const auto inRange = world.devicesInRange();
    const auto known = world.knownDevices();
    // A value that holds no number counts as false.
    const auto* reality = device->isRealityDevice.as<ObjCValue::Number>();
    return {{"id", identifierText(device->identifier)},
            {"name", text(device->name)},
            {"model", text(device->model)},
            {"isRealityDevice", reality != nullptr && reality->boolValue()},
            {"inRange", std::find(inRange.begin(), inRange.end(), key) != inRange.end()},
            {"known", std::find(known.begin(), known.end(), key) != known.end()},
            {"connected", world.isConnected(key)},
            {"behaviour", ControlCommands::behaviourText(world.deviceConnectBehaviour(key))}};
}

// The switch has no default, so the compiler can warn when a position is added without a name. The
// final return covers values outside the enumeration.
const char* imagePositionName(platform::StatusBarButton::ImagePosition position) {
    using Position = platform::StatusBarButton::ImagePosition;
    switch (position) {
    case Position::noImage:
        return "noImage";
    case Position::imageOnly:
        return "imageOnly";
    case Position::imageLeft:
        return "left";
    case Position::imageRight:
        return "right";
    case Position::imageBelow:
        return "below";
    case Position::imageAbove:
        return "above";
    case Position::imageOverlaps:
        return "overlaps";
    case Position::imageLeading:
        return "leading";
    case Position::imageTrailing:
        return "trailing";
    }
    return "unknown";
}

const char* stateName(platform::MenuItem::State state) {
    switch (state) {
    case platform::MenuItem::State::on:
        return "on";
    case platform::MenuItem::State::mixed:
        return "mixed";
    case platform::MenuItem::State::off:
        break;
    }
    return "off";
}

// The index in the answer counts from 1, the same number click accepts; the item at position 0 is
// reported as 1. A mixed entry has "checked" false, and only "state" tells it from an entry that
// is off.
json entryJson(const SimMenuItem& item, std::size_t index) {
    return {{"index", index + 1},
            {"separator", item.isSeparatorItem()},
            {"title", item.title()},
            {"enabled", item.isEnabled()},
            {"checked", item.state() == platform::MenuItem::State::on},
            {"state", stateName(item.state())},
            {"keyEquivalent", item.keyEquivalent()}};
}

// Opens the status item's menu as a click on the item does.
std::shared_ptr<SimMenu> openMenu(const SimStatusBar& statusBar, bool launchHeld) {
    // The held launch is looked at only when there is no item, and only to choose the more helpful
    // message. Both cases end with the same code, so a script sees "unavailable" either way.
    auto item = statusBar.firstItem();
    if (!item && launchHeld) {
        fail(ControlProtocol::unavailable,
             "The agent has not launched yet, so it shows no status item; halcyra-sim launch "
             "lets it.");
    }
    if (!item) {
        fail(ControlProtocol::unavailable, "The agent shows no status item.");
    }
    auto menu = item->click();
    if (!menu) {
        fail(ControlProtocol::unavailable, "The status item has no menu.");
    }
    return menu;
}

// Works on bytes, so the bytes of multi-byte UTF-8 characters, all 0x80 or above, pass through
// unchanged: "Über" and "über" stay different. The parameter is unsigned char because std::tolower
// is undefined for negative values other than EOF.
std::string lowerASCII(std::string value) {
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) {
        return static_cast<char>(c < 0x80 ? std::tolower(c) : c);
    });
    return value;
}

// Null stands for "no alert is showing", which a client can tell from an alert whose texts are
// empty.
json alertJson(const std::optional<SimAlerts::Record>& alert) {
    if (!alert) {
        return nullptr;
    }
    return {{"message", alert->messageText},
            {"informativeText", alert->informativeText},
            {"buttons", alert->buttons},
            {"hasTextField", alert->hasTextField},
            {"fieldText", alert->fieldInitialText},
            {"placeholder", alert->fieldPlaceholder}};
}

// The last `count` whole lines of the log's last 64 KiB; a line cut by the start of the window is
// left out. Nothing when the log is missing or no regular file.
std::vector<std::string> lastLines(const std::filesystem::path& file, std::size_t count) {
    std::vector<std::string> lines;
    if (count == 0) {
        return lines;
    }
    constexpr std::size_t window = std::size_t{64} * 1024;
    // Only the end of the file is read, so the cost stays the same however long the log has grown.
    // A request for more lines than the window holds gets fewer.
    const auto read = platform::BoundedFileRead::tail(file, window);
    if (read.failure) {
        return lines;
    }
    std::istringstream stream(read.bytes);
    std::string line;
    bool first = true;
    while (std::getline(stream, line)) {
        // A start offset above 0 means the file is longer than the window, so the first piece may
        // be the tail of a line and is dropped. At offset 0 the first line is complete and is
        // kept.
        if (first && read.startOffset > 0) {
            first = false;
            continue;
        }
        first = false;
        lines.push_back(line);
    }
    // The surplus is taken from the front, since the newest lines are at the end: with 12 lines
    // and a count of 10, the first two go.
    if (lines.size() > count) {
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    }
    return lines;
}

// Posts in the order given and returns the names in that same order, so the answer shows the
// sequence observers were given.
json postAll(platform::NotificationCenter& center, std::initializer_list<const char*> names) {
    json posted = json::array();
    for (const char* name : names) {
        center.post(name);
        posted.push_back(name);
    }
    return posted;
}

// A span of the clock's time in seconds: finite, at least `least` and at most `most`, which
// `range` names.
double requireSeconds(const json& args, double least, double most, const char* range) {
    const auto found = args.find("seconds");
    if (found == args.end() || !found->is_number()) {
        fail(ControlProtocol::badRequest, "The argument \"seconds\" (a number) is missing.");
    }
    const double seconds = found->get<double>();
    // The test for finite values is needed beside the limits: NaN compares false with both of them
    // and would otherwise pass.
    if (!std::isfinite(seconds) || seconds < least || seconds > most) {
        fail(ControlProtocol::badRequest,
             std::string("The argument \"seconds\" must be a number ") + range + ".");
    }
    return seconds;
}

// ISO 8601 in UTC, to the millisecond: what a script compares and a person reads.
std::string wallText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // Rounds down rather than towards zero, which matters for times before 1970, reachable by
    // jumping the wall clock back. One millisecond before the epoch gives -1 s and 999 ms, printed
    // as 1969-12-31T23:59:59.999Z; rounding towards zero would leave a negative millisecond part.
    const auto millis = floor<milliseconds>(time);
    const auto secs = floor<seconds>(millis);
    const std::time_t whole = system_clock::to_time_t(secs);
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>((millis - secs).count()));
    return text;
}

// A null pointer means the agent runs on real time. The answer then has "manual" false, the
// system's wall time, and null for "elapsed", so its fields are the same in both modes.
json clockReading(const SimulatedTime* time) {
    const auto wall = time != nullptr ? time->wallNow() : std::chrono::system_clock::now();
    return {{"manual", time != nullptr},
            {"wall", wallText(wall)},
            {"wallSeconds", std::chrono::duration<double>(wall.time_since_epoch()).count()},
            {"elapsed", time != nullptr ? json(time->elapsedSeconds()) : json(nullptr)}};
}

constexpr const char* realTimeOnly =
    "The agent runs on real time; start it with HALCYRA_SIM_CLOCK=manual to move its clock.";
// An advance steps through every moment something is due; a year of the agent's timers is
// already more than the client waits for.
constexpr double maxAdvanceSeconds = 366.0 * 24 * 3600;
constexpr const char* offMainThreadLabel = "halcyra-sim.clock";

} // namespace

ControlCommands::ControlCommands(World world) : world_(std::move(world)) {}

ControlCommands::~ControlCommands() = default;

// The table is static, so the span stays valid after the call. The third column marks commands
// whose answer is not simply the handler's result sent at once: handle() treats afterAction and
// offMainThread specially.
std::span<const ControlCommands::Command> ControlCommands::commands() {
    // Keep this order: the fuzz corpus picks a command by its place in it.
    static constexpr Command table[] = {
        {"headset-add", &ControlCommands::headsetAdd},
        {"headset-remove", &ControlCommands::headsetRemove},
        {"headset-behaviour", &ControlCommands::headsetBehaviour},
        {"headsets", &ControlCommands::headsets},
        {"lock", &ControlCommands::lockScreen},
        {"unlock", &ControlCommands::unlockScreen},
        {"sleep", &ControlCommands::sleepMac},
        {"wake", &ControlCommands::wakeMac},
        {"session-out", &ControlCommands::sessionOut},
        {"session-in", &ControlCommands::sessionIn},
        {"hotkey", &ControlCommands::hotkey},
        {"menu", &ControlCommands::menu},
        {"click", &ControlCommands::click, Answer::afterAction},
        {"status", &ControlCommands::status},
        {"symbols", &ControlCommands::symbols},
        {"alert-answer", &ControlCommands::alertAnswer},
        {"reveals", &ControlCommands::reveals},
        {"defaults", &ControlCommands::defaults},
        {"screens", &ControlCommands::screens},
        {"assertions", &ControlCommands::assertions},
        {"quit", &ControlCommands::quit},
        {"view", &ControlCommands::view},
        {"launch", &ControlCommands::launch},
        {"clock", &ControlCommands::clock},
        {"clock-advance", &ControlCommands::clockAdvance, Answer::offMainThread},
        {"clock-jump-wall", &ControlCommands::clockJumpWall},
    };
    return table;
}

// Built from the table on the first call, in the table's order, so a command added there appears
// here without further work.
const std::vector<std::string>& ControlCommands::commandNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const auto& command : commands()) {
            all.emplace_back(command.name);
        }
        return all;
    }();
    return names;
}

// The two optionals mean different things. An empty outer one says the words could not be read; a
// filled outer one around an empty inner one says "default", meaning the headset has no behaviour
// of its own. Callers must test the outer one before they use the inner.
std::optional<std::optional<SidecarWorld::Behaviour>>
ControlCommands::parseBehaviour(const std::string& text) {
    using Result = std::optional<std::optional<SidecarWorld::Behaviour>>;
    const auto words = ConnectBehaviourWords::parse(text);
    if (!words) {
        return std::nullopt;
    }
    switch (words->kind) {
    case ConnectBehaviourWords::Kind::succeed:
        return Result(SidecarWorld::Succeed{words->afterSeconds});
    case ConnectBehaviourWords::Kind::fail:
        return Result(SidecarWorld::Fail{words->errorText, words->afterSeconds});
    case ConnectBehaviourWords::Kind::never:
        return Result(SidecarWorld::NeverComplete{});
    case ConnectBehaviourWords::Kind::twice:
        return Result(SidecarWorld::CompleteTwice{});
    case ConnectBehaviourWords::Kind::worldDefault:
        break;
    }
    // The inner optional is built explicitly so that the outer one is filled. Returning
    // std::nullopt here would make "default" look like words that could not be read.
    return Result(std::optional<SidecarWorld::Behaviour>());
}

// Writes the words parseBehaviour() reads, and leaves out a delay of zero: a failure with the text
// "busy" after 2.5 seconds gives "fail:busy:2.5", and a success without delay gives just
// "succeed".
std::string
ControlCommands::behaviourText(const std::optional<SidecarWorld::Behaviour>& behaviour) {
    if (!behaviour) {
        return "default";
    }
    struct Printer {
        std::string operator()(const SidecarWorld::Succeed& b) const {
            return b.afterSeconds > 0 ? "succeed:" + secondsText(b.afterSeconds) : "succeed";
        }
        std::string operator()(const SidecarWorld::Fail& b) const {
            return "fail:" + b.errorText +
                   (b.afterSeconds > 0 ? ":" + secondsText(b.afterSeconds) : "");
        }
        std::string operator()(const SidecarWorld::NeverComplete&) const { return "never"; }
        std::string operator()(const SidecarWorld::CompleteTwice&) const { return "twice"; }
        // Set by tests only; no command sets these.
        std::string operator()(const SidecarWorld::CompleteSynchronously&) const {
            return "synchronous";
        }
        std::string operator()(const SidecarWorld::BlockCaller& b) const {
            return "block:" + secondsText(b.seconds);
        }
    };
    // The visitor needs an overload for each kind of behaviour, so a kind added to
    // SidecarWorld::Behaviour does not compile until it has a text here.
    return std::visit(Printer{}, *behaviour);
}

ControlCommands::Outcome ControlCommands::handle(const ControlProtocol::Request& request) {
    Outcome outcome;
    try {
        const auto table = commands();
        const auto command = std::find_if(table.begin(), table.end(), [&request](const Command& c) {
            return c.name == request.command;
        });
        if (command == table.end()) {
            fail(ControlProtocol::unknownCommand,
                 "The agent knows no command \"" + request.command + "\".");
        }
        // The handler gets the outcome together with the request, so it can leave work in
        // afterAnswer or answerBy while its return value becomes the result.
        json result = (this->*command->handler)(Call{request, outcome});
        // An offMainThread command has no result yet, so its empty return value must not be
        // encoded as an answer.
        if (command->answer != Answer::offMainThread) {
            outcome.answer = ControlProtocol::encodeResult(request.id, result);
        }
        // Comes after the encoding above on purpose: answerAfterAction() copies outcome.answer as
        // the early answer and would copy an empty one if it ran first.
        if (command->answer == Answer::afterAction) {
            answerAfterAction(outcome, request.id, result);
        }
    } catch (const CommandFailure& failure) {
        // Starts from a fresh outcome, so that anything the handler left there before it failed is
        // dropped; a refused command must not still carry out its action.
        outcome = {};
        outcome.answer = ControlProtocol::encodeError({request.id, failure.code, failure.message});
    } catch (const std::exception& error) {
        outcome = {};
        outcome.answer = ControlProtocol::encodeError(
            {request.id, ControlProtocol::internal,
             std::string("The request failed inside the agent: ") + error.what()});
    }
    return outcome;
}

// Everything that can be refused is checked before the device is added, so a refused request
// leaves the world as it was. Without an id a random UUID is made, and the answer tells the caller
// which.
json ControlCommands::headsetAdd(const Call& call) {
    const json& args = call.request.args;
    auto& world = world_.mac.sidecar();
    const std::string name = requireString(args, "name");
    const std::string model = optionalString(args, "model").value_or("RealityDevice14,1");
    const std::string id =
        canonicalIdentifier(optionalString(args, "id").value_or(freshIdentifier()));
    const bool relayOnly = optionalBool(args, "relayOnly", false);
    const bool connected = optionalBool(args, "connected", false);
    if (id.empty()) {
        fail(ControlProtocol::badRequest, "A headset's id cannot be empty.");
    }
    // Ids are compared in canonical form, so a UUID given in lower case still collides with the
    // same one in upper case. Only current headsets count, so the id of a removed headset can be
    // used again.
    for (const Key key : currentHeadsets(world)) {
        if (const auto device = world.device(key);
            device && identifierText(device->identifier) == id) {
            fail(ControlProtocol::badRequest,
                 "A headset with the id " + id + " is already in range.");
        }
    }
    // Derived from the model's prefix alone: the default "RealityDevice14,1" gives true, while a
    // model such as "iPad8,1" gives false.
    const bool isReality = model.starts_with("RealityDevice");
    const Key key = world.addDevice(SimSidecarDevice::make(id, name, model, isReality),
                                    relayOnly ? SidecarWorld::Visibility::relayOnly
                                              : SidecarWorld::Visibility::known);
    // A behaviour set earlier for this id is put back, so a headset that leaves and returns under
    // the same id behaves as before. The stored value may itself be empty, which stands for the
    // default.
    if (const auto behaviour = behaviours_.find(id); behaviour != behaviours_.end()) {
        world.setDeviceConnectBehaviour(key, behaviour->second);
    }
    if (connected) {
        world.setConnected(key, true);
    }
    return deviceJson(world, key);
}

json ControlCommands::headsetRemove(const Call& call) {
    auto& world = world_.mac.sidecar();
    const Key key = findHeadset(world, requireString(call.request.args, "device"));
    // The description is taken before the removal, because deviceJson() needs the device to be
    // there. The three flags are then corrected by hand to show the state after it. The entry in
    // behaviours_ is left for a later return of the same id.
    json removed = deviceJson(world, key);
    world.removeDevice(key);
    removed["inRange"] = false;
    removed["known"] = false;
    removed["connected"] = false;
    return removed;
}

json ControlCommands::headsetBehaviour(const Call& call) {
    const json& args = call.request.args;
    auto& world = world_.mac.sidecar();
    const Key key = findHeadset(world, requireString(args, "device"));
    const std::string words = requireString(args, "behaviour");
    const auto behaviour = parseBehaviour(words);
    if (!behaviour) {
        fail(ControlProtocol::badRequest,
             "\"" + words +
                 "\" is no behaviour; use succeed[:SECONDS], fail:TEXT[:SECONDS], never, twice "
                 "or default.");
    }
    // The inner optional is passed on as it is, so "default" clears the headset's own behaviour.
    // It is stored under the id as well, since a headset added again gets a new key and could not
    // be matched by the old one.
    world.setDeviceConnectBehaviour(key, *behaviour);
    if (const auto device = world.device(key)) {
        behaviours_[identifierText(device->identifier)] = *behaviour;
    }
    return deviceJson(world, key);
}

json ControlCommands::headsets(const Call&) {
    const auto& world = world_.mac.sidecar();
    json list = json::array();
    for (const Key key : currentHeadsets(world)) {
        if (json device = deviceJson(world, key); !device.is_null()) {
            list.push_back(std::move(device));
        }
    }
    return {{"headsets", std::move(list)}};
}

json ControlCommands::lockScreen(const Call&) {
    world_.mac.loginSession().lockScreen();
    return {{"locked", true}};
}

json ControlCommands::unlockScreen(const Call&) {
    world_.mac.loginSession().unlockScreen();
    return {{"locked", false}};
}

// The screens go to sleep before the Mac does; wakeMac() posts in the mirrored order, the Mac
// first and then its screens. Observers that depend on the sequence see it as listed here.
json ControlCommands::sleepMac(const Call&) {
    return {{"posted",
             postAll(world_.mac.workspaceCenter(), {platform::workspaceScreensDidSleepNotification,
                                                    platform::workspaceWillSleepNotification})}};
}

json ControlCommands::wakeMac(const Call&) {
    return {{"posted", postAll(world_.mac.workspaceCenter(),
                               {platform::workspaceDidWakeNotification,
                                platform::workspaceScreensDidWakeNotification})}};
}

json ControlCommands::sessionOut(const Call&) {
    return switchSession(false);
}

json ControlCommands::sessionIn(const Call&) {
    return switchSession(true);
}

// Observers that read the session dictionary when the notification arrives must find the new
// value, so the entry has to be set before postAll() runs.
json ControlCommands::switchSession(bool in) {
    // The session dictionary changes first, as it does when the switch happens.
    world_.mac.loginSession().setEntry(platform::LoginSession::onConsoleKey,
                                       platform::BooleanValue{in});
    return {{"onConsole", in},
            {"posted", postAll(world_.mac.workspaceCenter(),
                               {in ? platform::workspaceSessionDidBecomeActiveNotification
                                   : platform::workspaceSessionDidResignActiveNotification})}};
}

json ControlCommands::hotkey(const Call&) {
    constexpr std::uint32_t modifiers =
        platform::controlKey | platform::optionKey | platform::cmdKey;
    // The user presses the key marked V on their keyboard; where no key types a v, the V key of
    // the ANSI keyboard.
    const std::uint16_t keyCode = world_.mac.keyboardLayouts().keyCodeTyping(u"v").value_or(9);
    const bool delivered = world_.mac.carbonEvents().pressHotKey(keyCode, modifiers);
    // "keyCode" is the physical key that was pressed and varies with the keyboard layout, while
    // "keys" is fixed text. A false "delivered" is reported as a result, not as an error.
    return {{"delivered", delivered}, {"keyCode", keyCode}, {"keys", "control+option+command+V"}};
}

json ControlCommands::menu(const Call&) {
    const auto menu = openMenu(world_.mac.statusBar(), world_.mac.application().isLaunchHeld());
    json entries = json::array();
    const auto items = menu->items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        entries.push_back(entryJson(*items[i], i));
    }
    return {{"entries", std::move(entries)}};
}

// Only finds and checks the entry; the action is left in the outcome, and handle() wraps it
// through answerAfterAction(). The result returned here is the entry before the action and serves
// as the early answer.
json ControlCommands::click(const Call& call) {
    const json& args = call.request.args;
    const auto entry = args.find("entry");
    if (entry == args.end() ||
        !(entry->is_string() || entry->is_number_unsigned() || entry->is_number_integer())) {
        fail(ControlProtocol::badRequest,
             "The argument \"entry\" (a title or a number) is missing.");
    }
    const auto menu = openMenu(world_.mac.statusBar(), world_.mac.application().isLaunchHeld());
    const auto items = menu->items();
    std::optional<std::size_t> index;
    if (entry->is_string()) {
        const std::string& title = entry->get_ref<const std::string&>();
        // An exact title is tried over the whole menu before letter case is ignored, so with
        // entries "quit" and "Quit" each can still be picked. The first match wins, and separators
        // are passed over.
        for (std::size_t i = 0; i < items.size() && !index; ++i) {
            if (!items[i]->isSeparatorItem() && items[i]->title() == title) {
                index = i;
            }
        }
        // A person types "quit" for "Quit".
        for (std::size_t i = 0; i < items.size() && !index; ++i) {
            if (!items[i]->isSeparatorItem() &&
                lowerASCII(items[i]->title()) == lowerASCII(title)) {
                index = i;
            }
        }
        if (!index) {
            fail(ControlProtocol::notFound, "The menu has no entry \"" + title + "\".");
        }
    } else {
        const auto number = entry->get<std::int64_t>();
        // Numbers count from 1, so 3 picks items[2]. The test against 1 comes first: it keeps a
        // negative number from turning into a huge unsigned one in the second comparison, and it
        // keeps number - 1 from going below zero.
        if (number < 1 || static_cast<std::uint64_t>(number) > items.size()) {
            fail(ControlProtocol::notFound, "The menu has no entry " + std::to_string(number) +
                                                "; it has " + std::to_string(items.size()) + ".");
        }
        index = static_cast<std::size_t>(number - 1);
    }
    const auto& item = *items[*index];
    if (item.isSeparatorItem()) {
        fail(ControlProtocol::badRequest,
             "Entry " + std::to_string(*index + 1) + " is a separator.");
    }
    if (!item.isEnabled()) {
        fail(ControlProtocol::disabled, "The entry \"" + item.title() + "\" is disabled.");
    }
    // The captured pointer keeps this menu alive until the action runs, and the place is captured
    // instead of the item reference, which is only borrowed from the local list.
    call.outcome.afterAnswer = [menu, at = *index] { menu->performActionForItemAtIndex(at); };
    return entryJson(item, *index);
}

// Turns a finished outcome into one that performs the action first and then answers with the entry
// as it stands afterwards. Because an action may block in an alert or end the agent, the answer
// prepared beforehand is kept ready for those cases. reply can therefore be called more than once
// for a single request.
void ControlCommands::answerAfterAction(Outcome& outcome, const json& requestID,
                                        const json& before) {
    outcome.answerBy = [this, action = std::move(outcome.afterAnswer), early = outcome.answer,
                        requestID, before](const Reply& reply) {
        // This task runs only if the main loop turns while the action runs, as it does while a
        // modal alert waits; the answer cannot wait for the alert's own answer.
        dispatch::MainQueue::shared().async([reply, early] { reply(early); });
        auto& application = world_.mac.application();
        // If the action ends the agent, control may not come back to the reply at the end, so the
        // early answer goes out just before termination.
        application.setBeforeTerminate([reply, early] { reply(early); });
        action();
        // Taken away as soon as the action returns; otherwise a later termination would try to
        // answer this finished request again.
        application.setBeforeTerminate(nullptr);
        reply(ControlProtocol::encodeResult(requestID, entryNow(before)));
    };
    // A moved-from std::function has no specified content, so it is emptied explicitly; the action
    // now belongs to answerBy and must not run a second time.
    outcome.afterAnswer = nullptr;
}

// The entry at `before`'s place as the menu shows it now (the agent fills the menu afresh at each
// opening); `before` itself when the menu or that entry is gone.
json ControlCommands::entryNow(const json& before) const {
    const auto item = world_.mac.statusBar().firstItem();
    const auto menu = item ? item->click() : nullptr;
    // The index counts from 1, as entryJson() wrote it, so 0 can only mean that it is missing. The
    // entry is found again by its place and not by its title, because the action may have changed
    // the title.
    const auto index = before.value("index", std::size_t{0});
    if (!menu || index == 0) {
        return before;
    }
    const auto items = menu->items();
    if (index > items.size() || items[index - 1]->isSeparatorItem()) {
        return before;
    }
    return entryJson(*items[index - 1], index - 1);
}

json ControlCommands::status(const Call&) {
    return statusItem();
}

// Begins with every field at its empty value and fills in what exists, so each early return still
// gives a complete object. The alert is read first because it can show while there is no status
// item.
json ControlCommands::statusItem() const {
    // Every field, null where there is nothing yet: before launch there is no item at all.
    json result = {{"present", false},
                   {"hasButton", false},
                   {"symbol", nullptr},
                   {"accessibility", nullptr},
                   {"template", nullptr},
                   {"title", nullptr},
                   {"tooltip", nullptr},
                   {"imagePosition", nullptr},
                   {"alert", alertJson(world_.mac.alerts().showing())}};
    const auto item = world_.mac.statusBar().firstItem();
    if (!item) {
        return result;
    }
    result["present"] = true;
    const auto* button = item->simButton();
    if (!button) {
        return result;
    }
    result["hasButton"] = true;
    // Without an image, or with one that is no SimImage, the three image fields stay null. An
    // image without a description gives an empty "accessibility" instead, so the two cases can be
    // told apart.
    if (const auto image = std::dynamic_pointer_cast<SimImage>(button->image())) {
        result["symbol"] = image->symbolName();
        result["accessibility"] = image->accessibilityDescription().value_or("");
        result["template"] = image->isTemplate();
    }
    result["title"] = button->title();
    result["tooltip"] = button->toolTip();
    result["imagePosition"] = imagePositionName(button->imagePosition());
    return result;
}

json ControlCommands::symbols(const Call& call) {
    const json& args = call.request.args;
    const auto found = args.find("available");
    if (found == args.end() || !found->is_boolean()) {
        fail(ControlProtocol::badRequest, "The argument \"available\" (true or false) is missing.");
    }
    world_.mac.symbolImages().setAvailable(found->get<bool>());
    // Reads the setting back from the world instead of repeating the argument.
    return {{"available", world_.mac.symbolImages().isAvailable()}};
}

// Queues an answer and does not need an alert to be showing, so a script can prepare it before the
// click that opens the alert. "save" must bring a text; that is checked before anything is queued.
json ControlCommands::alertAnswer(const Call& call) {
    const json& args = call.request.args;
    const std::string button = requireString(args, "button");
    auto& alerts = world_.mac.alerts();
    if (button == "save") {
        alerts.enqueueAnswer(SimAlertAnswer::save(requireString(args, "text")));
    } else if (button == "cancel") {
        alerts.enqueueAnswer(SimAlertAnswer::cancel());
    } else {
        fail(ControlProtocol::badRequest,
             "The button is \"save\" or \"cancel\", not \"" + button + "\".");
    }
    // Read after the answer was queued, so "pending" includes it if no alert has taken it yet.
    return {{"pending", alerts.pendingAnswerCount()},
            {"alertShowing", alerts.showing().has_value()}};
}

json ControlCommands::reveals(const Call&) {
    json reveals = json::array();
    for (const auto& reveal : world_.mac.workspace().reveals()) {
        json files = json::array();
        for (const auto& file : reveal) {
            files.push_back(file.string());
        }
        reveals.push_back(std::move(files));
    }
    return {{"reveals", std::move(reveals)}};
}

json ControlCommands::defaults(const Call&) {
    using platform::BoundedFileRead;
    // What the agent's own defaults read at most.
    constexpr std::size_t limit = platform::PropertyListUserDefaults::maxFileSize;
    const auto& file = world_.userDefaultsFile;
    json result = {{"file", file.string()}, {"values", json::object()}, {"readable", true}};
    const auto read = BoundedFileRead::whole(file, limit);
    // A missing file is a normal state: the answer stays readable with no values. Any other
    // failure to read, and content that is no property list, gives "readable" false with a reason.
    if (read.failure == BoundedFileRead::Failure::missing) {
        // Nothing stored yet.
        return result;
    }
    std::optional<platform::PropertyListDictionary> dictionary;
    if (!read.failure) {
        dictionary = platform::parsePropertyListDictionary(read.bytes);
    }
    if (!dictionary) {
        result["readable"] = false;
        result["reason"] = read.failure ? BoundedFileRead::describe(read, file, limit)
                                        : file.string() + " is not a property list.";
        return result;
    }
    auto& values = result["values"];
    for (const auto& [key, value] : *dictionary) {
        std::visit(
            [&values, &key = key](const auto& scalar) {
                using T = std::decay_t<decltype(scalar)>;
                // A value of a kind that is not carried over keeps its key with null, so the
                // reader still sees that something is stored there.
                if constexpr (std::is_same_v<T, platform::PropertyListOther>) {
                    values[key] = nullptr;
                } else {
                    values[key] = scalar;
                }
            },
            value);
    }
    return result;
}

json ControlCommands::screens(const Call&) {
    json screens = json::array();
    for (const auto& screen : world_.mac.screens().simulatedScreens()) {
        screens.push_back({{"displayID", screen.displayID},
                           {"name", screen.localizedName},
                           {"width", screen.pixelsWide},
                           {"height", screen.pixelsHigh},
                           {"builtin", screen.isBuiltin}});
    }
    return {{"screens", std::move(screens)}};
}

json ControlCommands::assertions(const Call&) {
    json assertions = json::array();
    for (const auto& held : world_.mac.powerAssertions().heldAssertions()) {
        assertions.push_back({{"id", held.assertionID},
                              {"type", held.type},
                              {"level", held.level},
                              {"name", held.name}});
    }
    return {{"assertions", std::move(assertions)}};
}

// Only leaves the termination in afterAnswer; ending the agent inside the handler could cut the
// client off before it has its answer.
json ControlCommands::quit(const Call& call) {
    call.outcome.afterAnswer = [&application = world_.mac.application()] {
        application.terminate();
    };
    return {{"terminating", true}};
}

json ControlCommands::launch(const Call& call) {
    // Refused once the launch has happened, so a second launch command fails, and also while the
    // agent is ending, when a launch makes no sense.
    if (!world_.mac.application().isLaunchHeld() || world_.mac.application().isTerminating()) {
        fail(ControlProtocol::badRequest,
             "The agent is not waiting to launch (start it with HALCYRA_SIM_HOLD_LAUNCH=1).");
    }
    // After the answer: starting the agent may already show its status item and log.
    call.outcome.afterAnswer = [&application = world_.mac.application()] {
        application.finishLaunching();
    };
    return {{"launched", true}};
}

json ControlCommands::view(const Call& call) {
    const json& args = call.request.args;
    std::size_t lineCount = 10;
    // Anything but an unsigned number leaves the default of 10 instead of failing. Larger requests
    // are cut to 200, and 0 gives an empty log.
    if (const auto found = args.find("logLines");
        found != args.end() && found->is_number_unsigned()) {
        lineCount = std::min<std::size_t>(found->get<std::size_t>(), 200);
    }
    json menuLines = json::array();
    // Unlike menu, a missing item or menu is no error here: the list stays empty, so a client can
    // go on polling before the agent has launched. A menu without a separator is listed whole.
    if (auto item = world_.mac.statusBar().firstItem()) {
        if (auto menu = item->click()) {
            // The information lines above the first separator.
            for (const auto& entry : menu->items()) {
                if (entry->isSeparatorItem()) {
                    break;
                }
                menuLines.push_back(entry->title());
            }
        }
    }
    json log = json::array();
    if (!world_.logFile.empty()) {
        for (auto& line : lastLines(world_.logFile, lineCount)) {
            log.push_back(std::move(line));
        }
    }
    return {{"status", statusItem()}, {"menu", std::move(menuLines)}, {"log", std::move(log)}};
}

json ControlCommands::clock(const Call&) {
    return clockReading(world_.time.get());
}

// The number is checked before the kind of clock, so a wrong argument is reported as such even on
// real time. A negative number moves the wall clock back.
json ControlCommands::clockJumpWall(const Call& call) {
    const double seconds =
        requireSeconds(call.request.args, -SimulatedTime::maxWallJumpSeconds,
                       SimulatedTime::maxWallJumpSeconds, "within a hundred years either way");
    if (!world_.time) {
        fail(ControlProtocol::unavailable, realTimeOnly);
    }
    world_.time->jumpWall(seconds);
    return clockReading(world_.time.get());
}

json ControlCommands::clockAdvance(const Call& call) {
    const double seconds =
        requireSeconds(call.request.args, 0, maxAdvanceSeconds, "from 0 to 366 days");
    if (!world_.time) {
        fail(ControlProtocol::unavailable, realTimeOnly);
    }
    // Made on first use and then kept, so that several advances run one after another on the same
    // serial queue. answerBy takes a plain pointer to it, so it must be called while this object
    // still exists.
    if (!offMainThread_) {
        offMainThread_ = std::make_unique<dispatch::SerialQueue>(offMainThreadLabel);
    }
    // Off the main thread, which must run what comes due meanwhile; the task refers to nothing
    // of this object, which may be gone by the time it runs.
    call.outcome.answerBy = [queue = offMainThread_.get(), time = world_.time, id = call.request.id,
                             seconds](const Reply& reply) {
        queue->async([time, id, seconds, reply] {
            // A false return means the agent was still busy when the real-time limit ran out. The
            // clock is not put back then, so a client should read it again before it counts on any
            // position.
            if (!time->advance(seconds)) {
                reply(ControlProtocol::encodeError(
                    {id, ControlProtocol::timeout,
                     "The agent did not come to rest within " +
                         secondsText(time->restTimeoutSeconds()) +
                         " s of real time; its clock stands where it had got to (see clock)."}));
                return;
            }
            // Read only after the advance has ended, so the answer shows the time reached;
            // "advanced" repeats the span that was asked for.
            json result = clockReading(time.get());
            result["advanced"] = seconds;
            reply(ControlProtocol::encodeResult(id, result));
        });
    };
    // The answer is answerBy's to send.
    return nullptr;
}

} // namespace halcyra::sim
