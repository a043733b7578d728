#include "SimulatedMacControl/ControlCommandLine.h"

#include "SimulatedMacControl/ConnectBehaviourWords.h"
#include "SimulatedMacControl/ControlClient.h"
#include "SimulatedMacControl/ControlSocketPath.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace halcyra::sim {

using nlohmann::json;

namespace {

struct Invocation {
    std::string command; // as sent in "cmd"; "watch" is the client's own loop over "view"
    json args = json::object();
};

struct UsageError {
    std::string message;
};

bool isNumber(const std::string& text) {
    return !text.empty() && text.size() < 10 &&
           std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// A finite decimal number of seconds, the whole word.
std::optional<double> secondsValue(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// Splits the words after the command into positionals and --options (with or without value).
struct Words {
    std::vector<std::string> positionals;
    std::vector<std::pair<std::string, std::optional<std::string>>> options;
};

Words split(const std::vector<std::string>& words, const std::vector<std::string>& valued) {
    Words result;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            result.positionals.insert(result.positionals.end(),
                                      words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                      words.end());
            break;
        }
        if (word.size() > 2 && word.starts_with("--")) {
            if (std::find(valued.begin(), valued.end(), word) != valued.end()) {
                if (i + 1 >= words.size()) {
                    throw UsageError{word + " needs a value."};
                }
                result.options.emplace_back(word, words[++i]);
            } else {
                result.options.emplace_back(word, std::nullopt);
            }
            continue;
        }
        result.positionals.push_back(word);
    }
    return result;
}

void expectNoOptions(const Words& words, const std::string& command) {
    if (!words.options.empty()) {
        throw UsageError{command + " takes no option " + words.options.front().first + "."};
    }
}

void expectPositionals(const Words& words, const std::string& command, std::size_t count) {
    expectNoOptions(words, command);
    if (words.positionals.size() != count) {
        throw UsageError{command + (count == 0 ? " takes no arguments."
                                               : " takes " + std::to_string(count) +
                                                     (count == 1 ? " argument." : " arguments."))};
    }
}

Invocation parse(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        throw UsageError{"Name a command."};
    }
    const std::string& command = arguments.front();
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    static const std::vector<std::string> plain = {
        "headsets",   "lock",       "unlock", "sleep",  "wake",    "session-out",
        "session-in", "hotkey",     "menu",   "status", "reveals", "defaults",
        "screens",    "assertions", "quit",   "watch",  "launch"};
    if (std::find(plain.begin(), plain.end(), command) != plain.end()) {
        expectPositionals(split(rest, {}), command, 0);
        return {command == "watch" ? "watch" : command};
    }
    if (command == "headset") {
        if (rest.empty()) {
            throw UsageError{"headset takes add, remove or behaviour."};
        }
        const std::string& sub = rest.front();
        const std::vector<std::string> words(rest.begin() + 1, rest.end());
        if (sub == "add") {
            const Words parsed = split(words, {"--id", "--model"});
            if (parsed.positionals.size() != 1) {
                throw UsageError{"headset add takes one NAME (quote a name with spaces)."};
            }
            Invocation invocation{"headset-add", {{"name", parsed.positionals.front()}}};
            for (const auto& [option, value] : parsed.options) {
                if (option == "--id") {
                    invocation.args["id"] = *value;
                } else if (option == "--model") {
                    invocation.args["model"] = *value;
                } else if (option == "--relay-only") {
                    invocation.args["relayOnly"] = true;
                } else if (option == "--connected") {
                    invocation.args["connected"] = true;
                } else {
                    throw UsageError{"headset add knows no option " + option + "."};
                }
            }
            return invocation;
        }
        if (sub == "remove") {
            const Words parsed = split(words, {});
            expectPositionals(parsed, "headset remove", 1);
            return {"headset-remove", {{"device", parsed.positionals.front()}}};
        }
        if (sub == "behaviour" || sub == "behavior") {
            const Words parsed = split(words, {});
            expectPositionals(parsed, "headset behaviour", 2);
            const std::string& behaviour = parsed.positionals[1];
            if (!ConnectBehaviourWords::parse(behaviour)) {
                throw UsageError{"\"" + behaviour +
                                 "\" is no behaviour; use succeed[:SECONDS], "
                                 "fail:TEXT[:SECONDS], never, twice or default."};
            }
            return {"headset-behaviour",
                    {{"device", parsed.positionals[0]}, {"behaviour", behaviour}}};
        }
        throw UsageError{"headset takes add, remove or behaviour, not " + sub + "."};
    }
    if (command == "click") {
        const Words parsed = split(rest, {});
        expectNoOptions(parsed, command);
        if (parsed.positionals.empty()) {
            throw UsageError{"click takes an entry's TITLE or NUMBER."};
        }
        const std::string entry = joined(parsed.positionals);
        if (isNumber(entry)) {
            return {"click", {{"entry", std::stoll(entry)}}};
        }
        return {"click", {{"entry", entry}}};
    }
    if (command == "symbols") {
        const Words parsed = split(rest, {});
        expectPositionals(parsed, command, 1);
        const std::string& word = parsed.positionals.front();
        if (word != "on" && word != "off") {
            throw UsageError{"symbols takes on or off."};
        }
        return {"symbols", {{"available", word == "on"}}};
    }
    if (command == "clock") {
        const Words parsed = split(rest, {});
        expectNoOptions(parsed, command);
        if (parsed.positionals.empty()) {
            return {"clock"};
        }
        const std::string& sub = parsed.positionals.front();
        if ((sub != "advance" && sub != "jump-wall") || parsed.positionals.size() != 2) {
            throw UsageError{"clock takes nothing, advance SECONDS or jump-wall SECONDS."};
        }
        const auto seconds = secondsValue(parsed.positionals[1]);
        if (!seconds || (sub == "advance" && *seconds < 0)) {
            throw UsageError{"clock " + sub + " takes a number of seconds" +
                             (sub == "advance" ? ", 0 or more" : "") + ", not \"" +
                             parsed.positionals[1] + "\"."};
        }
        return {"clock-" + sub, {{"seconds", *seconds}}};
    }
    if (command == "alert-answer") {
        const Words parsed = split(rest, {});
        expectNoOptions(parsed, command);
        if (parsed.positionals.size() == 1 && parsed.positionals[0] == "cancel") {
            return {"alert-answer", {{"button", "cancel"}}};
        }
        if (parsed.positionals.size() >= 2 && parsed.positionals[0] == "save") {
            const std::vector<std::string> text(parsed.positionals.begin() + 1,
                                                parsed.positionals.end());
            return {"alert-answer", {{"button", "save"}, {"text", joined(text)}}};
        }
        throw UsageError{"alert-answer takes save TEXT or cancel (save \"\" saves an empty text)."};
    }
    throw UsageError{"Unknown command " + command + "."};
}

