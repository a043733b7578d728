/*
 * Speaks the control protocol over a Unix stream socket, blocking with deadlines instead of
 * without limit while it waits for input. `connect` opens the descriptor that the other methods
 * share, and `request` builds on `sendRaw` and `readLine`. Bytes received past the end of a line
 * stay in `buffered_` for the next `readLine`, so one read may serve several lines. `close` drops
 * both the descriptor and those bytes, which keeps the remains of one connection out of the next.
 */
#include "SimulatedMacControl/ControlClient.h"

#include "Platform/Posix/ErrorText.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace halcyra::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because a negative timeout makes `poll` wait forever; at 0 it just looks at what
// has already arrived.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Zero or negative seconds give a deadline of now. The steady clock keeps waits unaffected when
// the wall clock is set.
Clock::time_point deadlineAfter(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(seconds > 0 ? seconds : 0));
}

} // namespace

ControlClient::~ControlClient() {
    close();
}

bool ControlClient::connect(const std::filesystem::path& socketPath, std::string& error) {
    close();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& path = socketPath.native();
    // The path and its terminating zero must both fit in `sun_path`, hence `>=`: a path of exactly
    // that size is refused.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "the socket path is empty or too long";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error = platform::errorText(errno);
        return false;
    }
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = platform::errorText(errno);
        close();
        return false;
    }
    return true;
}

void ControlClient::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    buffered_.clear();
}

bool ControlClient::sendRaw(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error, where the default
        // SIGPIPE would end the process.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return fd_ >= 0;
}

std::optional<std::string> ControlClient::readLine(double timeoutSeconds) {
    const auto deadline = deadlineAfter(timeoutSeconds);
    for (;;) {
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        if (fd_ < 0) {
            return std::nullopt;
        }
        pollfd fd{fd_, POLLIN, 0};
        // The deadline is fixed before the loop, so data arriving in small pieces or repeated
        // signals cannot stretch the wait.
        const int ready = ::poll(&fd, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char chunk[16 * 1024];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
}

// Discards whatever still arrives and waits for end of stream. A receive error other than an
// interruption also counts as closed, as does having no connection at the start. The descriptor
// itself stays open until `close`.
bool ControlClient::waitForClose(double timeoutSeconds) {
    const auto deadline = deadlineAfter(timeoutSeconds);
    while (fd_ >= 0) {
        pollfd fd{fd_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got == 0 || (got < 0 && errno != EINTR)) {
            return true;
        }
    }
    return true;
}

std::optional<ControlProtocol::Answer> ControlClient::request(const std::string& command,
                                                              const nlohmann::json& args,
                                                              double timeoutSeconds,
                                                              std::string& error) {
    if (fd_ < 0) {
        error = "not connected";
        return std::nullopt;
    }
    // Identifiers keep rising across reconnects, as `close` does not reset the counter. If request
    // 1 times out and its answer arrives during request 2, the loop below sees 1, not 2, and reads
    // on.
    const std::int64_t id = ++lastID_;
    if (!sendRaw(ControlProtocol::encodeRequest(command, args, id))) {
        // A server that refused the connection may have said why before closing it.
        if (const auto line = readLine(0)) {
            if (auto refusal = ControlProtocol::parseAnswer(*line);
                refusal && refusal->id.is_null()) {
                return refusal;
            }
        }
        error = "the connection broke while sending";
        return std::nullopt;
    }
    const auto deadline = deadlineAfter(timeoutSeconds);
    for (;;) {
        // The remaining time is worked out anew for each line, so skipped answers use up the same
        // limit. Once it is negative, `readLine` can still return a line that is already there.
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        const auto line = readLine(left);
        if (!line) {
            error = "the agent closed the connection or gave no answer in time";
            return std::nullopt;
        }
        auto answer = ControlProtocol::parseAnswer(*line);
        if (!answer) {
            error = "what came back is not an answer";
            return std::nullopt;
        }
        // Refusals of the connection itself carry no identifier.
        if (answer->id == nlohmann::json(id) || answer->id.is_null()) {
            return answer;
        }
    }
}

} // namespace halcyra::sim
