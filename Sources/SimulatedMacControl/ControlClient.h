#pragma once

#include "SimulatedMacControl/ControlProtocol.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halcyra::sim {

// The client side of the control socket: one connection, requests answered one at a time, in
// order. Every wait has a limit, so a stuck agent shows as an error, never as a hang. Not
// thread-safe; one per thread.
class ControlClient {
public:
    ControlClient() = default;
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // False, with a sentence in `error`, when nobody serves `socketPath`.
    bool connect(const std::filesystem::path& socketPath, std::string& error);
    void close();

    // Sends one request and waits for its answer. Nothing, with a sentence in `error`, when the
    // connection broke, what came back is no answer, or none came within `timeoutSeconds`.
    std::optional<ControlProtocol::Answer> request(const std::string& command,
                                                   const nlohmann::json& args,
                                                   double timeoutSeconds, std::string& error);

    // Raw access for tests and odd clients: bytes out, one line in (without its line feed).
    bool sendRaw(std::string_view bytes);
    std::optional<std::string> readLine(double timeoutSeconds);
    // True once the server has closed the connection, within `timeoutSeconds`.
    bool waitForClose(double timeoutSeconds);

private:
    int fd_ = -1;
    std::string buffered_;
    std::int64_t lastID_ = 0;
};

} // namespace halcyra::sim