std::string quoted(const std::string& text) {
    return "\u201c" + text + "\u201d";
}

std::string str(const json& value, const char* key) {
    const auto found = value.find(key);
    return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool flag(const json& value, const char* key) {
    const auto found = value.find(key);
    return found != value.end() && found->is_boolean() && found->get<bool>();
}

void printHeadset(std::ostream& out, const json& headset) {
    std::vector<std::string> states;
    states.push_back(flag(headset, "inRange") ? "in range" : "out of range");
    if (flag(headset, "inRange") && !flag(headset, "known")) {
        states.push_back("relay only");
    }
    if (flag(headset, "connected")) {
        states.push_back("connected");
    }
    std::string stateText;
    for (const auto& state : states) {
        stateText += (stateText.empty() ? "" : ", ") + state;
    }
    out << str(headset, "id") << "  " << quoted(str(headset, "name")) << "  "
        << str(headset, "model") << "  " << stateText << "  connect: " << str(headset, "behaviour")
        << "\n";
}

void printMenu(std::ostream& out, const json& entries) {
    for (const auto& entry : entries) {
        const auto index = entry.value("index", 0);
        out << (index < 10 ? " " : "") << index << "  ";
        if (flag(entry, "separator")) {
            out << "────────\n";
            continue;
        }
        const std::string state = str(entry, "state");
        out << (state == "on" ? "\u2713 " : state == "mixed" ? "- " : "  ") << str(entry, "title");
        if (const std::string key = str(entry, "keyEquivalent"); !key.empty()) {
            out << "  \u2318" << key;
        }
        if (!flag(entry, "enabled")) {
            out << "  (disabled)";
        }
        out << "\n";
    }
}

void printStatus(std::ostream& out, const json& status) {
    if (!flag(status, "present")) {
        out << "No status item.\n";
    } else if (!flag(status, "hasButton")) {
        out << "The status item has no button.\n";
    } else {
        const auto symbol = status.find("symbol");
        out << "symbol:        "
            << (symbol != status.end() && symbol->is_string()
                    ? symbol->get<std::string>() + (flag(status, "template") ? " (template)" : "")
                    : std::string("none (no image)"))
            << "\n";
        out << "accessibility: "
            << (status["accessibility"].is_string()
                    ? quoted(status["accessibility"].get<std::string>())
                    : "none")
            << "\n";
        out << "title:         " << quoted(str(status, "title")) << "\n";
        out << "tooltip:       " << quoted(str(status, "tooltip")) << "\n";
        out << "image at:      " << str(status, "imagePosition") << "\n";
    }
    if (const auto alert = status.find("alert"); alert != status.end() && alert->is_object()) {
        out << "alert showing: " << quoted(str(*alert, "message")) << " - "
            << str(*alert, "informativeText") << "\n";
        out << "  buttons:";
        for (const auto& button : (*alert)["buttons"]) {
            out << " [" << (button.is_string() ? button.get<std::string>() : "") << "]";
        }
        out << "\n";
        if (flag(*alert, "hasTextField")) {
            out << "  field:   " << quoted(str(*alert, "fieldText")) << " (placeholder "
                << quoted(str(*alert, "placeholder")) << ")\n";
        }
        out << "  answer it with: halcyra-sim alert-answer save TEXT | cancel\n";
    }
}

std::string viewText(const json& view) {
    std::ostringstream out;
    out << "Halcyra on the simulated Mac (Ctrl-C ends the watch)\n\n";
    printStatus(out, view.value("status", json::object()));
    out << "\nmenu:\n";
    for (const auto& line : view.value("menu", json::array())) {
        out << "  " << (line.is_string() ? line.get<std::string>() : "") << "\n";
    }
    out << "\nlog:\n";
    for (const auto& line : view.value("log", json::array())) {
        out << "  " << (line.is_string() ? line.get<std::string>() : "") << "\n";
    }
    return out.str();
}

void printHuman(std::ostream& out, const std::string& command, const json& result) {
    if (command == "headset-add") {
        out << str(result, "id") << "\n";
    } else if (command == "headset-remove") {
        out << "Removed " << quoted(str(result, "name")) << " (" << str(result, "id") << ").\n";
    } else if (command == "headset-behaviour") {
        out << "Connects to " << quoted(str(result, "name")) << " now: " << str(result, "behaviour")
            << ".\n";
    } else if (command == "headsets") {
        const auto& list = result["headsets"];
        if (list.empty()) {
            out << "No headsets in range.\n";
        }
        for (const auto& headset : list) {
            printHeadset(out, headset);
        }
    } else if (command == "lock" || command == "unlock") {
        out << (flag(result, "locked") ? "Screen locked.\n" : "Screen unlocked.\n");
    } else if (command == "sleep") {
        out << "The Mac went to sleep.\n";
    } else if (command == "wake") {
        out << "The Mac woke up.\n";
    } else if (command == "session-out") {
        out << "The user session was switched away from.\n";
    } else if (command == "session-in") {
        out << "The user session is active again.\n";
    } else if (command == "hotkey") {
        out << "Pressed Control+Option+Command+V"
            << (flag(result, "delivered") ? ".\n" : "; no application has registered it.\n");
    } else if (command == "menu") {
        printMenu(out, result["entries"]);
    } else if (command == "click") {
        out << "Clicked " << quoted(str(result, "title")) << ".\n";
    } else if (command == "status") {
        printStatus(out, result);
    } else if (command == "symbols") {
        out << (flag(result, "available") ? "Symbol images are on.\n" : "Symbol images are off.\n");
    } else if (command == "alert-answer") {
        out << (flag(result, "alertShowing") ? "Answered the alert that is showing.\n"
                                             : "The answer waits for the next alert.\n");
    } else if (command == "reveals") {
        const auto& reveals = result["reveals"];
        if (reveals.empty()) {
            out << "Nothing was revealed.\n";
        }
        for (const auto& reveal : reveals) {
            std::string files;
            for (const auto& file : reveal) {
                files +=
                    (files.empty() ? "" : ", ") + (file.is_string() ? file.get<std::string>() : "");
            }
            out << files << "\n";
        }
    } else if (command == "defaults") {
        out << str(result, "file") << "\n";
        if (const auto readable = result.find("readable");
            readable != result.end() && readable->is_boolean() && !readable->get<bool>()) {
            out << "  (unreadable: " << str(result, "reason") << ")\n";
        }
        for (const auto& [key, value] : result["values"].items()) {
            out << "  " << key << " = " << value.dump() << "\n";
        }
    } else if (command == "screens") {
        for (const auto& screen : result["screens"]) {
            out << screen.value("displayID", 0) << "  " << quoted(str(screen, "name")) << "  "
                << screen.value("width", 0) << "x" << screen.value("height", 0)
                << (flag(screen, "builtin") ? "  built-in" : "") << "\n";
        }
    } else if (command == "assertions") {
        const auto& list = result["assertions"];
        if (list.empty()) {
            out << "No power assertions held.\n";
        }
        for (const auto& held : list) {
            out << held.value("id", 0) << "  " << str(held, "type") << "  level "
                << held.value("level", 0) << "  " << quoted(str(held, "name")) << "\n";
        }
    } else if (command == "quit") {
        out << "The agent has quit.\n";
    } else if (command == "launch") {
        out << "The agent finished launching.\n";
    } else if (command == "view") {
        out << viewText(result);
    } else if (command == "clock" || command == "clock-advance" || command == "clock-jump-wall") {
        if (command == "clock-advance") {
            out << "Advanced " << result.value("advanced", 0.0) << " s. ";
        }
        if (!flag(result, "manual")) {
            out << "The agent runs on real time: " << str(result, "wall") << ".\n";
        } else {
            out << "The manual clock reads " << str(result, "wall") << ", "
                << result.value("elapsed", 0.0) << " s after the agent started.\n";
        }
    }
}

int failWith(bool asJson, std::ostream& out, std::ostream& err, int status, const std::string& code,
             const std::string& message) {
    if (asJson) {
        out << json{{"error", {{"code", code}, {"message", message}}}}.dump() << "\n";
    }
    err << "halcyra-sim: " << message << "\n";
    if (status == ControlCommandLine::exitUsage) {
        err << ControlCommandLine::usage();
    }
    return status;
}

int watch(ControlClient& client, std::ostream& out, std::ostream& err) {
    std::string shown;
    for (;;) {
        std::string error;
        const auto answer = client.request("view", {{"logLines", 12}},
                                           ControlCommandLine::answerTimeoutSeconds, error);
        if (!answer || !answer->ok) {
            err << "halcyra-sim: The agent went away" << (answer ? ": " + answer->errorMessage : "")
                << ".\n";
            return ControlCommandLine::exitUnreachable;
        }
        const std::string text = viewText(answer->result);
        if (text != shown) {
            shown = text;
            // Home and clear, then the whole view: a redraw, not a scroll.
            out << "\x1b[H\x1b[2J" << text << std::flush;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

} // namespace

std::string ControlCommandLine::usage() {
    return R"(usage: halcyra-sim [--json] COMMAND [ARGUMENTS]
  headset add NAME [--id UUID] [--model MODEL] [--relay-only] [--connected]
  headset remove ID|NAME
  headset behaviour ID|NAME succeed[:SECONDS]|fail:TEXT[:SECONDS]|never|twice|default
  headsets
  lock | unlock | sleep | wake | session-out | session-in
  hotkey
  menu
  click TITLE|NUMBER
  status
  symbols on|off
  alert-answer save TEXT | alert-answer cancel
  reveals | defaults | screens | assertions
  quit
  watch
  launch
  clock | clock advance SECONDS | clock jump-wall SECONDS
The agent is found at $HALCYRA_SIM_SOCKET, else $XDG_RUNTIME_DIR/halcyra-sim.sock (a
relative XDG_RUNTIME_DIR is ignored), else /tmp/halcyra-sim-<uid>/control.sock. An agent started with HALCYRA_SIM_HOLD_LAUNCH=1 serves
the socket but starts only on launch, so the world can be set up for its start. One started
with HALCYRA_SIM_CLOCK=manual runs on a clock that moves only by clock advance (which runs
everything due meanwhile, in order, and answers once the agent is at rest) and jump-wall
(which moves only the wall clock, as a night asleep or the time being set).
Exit status: 0 done, 1 agent unreachable, 2 usage error, 3 the agent refused the request.
)";
}

int ControlCommandLine::run(const std::vector<std::string>& arguments,
                            const platform::Environment& environment, std::ostream& out,
                            std::ostream& err) {
    bool asJson = false;
    bool help = false;
    std::vector<std::string> words;
    for (const auto& argument : arguments) {
        if (argument == "--json") {
            asJson = true;
        } else if (argument == "--help" || argument == "-h") {
            help = true;
        } else {
            words.push_back(argument);
        }
    }
    if (help) {
        // With --json too, whatever is printed is one JSON value.
        if (asJson) {
            out << json{{"usage", usage()}}.dump() << "\n";
        } else {
            out << usage();
        }
        return exitSuccess;
    }
    Invocation invocation;
    try {
        invocation = parse(words);
    } catch (const UsageError& error) {
        return failWith(asJson, out, err, exitUsage, "usage", error.message);
    }
    const auto socketPath = ControlSocketPath::resolve(environment, ::getuid());
    ControlClient client;
    std::string error;
    if (!client.connect(socketPath, error)) {
        return failWith(asJson, out, err, exitUnreachable, "unreachable",
                        "Cannot reach the Halcyra agent at " + socketPath.string() + " (" + error +
                            "); is it running on the simulated Mac?");
    }
    const bool live = invocation.command == "watch" && !asJson;
    if (live) {
        return watch(client, out, err);
    }
    const std::string command = invocation.command == "watch" ? "view" : invocation.command;
    json args = invocation.args;
    if (command == "view") {
        args["logLines"] = 12;
    }
    const auto answer = client.request(command, args, answerTimeoutSeconds, error);
    if (!answer) {
        return failWith(asJson, out, err, exitUnreachable, "unreachable",
                        "The Halcyra agent at " + socketPath.string() + " did not answer (" +
                            error + ").");
    }
    if (!answer->ok) {
        return failWith(asJson, out, err, exitRefused, answer->errorCode, answer->errorMessage);
    }
    if (command == "quit" && !client.waitForClose(quitTimeoutSeconds)) {
        return failWith(asJson, out, err, exitUnreachable, "unreachable",
                        "The Halcyra agent said it would quit but was still there after " +
                            std::to_string(static_cast<int>(quitTimeoutSeconds)) + " seconds.");
    }
    if (asJson) {
        out << answer->result.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    } else {
        printHuman(out, command, answer->result);
    }
    return exitSuccess;
}

} // namespace halcyra::sim
