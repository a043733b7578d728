/*
 * Turns a typed command line into one request on the agent's control socket, and the answer into
 * text or JSON. `run` strips the global options, `parse` picks a parser from `typedCommands` to
 * build an Invocation, and the client sends it; `sentCommands` then decides how the answer is
 * printed and what happens around it. Parsers report mistakes by throwing UsageError, before any
 * connection is tried. The first table is keyed by the word typed, the second by the name sent. A
 * live `watch` leaves this path: it requests "view" in a loop and redraws what `watchLayout`
 * returns.
 */
#include "SimulatedMacControl/ControlCommandLine.h"

#include "SimulatedMacControl/ConnectBehaviourWords.h"
#include "SimulatedMacControl/ControlClient.h"
#include "SimulatedMacControl/ControlSocketPath.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <optional>
#include <sstream>
#include <sys/ioctl.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace halcyra::sim {

using nlohmann::json;

namespace {

struct Invocation {
    std::string command; // as sent in "cmd"; "watch" is the client's own loop over "view"
    // Starts as an empty object, not null, so a command without arguments still sends an object
    // and `run` can add keys to it.
    json args = json::object();
};

// Thrown by the parsers and caught in `run`, which prints the message and returns `exitUsage`. It
// must not leave `run`.
struct UsageError {
    std::string message;
};

// Digits only and at most nine of them, so the largest value is 999999999 and `stoll` or `stoul`
// on accepted text cannot overflow or throw. A sign, a space or a tenth digit makes the text
// something other than a number.
bool isNumber(const std::string& text) {
    return !text.empty() && text.size() < 10 &&
           std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// A finite decimal number of seconds, the whole word.
std::optional<double> secondsValue(const std::string& text) {
    // `strtod` skips leading white space by itself, so " 5" would pass the whole-word check below
    // if it were not refused here.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) {
        return std::nullopt;
    }
    char* end = nullptr;
    // `strtod` sets `errno` on a range error but does not clear it on success, so an old ERANGE
    // would otherwise refuse a good number.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // Three separate refusals: "5s" stops before the end of the word, "1e999" is out of range, and
    // "inf" or "nan" parse well but are not finite.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Puts single spaces between the words, so `click Open Settings` and `click "Open Settings"` mean
// the same entry.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// Splits the words after the command into positionals and --options: `valued` take a value
// (`--id X` or `--id=X`), `flags` none; any other --word is an unknown option. After `--` every
// word is a positional, so a text may begin with a dash.
struct Words {
    std::vector<std::string> positionals;
    // In the order typed, repeats included. The value is absent for a flag and present for a
    // valued option, so parsers may dereference it for the latter without a check.
    std::vector<std::pair<std::string, std::optional<std::string>>> options;
};

Words split(const std::vector<std::string>& words, const std::string& command,
            const std::vector<std::string>& valued = {},
            const std::vector<std::string>& flags = {}) {
    const auto among = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    Words result;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            result.positionals.insert(result.positionals.end(),
                                      words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                      words.end());
            break;
        }
        // A single dash does not make an option here, so in `clock jump-wall -30` the "-30"
        // arrives as a positional.
        if (word.size() > 2 && word.starts_with("--")) {
            const auto equals = word.find('=');
            // Splits at the first equals sign: `--id=a=b` is the option `--id` with the value
            // "a=b". Without a sign, `substr` takes the whole word as the name.
            const std::string name = word.substr(0, equals);
            if (among(valued, name)) {
                if (equals != std::string::npos) {
                    result.options.emplace_back(name, word.substr(equals + 1));
                } else if (i + 1 < words.size()) {
                    // The next word is consumed whatever it looks like, so `--id --model` gives
                    // the ID "--model". The increment keeps the loop from reading that word a
                    // second time.
                    result.options.emplace_back(name, words[++i]);
                } else {
                    // NOLINTNEXTLINE(performance-inefficient-string-concatenation): error path only
                    throw UsageError{command + ": " + name + " needs a value."};
                }
            } else if (among(flags, name)) {
                if (equals != std::string::npos) {
                    // NOLINTNEXTLINE(performance-inefficient-string-concatenation): error path only
                    throw UsageError{command + ": " + name + " takes no value."};
                }
                result.options.emplace_back(name, std::nullopt);
            } else {
                // NOLINTNEXTLINE(performance-inefficient-string-concatenation): error path only
                throw UsageError{command + ": unknown option " + name + "."};
            }
            continue;
        }
        result.positionals.push_back(word);
    }
    return result;
}

// Counts positionals alone, as `split` has already refused unknown options. The messages read
// "lock takes no arguments." or "symbols takes 1 argument."
void expectPositionals(const Words& words, const std::string& command, std::size_t count) {
    if (words.positionals.size() != count) {
        throw UsageError{command + (count == 0 ? " takes no arguments."
                                               : " takes " + std::to_string(count) +
                                                     (count == 1 ? " argument." : " arguments."))};
    }
}

