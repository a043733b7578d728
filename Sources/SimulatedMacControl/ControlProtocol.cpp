#include "SimulatedMacControl/ControlProtocol.h"

namespace halcyra::sim {

using nlohmann::json;

namespace {

// Invalid UTF-8 in a text is replaced rather than thrown on: an answer always goes out.
std::string line(const json& value) {
    // An indent of -1 prints everything on one line, and line feeds inside texts are escaped, so
    // the one added here is the only one and marks the end of the message.
    return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// Reads one line as JSON, counting arrays and objects as the parser enters them: a container past
// the limit is dropped before it is built, so nothing deep is ever copied, printed or freed
// recursively. Notes whether a deep part was in the outer object's "id", so a refusal can still
// repeat a shallow identifier.
// NOLINTNEXTLINE(bugprone-exception-escape): implicit members that call json's noexcept ones
struct BoundedValue {
    json value; // discarded when the line is no JSON
    bool tooDeep = false;
    bool deepIdentifier = false;
};

BoundedValue parseBounded(std::string_view text) {
    BoundedValue out;
    std::string member;
    const json::parser_callback_t bound = [&out, &member](int depth, json::parse_event_t event,
                                                          json& parsed) {
        // Keys of the outer object arrive at depth 1. The latest one stays in member while its
        // value is read, however deep, which tells the check below which field a container belongs
        // to.
        if (event == json::parse_event_t::key && depth == 1) {
            member = parsed.get<std::string>();
        }
        // The depth counts the containers already open: the outer object starts at 0, so with a
        // limit of 64 the 64th container starts at 63 and is kept, and the 65th starts at 64 and
        // is dropped.
        if ((event == json::parse_event_t::object_start ||
             event == json::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= ControlProtocol::maxNestingDepth) {
            out.tooDeep = true;
            out.deepIdentifier = out.deepIdentifier || member == "id";
            return false;
        }
        return true;
    };
    // The false turns exceptions off: a syntax error gives a discarded value instead.
    out.value = json::parse(text, bound, false);
    return out;
}

std::string nestingMessage() {
    return "The request is nested more than " + std::to_string(ControlProtocol::maxNestingDepth) +
           " arrays and objects deep.";
}

} // namespace

std::variant<ControlProtocol::Request, ControlProtocol::Error>
ControlProtocol::parseRequest(std::string_view text) {
    // Checked before parsing, so an overlong text costs no parsing; its identifier is therefore
    // unknown and the error carries null.
    if (text.size() > maxLineBytes) {
        return Error{nullptr, tooLong,
                     "The request is longer than " + std::to_string(maxLineBytes) + " bytes."};
    }
    auto [value, tooDeep, deepIdentifier] = parseBounded(text);
    if (value.is_discarded()) {
        return Error{nullptr, parseError, "The request is not JSON."};
    }
    // An outer array can be too deep as well, and then the nesting is the reason given. This check
    // also has to come before the lookups by key below.
    if (!value.is_object()) {
        return Error{nullptr, badRequest,
                     tooDeep ? nestingMessage() : "The request is not a JSON object."};
    }
    // Taken before the other fields are checked, so that each later error can repeat it.
    json id = value.contains("id") ? value["id"] : json(nullptr);
    if (tooDeep) {
        // The identifier repeats only when whole: the deep part was dropped from it.
        return Error{deepIdentifier ? json(nullptr) : std::move(id), badRequest, nestingMessage()};
    }
    // The version is checked before the command and arguments, so a request of another version is
    // told so even if its other fields look different. Only the integer counts: "1" as a text and
    // 1.0 are refused.
    const auto versionField = value.find("v");
    if (versionField == value.end() || !versionField->is_number_integer() ||
        versionField->get<std::int64_t>() != version) {
        return Error{std::move(id), unsupportedVersion,
                     "This agent speaks control protocol version " + std::to_string(version) +
                         "; say so with \"v\":" + std::to_string(version) + "."};
    }
    const auto command = value.find("cmd");
    if (command == value.end() || !command->is_string() ||
        command->get_ref<const std::string&>().empty()) {
        return Error{std::move(id), badRequest, "The request names no command (\"cmd\")."};
    }
    json args = json::object();
    // Missing and null arguments both become an empty object, so a command can look up keys
    // without checking the kind first; an array or a text is refused.
    if (const auto found = value.find("args"); found != value.end() && !found->is_null()) {
        if (!found->is_object()) {
            return Error{std::move(id), badRequest, "The arguments (\"args\") are not an object."};
        }
        args = *found;
    }
    return Request{std::move(id), command->get<std::string>(), std::move(args)};
}

std::optional<ControlProtocol::Answer> ControlProtocol::parseAnswer(std::string_view text) {
    const auto [value, tooDeep, deepIdentifier] = parseBounded(text);
    if (tooDeep || value.is_discarded() || !value.is_object()) {
        return std::nullopt;
    }
    const auto ok = value.find("ok");
    if (ok == value.end() || !ok->is_boolean()) {
        return std::nullopt;
    }
    Answer answer;
    // The value is const here, and looking up a missing key with [] is not allowed on a const
    // object, hence contains() first.
    answer.id = value.contains("id") ? value["id"] : json(nullptr);
    answer.ok = ok->get<bool>();
    if (answer.ok) {
        // A success without a result still counts and yields an empty object.
        answer.result = value.contains("result") ? value["result"] : json::object();
        return answer;
    }
    const auto error = value.find("error");
    if (error == value.end() || !error->is_object()) {
        return std::nullopt;
    }
    const auto code = error->find("code");
    const auto message = error->find("message");
    // Only the error object itself is required. A missing code, or one that is no text, becomes
    // "internal", and the message gets a stock sentence in the same way.
    answer.errorCode = code != error->end() && code->is_string() ? code->get<std::string>()
                                                                 : std::string(internal);
    answer.errorMessage = message != error->end() && message->is_string()
                              ? message->get<std::string>()
                              : std::string("The agent gave no reason.");
    return answer;
}

std::string ControlProtocol::encodeRequest(const std::string& command, const json& args,
                                           const json& id) {
    json request = {{"v", version}, {"cmd", command}, {"args", args}};
    // A null identifier is left out, which parseRequest reads back as null.
    if (!id.is_null()) {
        request["id"] = id;
    }
    return line(request);
}

std::string ControlProtocol::encodeResult(const json& id, const json& result) {
    return line({{"v", version}, {"id", id}, {"ok", true}, {"result", result}});
}

std::string ControlProtocol::encodeError(const Error& error) {
    json body = {{"code", error.code}, {"message", error.message}};
    // Only this error lists versions; json::array keeps the field a list even with a single entry.
    if (error.code == unsupportedVersion) {
        body["supported"] = json::array({version});
    }
    return line({{"v", version}, {"id", error.id}, {"ok", false}, {"error", body}});
}

} // namespace halcyra::sim
