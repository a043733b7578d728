#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace halcyra::sim {

// The control surface's wire format: one JSON object per line (UTF-8, ended by a line feed),
// each way. A request names the protocol version it speaks, a command and its arguments, and
// may carry an identifier of any JSON kind that the answer repeats:
//   {"v":1,"id":7,"cmd":"headset-add","args":{"name":"Studio"}}
// The answer holds either the command's result or an error with a stable code and a sentence:
//   {"v":1,"id":7,"ok":true,"result":{"id":"0F8F…","name":"Studio",…}}
//   {"v":1,"id":7,"ok":false,"error":{"code":"not-found","message":"No headset …"}}
// Fields a side does not know are ignored, so either side may add some; a request of a version
// the server does not speak is refused with "unsupported-version" (the error then lists the
// versions it speaks in "supported"). Lines longer than maxLineBytes are refused, and so are
// lines nested deeper than maxNestingDepth arrays and objects (the request object counts as one):
// no command needs more than a few, and a deep value would be walked recursively later.
class ControlProtocol {
public:
    static constexpr int version = 1;
    static constexpr std::size_t maxLineBytes = std::size_t{64} * 1024;
    static constexpr std::size_t maxNestingDepth = 64;

    // Error codes; the CLI and scripts rely on them.
    static constexpr const char* parseError = "parse-error";
    static constexpr const char* badRequest = "bad-request";
    static constexpr const char* unsupportedVersion = "unsupported-version";
    static constexpr const char* unknownCommand = "unknown-command";
    static constexpr const char* notFound = "not-found";
    static constexpr const char* ambiguous = "ambiguous";
    static constexpr const char* disabled = "disabled";
    static constexpr const char* unavailable = "unavailable";
    static constexpr const char* tooLong = "too-long";
    static constexpr const char* tooLarge = "too-large";
    static constexpr const char* forbidden = "forbidden";
    static constexpr const char* busy = "busy";
    static constexpr const char* timeout = "timeout";
    static constexpr const char* internal = "internal";

    struct Request {
        nlohmann::json id; // null when the request had none
        std::string command;
        nlohmann::json args; // always an object
    };

    struct Error {
        nlohmann::json id;
        std::string code;
        std::string message;
    };

    // NOLINTNEXTLINE(bugprone-exception-escape): implicit members that call json's noexcept ones
    struct Answer {
        nlohmann::json id;
        bool ok = false;
        nlohmann::json result; // when ok
        std::string errorCode; // when not ok
        std::string errorMessage;
    };

    // A line without its line feed. Never throws.
    static std::variant<Request, Error> parseRequest(std::string_view line);
    static std::optional<Answer> parseAnswer(std::string_view line);

    // Each returns one line, line feed included.
    static std::string encodeRequest(const std::string& command, const nlohmann::json& args,
                                     const nlohmann::json& id = nullptr);
    static std::string encodeResult(const nlohmann::json& id, const nlohmann::json& result);
    static std::string encodeError(const Error& error);
};

} // namespace halcyra::sim