// A command that takes no arguments is sent by its own name.
Invocation parseNoArguments(const std::string& command, const std::vector<std::string>& rest) {
    expectPositionals(split(rest, command), command, 0);
    return {command};
}

// Picks the request from the second word, so one typed command sends three different ones. The
// first parameter goes unnamed because messages use the longer names, such as "headset add", and
// it is there to match the table's function type.
Invocation parseHeadset(const std::string&, const std::vector<std::string>& rest) {
    if (rest.empty()) {
        throw UsageError{"headset takes add, remove or behaviour."};
    }
    const std::string& sub = rest.front();
    const std::vector<std::string> words(rest.begin() + 1, rest.end());
    if (sub == "add") {
        const Words parsed =
            split(words, "headset add", {"--id", "--model"}, {"--relay-only", "--connected"});
        if (parsed.positionals.size() != 1) {
            throw UsageError{"headset add takes one NAME (quote a name with spaces)."};
        }
        // A braced list of pairs that begin with a string becomes a JSON object, here {"name":
        // NAME}. The options below add keys to it, and those not typed are left out of the
        // request.
        Invocation invocation{"headset-add", {{"name", parsed.positionals.front()}}};
        // Options are applied in the order typed, so with `--id A --id B` the later B wins.
        for (const auto& [option, value] : parsed.options) {
            if (option == "--id") {
                invocation.args["id"] = *value;
            } else if (option == "--model") {
                invocation.args["model"] = *value;
            } else if (option == "--relay-only") {
                invocation.args["relayOnly"] = true;
            } else {
                // `split` lets through just the four options named in its call, so what is left
                // here is `--connected`. A fifth option needs its own branch before this one.
                invocation.args["connected"] = true;
            }
        }
        return invocation;
    }
    if (sub == "remove") {
        const Words parsed = split(words, "headset remove");
        expectPositionals(parsed, "headset remove", 1);
        return {"headset-remove", {{"device", parsed.positionals.front()}}};
    }
    if (sub == "behaviour" || sub == "behavior") {
        const Words parsed = split(words, "headset behaviour");
        expectPositionals(parsed, "headset behaviour", 2);
        const std::string& behaviour = parsed.positionals[1];
        // The parsed value is used as a check and then dropped; the request carries the text as
        // typed.
        if (!ConnectBehaviourWords::parse(behaviour)) {
            throw UsageError{"\"" + behaviour +
                             "\" is no behaviour; use succeed[:SECONDS], "
                             "fail:TEXT[:SECONDS], never, twice or default."};
        }
        return {"headset-behaviour", {{"device", parsed.positionals[0]}, {"behaviour", behaviour}}};
    }
    throw UsageError{"headset takes add, remove or behaviour, not " + sub + "."};
}

Invocation parseClick(const std::string& command, const std::vector<std::string>& rest) {
    const Words parsed = split(rest, command);
    if (parsed.positionals.empty()) {
        throw UsageError{"click takes an entry's TITLE or NUMBER."};
    }
    const std::string entry = joined(parsed.positionals);
    // A number is sent as a JSON integer and anything else as a string, so the type tells the
    // agent which was meant. `click 12` therefore sends entry number 12, even if some entry has
    // the title "12".
    if (isNumber(entry)) {
        return {"click", {{"entry", std::stoll(entry)}}};
    }
    return {"click", {{"entry", entry}}};
}

Invocation parseSymbols(const std::string& command, const std::vector<std::string>& rest) {
    const Words parsed = split(rest, command);
    expectPositionals(parsed, command, 1);
    const std::string& word = parsed.positionals.front();
    // Checked here because the comparison below would turn any other word, such as "yes", into
    // false without a message.
    if (word != "on" && word != "off") {
        throw UsageError{"symbols takes on or off."};
    }
    return {"symbols", {{"available", word == "on"}}};
}

Invocation parseClock(const std::string& command, const std::vector<std::string>& rest) {
    const Words parsed = split(rest, command);
    if (parsed.positionals.empty()) {
        return {"clock"};
    }
    const std::string& sub = parsed.positionals.front();
    // `clock advance` without seconds and `clock advance 5 6` both end here, as the size must be
    // exactly two.
    if ((sub != "advance" && sub != "jump-wall") || parsed.positionals.size() != 2) {
        throw UsageError{"clock takes nothing, advance SECONDS or jump-wall SECONDS."};
    }
    const auto seconds = secondsValue(parsed.positionals[1]);
    // `advance` refuses a negative number, while `jump-wall` takes one, which moves the wall clock
    // back.
    if (!seconds || (sub == "advance" && *seconds < 0)) {
        throw UsageError{"clock " + sub + " takes a number of seconds" +
                         (sub == "advance" ? ", 0 or more" : "") + ", not \"" +
                         parsed.positionals[1] + "\"."};
    }
    // The typed word becomes part of the command's name: `clock advance 90` sends "clock-advance"
    // with {"seconds": 90.0}. The two names must match rows in `sentCommands`.
    return {"clock-" + sub, {{"seconds", *seconds}}};
}

Invocation parseAlertAnswer(const std::string& command, const std::vector<std::string>& rest) {
    const Words parsed = split(rest, command);
    // The size must be one, so `alert-answer cancel now` is a usage error, while `alert-answer
    // save cancel` saves the text "cancel".
    if (parsed.positionals.size() == 1 && parsed.positionals[0] == "cancel") {
        return {"alert-answer", {{"button", "cancel"}}};
    }
    // Needs a word after `save`, though it may be empty: `save ""` has two positionals and sends
    // an empty text, but `save` alone is refused.
    if (parsed.positionals.size() >= 2 && parsed.positionals[0] == "save") {
        const std::vector<std::string> text(parsed.positionals.begin() + 1,
                                            parsed.positionals.end());
        return {"alert-answer", {{"button", "save"}, {"text", joined(text)}}};
    }
    throw UsageError{"alert-answer takes save TEXT or cancel (save \"\" saves an empty text)."};
}

// Every command a person types, and what it sends. "watch" is the tool's own loop over "view".
struct TypedCommand {
    std::string_view word;
    // Gets the typed word and the words after it, and throws UsageError if they do not fit.
    Invocation (*parse)(const std::string& command, const std::vector<std::string>& rest);
};
// A new command needs a row here and, under the name it sends, one in `sentCommands`; without the
// second it succeeds but prints nothing for a person. `parseNoArguments` sends the typed word
// unchanged, so for those rows both names are the same.
constexpr TypedCommand typedCommands[] = {
    {"headset", parseHeadset},
    {"headsets", parseNoArguments},
    {"lock", parseNoArguments},
    {"unlock", parseNoArguments},
    {"sleep", parseNoArguments},
    {"wake", parseNoArguments},
    {"session-out", parseNoArguments},
    {"session-in", parseNoArguments},
    {"hotkey", parseNoArguments},
    {"menu", parseNoArguments},
    {"click", parseClick},
    {"status", parseNoArguments},
    {"symbols", parseSymbols},
    {"alert-answer", parseAlertAnswer},
    {"reveals", parseNoArguments},
    {"defaults", parseNoArguments},
    {"screens", parseNoArguments},
    {"assertions", parseNoArguments},
    {"quit", parseNoArguments},
    {"watch", parseNoArguments},
    {"launch", parseNoArguments},
    {"clock", parseClock},
};

// Takes its argument by value because it may drop the first word. `run` leaves `--` in the list,
// so it can still be the first word here, or come later, where `split` handles it.
Invocation parse(std::vector<std::string> arguments) {
    // `halcyra-sim -- COMMAND ...`: the command itself may follow the end of the options.
    if (!arguments.empty() && arguments.front() == "--") {
        arguments.erase(arguments.begin());
    } else if (!arguments.empty() && arguments.front().size() > 1 &&
               arguments.front().starts_with("-")) {
        throw UsageError{"Unknown option " + arguments.front() + "."};
    }
    if (arguments.empty()) {
        throw UsageError{"Name a command."};
    }
    const std::string& command = arguments.front();
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    // Matches whole words and is case-sensitive; a shortened command is unknown.
    for (const auto& typed : typedCommands) {
        if (typed.word == command) {
            return typed.parse(command, rest);
        }
    }
    throw UsageError{"Unknown command " + command + "."};
}

std::string quoted(const std::string& text) {
    return "\u201c" + text + "\u201d";
}

// Absent, null and non-string values all give an empty text. `find` gives `end()` on a value that
// is not an object, so the caller need not check the shape first.
std::string str(const json& value, const char* key) {
    const auto found = value.find(key);
    return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// True just for a JSON true: a missing key, the number 1 and the text "true" all count as false.
bool flag(const json& value, const char* key) {
    const auto found = value.find(key);
    return found != value.end() && found->is_boolean() && found->get<bool>();
}

// An answer of another shape (an agent of another version) prints as if it held nothing there;
// reading it never throws.
template <typename Number> Number number(const json& value, const char* key, Number fallback) {
    // For a key that holds the wrong type, the fallback is returned as it is for a missing key.
    // The fallback's type selects Number, so 0 reads an int and 0.0 a double.
    const auto found = value.find(key);
    if (found == value.end() || !found->is_number()) {
        return fallback;
    }
    if constexpr (std::is_integral_v<Number>) {
        // A floating value beyond the type's range has no defined conversion to it.
        const double given = found->get<double>();
        // Written as a negated "in range" so that NaN, which fails both comparisons, also gets the
        // fallback. For an int, 1e12 is refused here, while 3.7 passes and is cut to 3.
        if (found->is_number_float() && !(given >= std::numeric_limits<Number>::min() &&
                                          given <= std::numeric_limits<Number>::max())) {
            return fallback;
        }
    }
    return found->get<Number>();
}

// Returns a reference into `value`, which must outlive its use, or to a static null when the key
// is missing. Null suits the callers: lookups in it find nothing and iterating over it does
// nothing.
const json& member(const json& value, const char* key) {
    static const json none;
    const auto found = value.find(key);
    return found != value.end() ? *found : none;
}

// Like `member`, but anything that is not an array also becomes the static empty one, so callers
// can loop and ask for the size without a check.
const json& list(const json& value, const char* key) {
    static const json none = json::array();
    const auto found = value.find(key);
    return found != value.end() && found->is_array() ? *found : none;
}

void printHeadset(std::ostream& out, const json& headset) {
    std::vector<std::string> states;
    states.push_back(flag(headset, "inRange") ? "in range" : "out of range");
    // "relay only" needs a headset in range that is not known; one out of range is not called
    // that. A headset in range, unknown and connected reads "in range, relay only, connected".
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
        const auto index = number(entry, "index", 0);
        // Pads one-digit numbers so that titles line up for up to 99 entries. Separators print
        // their number too, so the numbering shown has no gaps.
        out << (index < 10 ? " " : "") << index << "  ";
        if (flag(entry, "separator")) {
            out << "────────\n";
            continue;
        }
        const std::string state = str(entry, "state");
        // The three results are each two columns wide, which keeps the titles aligned. A state
        // other than "on" or "mixed" is shown as off.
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

// Has three cases: no item, an item without a button, and a full one. The alert is printed after
// any of them, since it does not depend on the item. `watchLayout` uses this too, so the text must
// stay plain lines ending in a line feed.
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
        // Tells a missing label from an empty one: "none" when it is not a string, and an empty
        // pair of quotation marks when it is "".
        out << "accessibility: "
            << (member(status, "accessibility").is_string() ? quoted(str(status, "accessibility"))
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
        for (const auto& button : list(*alert, "buttons")) {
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

// One line of text as it fits in `columns` terminal columns, each character taken as one column
// wide (true of what the agent shows; a wide character such as an ideograph takes two, and a
// line of them may still wrap). It is never cut inside a UTF-8 sequence; one cut short ends in
// "\u2026". Control characters, C1 ones included, become spaces, so no line can move the cursor,
// and a byte that starts no character becomes U+FFFD.
std::string fitted(const std::string& line, std::size_t columns) {
    // With 0 columns, `columns - 1` below would wrap round to a huge count and the copy loop would
    // run past the end.
    if (columns == 0) {
        return {};
    }
    // One element for each column to be drawn, so that cutting counts characters instead of bytes.
    std::vector<std::string> characters;
    for (std::size_t at = 0; at < line.size();) {
        const auto lead = static_cast<unsigned char>(line[at]);
        // The length follows from the lead byte. The value 0 marks bytes that can't start a
        // character: continuation bytes 0x80 to 0xBF, 0xC0 and 0xC1, and 0xF5 upwards.
        const std::size_t length = lead < 0x80                    ? 1
                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 0;
        bool whole = length > 0 && at + length <= line.size();
        // The remaining bytes must have the form 10xxxxxx. The length test above comes first, so a
        // sequence broken off at the end of the line is not read past it.
        for (std::size_t i = 1; whole && i < length; ++i) {
            whole = (static_cast<unsigned char>(line[at + i]) & 0xC0) == 0x80;
        }
        if (!whole) {
            characters.emplace_back("\uFFFD");
            // Skips one byte, not the length the lead byte promised, so the bytes after it get
            // their own chance: 0xE2 followed by "A" becomes U+FFFD and then "A".
            ++at;
            continue;
        }
        // U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F. Reading the second byte
        // is in bounds because the sequence was found whole.
        const bool c1 = lead == 0xC2 && static_cast<unsigned char>(line[at + 1]) < 0xA0;
        characters.push_back(lead < 0x20 || lead == 0x7F || c1 ? std::string(" ")
                                                               : line.substr(at, length));
        at += length;
    }
    const bool cut = characters.size() > columns;
    // Leaves one column for the ellipsis. In 4 columns "abcdef" keeps 3 characters and becomes
    // "abc…", while "abcd" fits and stays as it is.
    const std::size_t kept = cut ? columns - 1 : characters.size();
    std::string result;
    for (std::size_t i = 0; i < kept; ++i) {
        result += characters[i];
    }
    return cut ? result + "\u2026" : result;
}

std::string lineText(const json& line) {
    return line.is_string() ? line.get<std::string>() : std::string();
}

// What a click changed in its entry, from the menu listed just before it (null when that
// failed): "Clicked “Auto-Connect”: on -> off."
std::string clickText(const json& menuBefore, const json& after) {
    // Stays null unless an entry matches, which the `is_object` checks below take as "nothing to
    // compare with".
    json before;
    for (const auto& entry : menuBefore.is_array() ? menuBefore : json::array()) {
        // The two fallbacks differ on purpose of the comparison: with the same one, an entry
        // without an index would match an answer without an index.
        if (number(entry, "index", -1) == number(after, "index", -2)) {
            before = entry;
        }
    }
    // Prefers the title from before the click, as that is what was clicked. If "Connect" turns
    // into "Disconnect", the result is: Clicked “Connect”: now “Disconnect”.
    std::string text = "Clicked " + quoted(str(before.is_object() ? before : after, "title"));
    if (!before.is_object()) {
        return text + ".";
    }
    std::vector<std::string> changes;
    if (str(before, "state") != str(after, "state")) {
        changes.push_back(str(before, "state") + " -> " + str(after, "state"));
    }
    if (flag(before, "enabled") != flag(after, "enabled")) {
        changes.emplace_back(flag(after, "enabled") ? "disabled -> enabled"
                                                    : "enabled -> disabled");
    }
    if (str(before, "title") != str(after, "title")) {
        changes.push_back("now " + quoted(str(after, "title")));
    }
    // The first change follows a colon and later ones a comma, as in "on -> off, enabled ->
    // disabled". With no change the sentence simply ends after the title.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        text += (i == 0 ? ": " : ", ") + changes[i];
    }
    return text + ".";
}

void printHeadsets(std::ostream& out, const json& result, const json&) {
    const auto& headsets = list(result, "headsets");
    if (headsets.empty()) {
        out << "No headsets in range.\n";
    }
    for (const auto& headset : headsets) {
        printHeadset(out, headset);
    }
}

void printLocked(std::ostream& out, const json& result, const json&) {
    out << (flag(result, "locked") ? "Screen locked.\n" : "Screen unlocked.\n");
}

void printReveals(std::ostream& out, const json& result, const json&) {
    const auto& reveals = list(result, "reveals");
    if (reveals.empty()) {
        out << "Nothing was revealed.\n";
    }
    for (const auto& reveal : reveals) {
        std::string files;
        // A reveal is itself a list of files, printed as one line with commas between them, so the
        // number of lines is the number of reveals.
        for (const auto& file : reveal) {
            files +=
                (files.empty() ? "" : ", ") + (file.is_string() ? file.get<std::string>() : "");
        }
        out << files << "\n";
    }
}

void printDefaults(std::ostream& out, const json& result, const json&) {
    out << str(result, "file") << "\n";
    // Does not use `flag`, which would report an answer without "readable" as unreadable. The note
    // appears just for an explicit false.
    if (const auto readable = result.find("readable");
        readable != result.end() && readable->is_boolean() && !readable->get<bool>()) {
        out << "  (unreadable: " << str(result, "reason") << ")\n";
    }
    // Values are printed as JSON, so the text "1" keeps its quotes and can be told from the number
    // 1. If "values" is missing, the loop has nothing to go through.
    for (const auto& [key, value] : member(result, "values").items()) {
        out << "  " << key << " = " << value.dump() << "\n";
    }
}

void printScreens(std::ostream& out, const json& result, const json&) {
    for (const auto& screen : list(result, "screens")) {
        out << number(screen, "displayID", 0) << "  " << quoted(str(screen, "name")) << "  "
            << number(screen, "width", 0) << "x" << number(screen, "height", 0)
            << (flag(screen, "builtin") ? "  built-in" : "") << "\n";
    }
}

void printAssertions(std::ostream& out, const json& result, const json&) {
    const auto& assertions = list(result, "assertions");
    if (assertions.empty()) {
        out << "No power assertions held.\n";
    }
    for (const auto& held : assertions) {
        out << number(held, "id", 0) << "  " << str(held, "type") << "  level "
            << number(held, "level", 0) << "  " << quoted(str(held, "name")) << "\n";
    }
}

// Also prints the answer to a wall clock jump, and the second half of the answer to an advance. An
// answer without "manual" reads as real time.
void printClock(std::ostream& out, const json& result, const json&) {
    if (!flag(result, "manual")) {
        out << "The agent runs on real time: " << str(result, "wall") << ".\n";
    } else {
        out << "The manual clock reads " << str(result, "wall") << ", "
            << number(result, "elapsed", 0.0) << " s after the agent started.\n";
    }
}

void printClockAdvanced(std::ostream& out, const json& result, const json& menuBefore) {
    out << "Advanced " << number(result, "advanced", 0.0) << " s. ";
    printClock(out, result, menuBefore);
}

// What the tool does around each command it sends: how it shows the answer to a person, and what
// it asks or waits for besides.
struct SentCommand {
    std::string_view command; // as sent in "cmd"
    // `menuBefore`: the menu's entries as listed just before, for a command that lists them.
    void (*print)(std::ostream& out, const json& result, const json& menuBefore);
    bool listsMenuBefore = false; // to say what a click changed
    bool endsAgent = false;       // waits for the agent to close the connection as it ends
};
// Keyed by the name sent, so the typed `clock advance` is found as "clock-advance". The lambdas
// capture nothing, which lets them convert to plain function pointers in a constant table.
constexpr SentCommand sentCommands[] = {
    {"headset-add",
     [](std::ostream& out, const json& result, const json&) { out << str(result, "id") << "\n"; }},
    {"headset-remove",
     [](std::ostream& out, const json& result, const json&) {
         out << "Removed " << quoted(str(result, "name")) << " (" << str(result, "id") << ").\n";
     }},
    {"headset-behaviour",
     [](std::ostream& out, const json& result, const json&) {
         out << "Connects to " << quoted(str(result, "name"))
             << " now: " << str(result, "behaviour") << ".\n";
     }},
    {"headsets", printHeadsets},
    {"lock", printLocked},
    {"unlock", printLocked},
    {"sleep",
     [](std::ostream& out, const json&, const json&) { out << "The Mac went to sleep.\n"; }},
    {"wake", [](std::ostream& out, const json&, const json&) { out << "The Mac woke up.\n"; }},
    {"session-out", [](std::ostream& out, const json&,
                       const json&) { out << "The user session was switched away from.\n"; }},
    {"session-in", [](std::ostream& out, const json&,
                      const json&) { out << "The user session is active again.\n"; }},
    {"hotkey",
     [](std::ostream& out, const json& result, const json&) {
         out << "Pressed Control+Option+Command+V"
             << (flag(result, "delivered") ? ".\n" : "; no application has registered it.\n");
     }},
    {"menu", [](std::ostream& out, const json& result,
                const json&) { printMenu(out, list(result, "entries")); }},
    {.command = "click",
     .print = [](std::ostream& out, const json& result,
                 const json& menuBefore) { out << clickText(menuBefore, result) << "\n"; },
     .listsMenuBefore = true},
    {"status",
     [](std::ostream& out, const json& result, const json&) { printStatus(out, result); }},
    {"symbols",
     [](std::ostream& out, const json& result, const json&) {
         out << (flag(result, "available") ? "Symbol images are on.\n"
                                           : "Symbol images are off.\n");
     }},
    {"alert-answer",
     [](std::ostream& out, const json& result, const json&) {
         out << (flag(result, "alertShowing") ? "Answered the alert that is showing.\n"
                                              : "The answer waits for the next alert.\n");
     }},
    {"reveals", printReveals},
    {"defaults", printDefaults},
    {"screens", printScreens},
    {"assertions", printAssertions},
    {.command = "quit",
     .print = [](std::ostream& out, const json&, const json&) { out << "The agent has quit.\n"; },
     .endsAgent = true},
    {"launch",
     [](std::ostream& out, const json&, const json&) { out << "The agent finished launching.\n"; }},
    {"clock", printClock},
    {"clock-advance", printClockAdvanced},
    {"clock-jump-wall", printClock},
};

// Nothing for a command the tool only sends for --json (watch's "view").
const SentCommand* sentCommand(const std::string& command) {
    for (const auto& sent : sentCommands) {
        if (sent.command == command) {
            // Points into the static table, so it stays valid for the whole run.
            return &sent;
        }
    }
    return nullptr;
}

int failWith(bool asJson, std::ostream& out, std::ostream& err, int status, const std::string& code,
             const std::string& message) {
    // With --json the error object goes to `out` and the sentence still goes to `err`, so a script
    // can parse the one without the other in it. The status is returned unchanged for the caller
    // to pass on.
    if (asJson) {
        out << json{{"error", {{"code", code}, {"message", message}}}}.dump() << "\n";
    }
    // One line for a wrong command line too: what is wrong, and where the whole usage is.
    err << "halcyra-sim: " << message
        << (status == ControlCommandLine::exitUsage ? " See halcyra-sim --help." : "") << "\n";
    return status;
}

// This type is what a signal handler may write while the program runs, and `volatile` makes the
// loop in `watch` read it afresh.
volatile std::sig_atomic_t terminalResized = 0;

void noteResize(int) {
    terminalResized = 1;
}

// $COLUMNS and $LINES when the terminal cannot say, else 80x24.
ControlCommandLine::ScreenSize screenSize(const ControlCommandLine::ScreenSizeSource& terminal,
                                          const platform::Environment& environment) {
    // The source may be unset, or may give nothing when output is not a terminal; both lead to the
    // environment.
    if (terminal) {
        if (const auto size = terminal()) {
            return *size;
        }
    }
    const auto number = [&environment](const char* name, std::size_t fallback) {
        const auto text = environment.value(name).value_or("");
        // `isNumber` comes first and limits the length, so `stoul` cannot throw. Zero, an empty
        // variable and text such as "wide" all give the fallback.
        return isNumber(text) && std::stoul(text) > 0 ? std::stoul(text) : fallback;
    };
    return {number("COLUMNS", 80), number("LINES", 24)};
}

// Runs until a request fails or is refused, so its one return value is `exitUnreachable`; the user
// normally ends it with Ctrl-C. The client must already be connected.
int watch(ControlClient& client, const platform::Environment& environment,
          const ControlCommandLine::ScreenSizeSource& terminal, std::ostream& out,
          std::ostream& err) {
    if (terminal) {
        // Only the flag is set in the handler; the loop below reads the new size.
        struct sigaction action {};
        // A resize during a request can interrupt the client's `poll`. ControlClient repeats
        // interrupted calls against the same deadline, so the request goes on.
        action.sa_handler = noteResize;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGWINCH, &action, nullptr);
    }
    std::string shown;
    auto size = screenSize(terminal, environment);
    for (;;) {
        if (terminalResized != 0) {
            // Cleared before the size is read: a resize arriving in between sets the flag again
            // and is picked up on the next round. The other order could lose it.
            terminalResized = 0;
            size = screenSize(terminal, environment);
            // Forces a redraw even if the new layout gives the same text, since the terminal may
            // have rearranged what was on it.
            shown.clear();
        }
        std::string error;
        // Asks for as many log lines as there are rows, which is more than can fit below the
        // status and the menu, so the layout does not run short while the log has more.
        const auto answer = client.request("view", {{"logLines", size.rows}},
                                           ControlCommandLine::answerTimeoutSeconds, error);
        if (!answer || !answer->ok) {
            // Covers two cases: no answer at all, which ends the sentence there, and a refusal,
            // whose message is added. Both return the same status.
            err << "halcyra-sim: The agent went away" << (answer ? ": " + answer->errorMessage : "")
                << ".\n";
            return ControlCommandLine::exitUnreachable;
        }
        std::string text;
        for (const auto& line :
             ControlCommandLine::watchLayout(answer->result, size.columns, size.rows)) {
            // No line feed after the last row, which would scroll the first one away.
            text += (text.empty() ? "" : "\n") + line;
        }
        // An unchanged view writes nothing, which avoids flicker while the agent is idle.
        if (text != shown) {
            shown = text;
            // Home and clear, then the whole view: a redraw, not a scroll.
            out << "\x1b[H\x1b[2J" << text << std::flush;
        }
        // In short steps, so a resize is drawn soon.
        for (int step = 0; step < 5 && terminalResized == 0; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

} // namespace

std::string ControlCommandLine::usage() {
    // Printed exactly as written, line breaks included. `run` also places it in a JSON object when
    // --json is given.
    return R"(usage: halcyra-sim [--json] COMMAND [ARGUMENTS]
  headset add NAME [--id ID] [--model MODEL] [--relay-only] [--connected]
      NAME may be empty ("") and ID need not be a UUID: the headset framework may report both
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
  watch          (fits the terminal; --json: one view)
  launch
  clock | clock advance SECONDS | clock jump-wall SECONDS
--json, -h and --help count anywhere before --; after -- every word is an argument, so
  alert-answer save -- -h saves the text "-h". An option takes its value as --id X or --id=X.
The agent is found at $HALCYRA_SIM_SOCKET, else $XDG_RUNTIME_DIR/halcyra-sim.sock (a
relative XDG_RUNTIME_DIR is ignored), else /tmp/halcyra-sim-<uid>/control.sock. An agent started with HALCYRA_SIM_HOLD_LAUNCH=1 serves
the socket but starts only on launch, so the world can be set up for its start. One started
with HALCYRA_SIM_CLOCK=manual runs on a clock that moves only by clock advance (which runs
everything due meanwhile, in order, and answers once the agent is at rest) and jump-wall
(which moves only the wall clock, as a night asleep or the time being set).
Exit status: 0 done, 1 agent unreachable, 2 usage error, 3 the agent refused the request.
)";
}

// Builds the screen without touching a terminal: at most `rows` lines, none meant to be wider than
// `columns`. The caller joins them with line feeds.
std::vector<std::string> ControlCommandLine::watchLayout(const nlohmann::json& view,
                                                         std::size_t columns, std::size_t rows) {
    // Collected as a stream because `printStatus` writes to one, then split into lines, so a line
    // feed inside a title also counts as a row.
    std::ostringstream top;
    top << "Halcyra on the simulated Mac (Ctrl-C ends the watch)\n\n";
    printStatus(top, member(view, "status"));
    top << "\nmenu:\n";
    for (const auto& line : list(view, "menu")) {
        top << "  " << lineText(line) << "\n";
    }
    // The status item and the menu first, cut at the bottom if even they do not fit.
    std::vector<std::string> lines;
    std::istringstream topLines(top.str());
    // The row count is tested before a line is read, so `lines` cannot grow beyond `rows`; with 0
    // rows it stays empty.
    for (std::string line; lines.size() < rows && std::getline(topLines, line);) {
        lines.push_back(fitted(line, columns));
    }
    // The log's newest lines in the rows left, below a blank line and its heading.
    if (rows - lines.size() >= 2) {
        lines.emplace_back();
        lines.push_back(fitted("log:", columns));
        const auto& log = list(view, "log");
        // Takes the end of the list. With 24 rows, 14 of them used above and 2 by the heading, 8
        // are left; from a log of 24 lines the loop then starts at index 16.
        const std::size_t room = std::min(rows - lines.size(), log.size());
        for (std::size_t i = log.size() - room; i < log.size(); ++i) {
            lines.push_back(fitted("  " + lineText(log[i]), columns));
        }
    }
    return lines;
}

std::optional<ControlCommandLine::ScreenSize> ControlCommandLine::standardOutputTerminalSize() {
    winsize size{};
    // The call fails when output is a pipe or a file, and some terminals report 0 for an unknown
    // size. Returning nothing in both cases lets `screenSize` use the environment.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return std::nullopt;
    }
    return ScreenSize{size.ws_col, size.ws_row};
}

// Runs in a fixed order: global options, help, parsing, connecting, and then either the live watch
// or a single request. Each failure returns at once through `failWith` with its own status and
// code.
int ControlCommandLine::run(const std::vector<std::string>& arguments,
                            const platform::Environment& environment, std::ostream& out,
                            std::ostream& err, const ScreenSizeSource& terminal) {
    bool asJson = false;
    bool help = false;
    // These three count anywhere before `--`, which scripts rely on; after it every word is an
    // argument, so a text or a name can be "-h" or "--json".
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (const auto& argument : arguments) {
        // Set before the comparisons, so `--` itself lands in `words`, where `parse` or `split`
        // needs it to treat the rest as arguments.
        optionsEnded = optionsEnded || argument == "--";
        if (!optionsEnded && argument == "--json") {
            asJson = true;
        } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            help = true;
        } else {
            words.push_back(argument);
        }
    }
    // Comes before parsing, so help works without a command, beside a wrong one and with no agent
    // running.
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
        // Before connecting, so a wrong command line is a usage error whether or not an agent is
        // there.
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
    // With --json, `watch` is not a loop: it falls through and sends a single "view", which gives
    // one JSON value and an end.
    const bool live = invocation.command == "watch" && !asJson;
    if (live) {
        return watch(client, environment, terminal, out, err);
    }
    const std::string command = invocation.command == "watch" ? "view" : invocation.command;
    json args = invocation.args;
    if (command == "view") {
        // There is no screen to fill here, so the number of log lines is fixed.
        args["logLines"] = 12;
    }
    const SentCommand* sent = sentCommand(command);
    json menuBefore;
    // Skipped for --json, where the raw result is printed and nothing would use the earlier menu.
    if (sent != nullptr && sent->listsMenuBefore && !asJson) {
        // For saying what the click changed; without it the click is still made.
        std::string ignored;
        if (const auto listed =
                client.request("menu", json::object(), answerTimeoutSeconds, ignored);
            listed && listed->ok) {
            // Must be listed before the click is sent, as the old state is gone afterwards. If the
            // listing fails, the value stays null and `clickText` names just the entry.
            menuBefore = list(listed->result, "entries");
        }
    }
    const auto answer = client.request(command, args, answerTimeoutSeconds, error);
    if (!answer) {
        return failWith(asJson, out, err, exitUnreachable, "unreachable",
                        "The Halcyra agent at " + socketPath.string() + " did not answer (" +
                            error + ").");
    }
    // The agent's own code and message are passed on, so a script with --json sees the reason for
    // the refusal and not just the exit status.
    if (!answer->ok) {
        return failWith(asJson, out, err, exitRefused, answer->errorCode, answer->errorMessage);
    }
    // Comes before any output, so "The agent has quit." is printed after the connection has closed
    // and not merely after a promise to quit. The other commands skip the wait.
    if (sent != nullptr && sent->endsAgent && !client.waitForClose(quitTimeoutSeconds)) {
        return failWith(asJson, out, err, exitUnreachable, "unreachable",
                        "The Halcyra agent said it would quit but was still there after " +
                            std::to_string(static_cast<int>(quitTimeoutSeconds)) + " seconds.");
    }
    if (asJson) {
        // -1 keeps the result on one line and false leaves non-ASCII text as UTF-8. The replace
        // handler puts U+FFFD for invalid bytes, where the default would throw.
        out << answer->result.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    } else if (sent != nullptr) {
        sent->print(out, answer->result, menuBefore);
    }
    return exitSuccess;
}

} // namespace halcyra::sim
