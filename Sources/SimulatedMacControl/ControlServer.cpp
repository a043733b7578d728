#include "SimulatedMacControl/ControlServer.h"

#include "Dispatch/MainQueue.h"
#include "Platform/Posix/ErrorText.h"
#include "SimulatedMac/SimulatedPlatform.h"
#include "SimulatedMacControl/ControlCommands.h"
#include "SimulatedMacControl/ControlLineFramer.h"
#include "SimulatedMacControl/ControlProtocol.h"
#include "SimulatedMacControl/ControlSocketPath.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace halcyra::sim {

namespace {

using ConnectionID = std::uint64_t;

std::string errnoText() {
    return platform::errorText(errno);
}

void wake(int fd) {
    const std::uint64_t one = 1;
    // A full counter already means "wake up"; nothing to do about a failure.
    [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
}

bool fillAddress(const std::filesystem::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Whether an agent holds the socket file at `path`. Only a refused connection means none does;
// one that is not taken within a short while is held by an agent that cannot answer now (stopped,
// or its backlog full), which still owns the socket. Never waits longer than that: this runs on
// the main thread before the agent's run loop.
bool someoneListens(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    bool listening = true;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            break;
        }
        const int failure = errno;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (failure == EINPROGRESS) {
            pollfd entry{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            if (::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) > 0 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0) {
                listening = error != ECONNREFUSED && error != ENOENT;
            }
            break;
        }
        if (failure != EAGAIN && failure != EINTR) {
            // Refused, or nothing there to connect to: left behind.
            listening = false;
            break;
        }
        if (left.count() <= 0) {
            break;
        }
        // A full backlog refuses at once instead of pending: try again shortly.
        ::poll(nullptr, 0, static_cast<int>(std::min<std::int64_t>(left.count(), 10)));
    }
    ::close(fd);
    return listening;
}

} // namespace

// What the main thread and the I/O thread share: the commands (main thread only) and the
// mailbox of answers (under the lock), with the descriptor that wakes the I/O thread.
struct ControlServer::Core {
    Core(ControlCommands::World world, uid_t allowedUid, std::size_t maxAnswerBytes, int wakeFd)
        : commands(std::move(world)), allowedUid(allowedUid), maxAnswerBytes(maxAnswerBytes),
          wakeFd(wakeFd) {}
    ~Core() { ::close(wakeFd); }

    void deliver(ConnectionID connection, std::string answer) {
        {
            std::lock_guard lock(mutex);
            mailbox[connection].push_back(std::move(answer));
        }
        wake(wakeFd);
    }

    // Main thread. Runs the request, or, while an earlier one of the same connection still
    // waits for its answer, queues it behind that one: a connection's requests run in the
    // order sent, each after the answer before it.
    static void serve(const std::shared_ptr<Core>& core, ConnectionID id,
                      ControlProtocol::Request request) {
        if (const auto held = core->heldBack.find(id); held != core->heldBack.end()) {
            held->second.push_back(std::move(request));
            return;
        }
        run(core, id, request);
    }

    static void run(const std::shared_ptr<Core>& core, ConnectionID id,
                    const ControlProtocol::Request& request) {
        auto outcome = core->commands.handle(request);
        // Sent once per request, whenever and wherever the command sends it.
        struct Answered {
            std::mutex mutex;
            bool sent = false;
            bool heldBack = false; // this connection's later requests wait for it
        };
        const auto answered = std::make_shared<Answered>();
        const std::weak_ptr<Core> weakCore = core;
        const ControlCommands::Reply reply = [weakCore, id, requestID = request.id,
                                              answered](std::string answer) {
            bool heldBack = false;
            {
                std::lock_guard lock(answered->mutex);
                if (answered->sent) {
                    return;
                }
                answered->sent = true;
                heldBack = answered->heldBack;
            }
            auto core = weakCore.lock();
            if (!core) {
                return;
            }
            if (answer.size() > core->maxAnswerBytes) {
                answer = ControlProtocol::encodeError({requestID, ControlProtocol::tooLarge,
                                                       "The answer is longer than " +
                                                           std::to_string(core->maxAnswerBytes) +
                                                           " bytes."});
            }
            core->deliver(id, std::move(answer));
            if (heldBack) {
                dispatch::MainQueue::shared().async([weakCore, id] {
                    if (auto core = weakCore.lock()) {
                        release(core, id);
                    }
                });
            }
        };
        if (!outcome.answerBy) {
            reply(std::move(outcome.answer));
            if (outcome.afterAnswer) {
                outcome.afterAnswer();
            }
            return;
        }
        outcome.answerBy(reply);
        std::lock_guard lock(answered->mutex);
        if (!answered->sent) {
            answered->heldBack = true;
            core->heldBack[id];
        }
    }

    // Main thread, once an answer that came after its command's task is out: what waited behind
    // it goes back on the main queue in order, as if it had just come, ahead of anything that
    // comes later. So one of them that leaves its answer for later holds back the rest again,
    // and one that runs a modal alert lets the rest run inside it, as any request does.
    static void release(const std::shared_ptr<Core>& core, ConnectionID id) {
        const auto held = core->heldBack.find(id);
        if (held == core->heldBack.end()) {
            return;
        }
        auto requests = std::move(held->second);
        core->heldBack.erase(held);
        for (auto& request : requests) {
            post(core, id, std::move(request));
        }
    }

    // Any thread: serves the request in a main-thread task of its own.
    static void post(const std::shared_ptr<Core>& core, ConnectionID id,
                     ControlProtocol::Request request) {
        dispatch::MainQueue::shared().async(
            [weakCore = std::weak_ptr<Core>(core), id, request = std::move(request)]() mutable {
                if (auto core = weakCore.lock()) {
                    serve(core, id, std::move(request));
                }
            });
    }

    ControlCommands commands;
    // Main thread only: connections with a request whose answer comes later, and their requests
    // that came after it.
    std::map<ConnectionID, std::deque<ControlProtocol::Request>> heldBack;
    const uid_t allowedUid;
    const std::size_t maxAnswerBytes;
    const int wakeFd;

    std::mutex mutex;
    std::map<ConnectionID, std::vector<std::string>> mailbox;
    bool stopping = false;
};

class ControlServer::IoLoop {
public:
    using Clock = std::chrono::steady_clock;

    IoLoop(std::shared_ptr<Core> core, int listenFd, Options options)
        : core_(std::move(core)), listenFd_(listenFd), warn_(std::move(options.warn)),
          idleTimeout_(options.idleTimeout), maxPendingOutputBytes_(options.maxPendingOutputBytes) {
    }

    void run() {
        ::pthread_setname_np(::pthread_self(), "halcyra-sim-io");
        while (!stopping()) {
            pollOnce();
        }
        flushAndClose();
    }

private:
    // A pause in accepting after the process ran out of descriptors, unless one is freed first.
    static constexpr auto acceptPause = std::chrono::milliseconds(500);
    // At most this much is read from one connection in one turn of the loop.
    static constexpr std::size_t readChunkBytes = std::size_t{16} * 1024;

    struct Connection {
        int fd = -1;
        ControlLineFramer framer;
        std::string output;
        std::size_t sent = 0; // of output
        std::size_t inFlight = 0;
        Clock::time_point acceptedAt;
        bool spoke = false;         // a whole line came: a client, not a silent place-holder
        bool readClosed = false;    // the peer sent all it will, or nothing more is read
        bool closeWhenSent = false; // refused or broken: close once the output is out
        bool refusedLine = false;   // a line over the limit was answered

        std::size_t unsent() const { return output.size() - sent; }
    };

    bool stopping() {
        std::lock_guard lock(core_->mutex);
        return core_->stopping;
    }

    void pollOnce() {
        std::vector<pollfd> fds;
        std::vector<ConnectionID> ids;
        const bool accepting = listenFd_ >= 0 && !acceptPausedUntil_;
        fds.push_back({core_->wakeFd, POLLIN, 0});
        fds.push_back({listenFd_, static_cast<short>(accepting ? POLLIN : 0), 0});
        for (const auto& [id, connection] : connections_) {
            short events = 0;
            if (wantsInput(connection)) {
                events |= POLLIN;
            }
            if (connection.unsent() > 0) {
                events |= POLLOUT;
            }
            fds.push_back({connection.fd, events, 0});
            ids.push_back(id);
        }
        if (::poll(fds.data(), fds.size(), timeoutMs()) < 0) {
            return; // EINTR: look again
        }
        if (fds[0].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(core_->wakeFd, &count, sizeof count);
            collectAnswers();
        }
        if (acceptPausedUntil_ && Clock::now() >= *acceptPausedUntil_) {
            acceptPausedUntil_.reset();
        }
        if (fds[1].revents & POLLIN) {
            acceptAll();
        }
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto found = connections_.find(ids[i]);
            if (found == connections_.end()) {
                continue;
            }
            Connection& connection = found->second;
            const short revents = fds[i + 2].revents;
            if (revents & (POLLHUP | POLLERR)) {
                // The peer closed both ways, so nothing more can come: what it sent still runs
                // (as far as the requests in flight allow), but no answer reaches it.
                readFrom(ids[i], connection, true);
                discardOutput(connection);
            } else if (revents & POLLIN) {
                readFrom(ids[i], connection, false);
            }
            if (connection.unsent() > 0) {
                writeTo(connection);
                // Lines held back while the client had answers to catch up on may go now.
                processLines(ids[i], connection);
            }
            closeIfDone(ids[i]);
        }
        closeIdle();
    }

    // Without a deadline pending, poll waits for ever: a quiet server costs nothing.
    int timeoutMs() const {
        std::optional<Clock::time_point> earliest = acceptPausedUntil_;
        for (const auto& [id, connection] : connections_) {
            if (!connection.spoke) {
                const auto deadline = connection.acceptedAt + idleTimeout_;
                if (!earliest || deadline < *earliest) {
                    earliest = deadline;
                }
            }
        }
        if (!earliest) {
            return -1;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*earliest - Clock::now());
        return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
            left.count(), 0, std::chrono::milliseconds(std::chrono::hours(1)).count()));
    }

    bool wantsInput(const Connection& connection) const {
        return !connection.readClosed && !connection.closeWhenSent &&
               connection.inFlight < maxRequestsInFlight &&
               connection.unsent() < maxPendingOutputBytes_;
    }

    void collectAnswers() {
        std::map<ConnectionID, std::vector<std::string>> answers;
        {
            std::lock_guard lock(core_->mutex);
            answers.swap(core_->mailbox);
        }
        for (auto& [id, lines] : answers) {
            const auto found = connections_.find(id);
            if (found == connections_.end()) {
                continue; // the client left before its answer came
            }
            Connection& connection = found->second;
            for (auto& line : lines) {
                if (!connection.closeWhenSent) {
                    connection.output += line;
                }
                if (connection.inFlight > 0) {
                    --connection.inFlight;
                }
            }
            writeTo(connection);
            // Lines that waited for a free slot may go now.
            processLines(id, connection);
            closeIfDone(id);
        }
    }

    void acceptAll() {
        for (;;) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    pauseAccepting();
                }
                return; // EAGAIN, or a peer that left at once
            }
            descriptorsShort_ = false;
            ucred peer{};
            socklen_t size = sizeof peer;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
                peer.uid != core_->allowedUid) {
                refuse(fd, ControlProtocol::forbidden,
                       "This agent takes requests only from its own user.");
                continue;
            }
            if (connections_.size() >= maxConnections) {
                refuse(fd, ControlProtocol::busy, "The agent serves too many connections.");
                continue;
            }
            Connection connection;
            connection.fd = fd;
            connection.acceptedAt = Clock::now();
            connections_.emplace(++lastID_, std::move(connection));
        }
    }

    // The waiting client stays readable on the listener, so polling it now would only spin.
    void pauseAccepting() {
        const std::string reason = errnoText();
        acceptPausedUntil_ = Clock::now() + acceptPause;
        if (!descriptorsShort_ && warn_) {
            warn_("The control socket cannot accept a connection (" + reason +
                  "); it tries again when a connection closes or half a second has passed.");
        }
        descriptorsShort_ = true;
    }

    static void refuse(int fd, const char* code, const char* message) {
        const std::string line = ControlProtocol::encodeError({nullptr, code, message});
        // Best effort: a fresh socket's buffer holds one line.
        [[maybe_unused]] const auto sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        ::close(fd);
    }

    // One read, or with `drain` (the peer is gone, so what is left is bounded) all there is.
    void readFrom(ConnectionID id, Connection& connection, bool drain) {
        char buffer[readChunkBytes];
        while (!connection.readClosed && !connection.closeWhenSent) {
            const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                connection.framer.append({buffer, static_cast<std::size_t>(got)});
                processLines(id, connection);
                if (drain) {
                    continue;
                }
                return;
            }
            if (got == 0) {
                connection.readClosed = true;
                // A last request may end with the stream instead of a line feed.
                connection.framer.finish();
                processLines(id, connection);
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                connection.readClosed = true;
                discardOutput(connection);
            }
            return;
        }
    }

    void processLines(ConnectionID id, Connection& connection) {
        while (!connection.closeWhenSent && connection.inFlight < maxRequestsInFlight &&
               connection.unsent() < maxPendingOutputBytes_) {
            auto line = connection.framer.next();
            if (!line) {
                if (connection.framer.refused() && !connection.refusedLine) {
                    // The rest of the stream cannot be told apart into lines: answer what is in
                    // flight, then close.
                    connection.output += ControlProtocol::encodeError(
                        {nullptr, ControlProtocol::tooLong,
                         "The request is longer than " +
                             std::to_string(ControlProtocol::maxLineBytes) + " bytes."});
                    connection.refusedLine = true;
                    connection.readClosed = true;
                }
                return;
            }
            connection.spoke = true;
            auto parsed = ControlProtocol::parseRequest(*line);
            if (auto* error = std::get_if<ControlProtocol::Error>(&parsed)) {
                connection.output += ControlProtocol::encodeError(*error);
                continue;
            }
            ++connection.inFlight;
            post(id, std::move(std::get<ControlProtocol::Request>(parsed)));
        }
    }

    void post(ConnectionID id, ControlProtocol::Request request) {
        Core::post(core_, id, std::move(request));
    }

    static void discardOutput(Connection& connection) {
        connection.output.clear();
        connection.output.shrink_to_fit();
        connection.sent = 0;
        connection.readClosed = true;
        connection.closeWhenSent = true;
    }

    static void writeTo(Connection& connection) {
        while (connection.unsent() > 0) {
            const ssize_t sent = ::send(connection.fd, connection.output.data() + connection.sent,
                                        connection.unsent(), MSG_NOSIGNAL);
            if (sent > 0) {
                connection.sent += static_cast<std::size_t>(sent);
                continue;
            }
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                break;
            }
            // The peer is gone: nothing more can reach it.
            discardOutput(connection);
            return;
        }
        // What went out is dropped only now and then: a long answer goes in many pieces.
        if (connection.sent == connection.output.size()) {
            connection.output.clear();
            connection.sent = 0;
        } else if (connection.sent > readChunkBytes && connection.sent > connection.unsent()) {
            connection.output.erase(0, connection.sent);
            connection.sent = 0;
        }
    }

    void closeIfDone(ConnectionID id) {
        const auto found = connections_.find(id);
        if (found == connections_.end()) {
            return;
        }
        const Connection& connection = found->second;
        const bool answeredAll = connection.inFlight == 0 && connection.unsent() == 0;
        if ((connection.closeWhenSent && connection.unsent() == 0) ||
            (connection.readClosed && answeredAll && !found->second.framer.hasLine())) {
            close(found);
        }
    }

    void closeIdle() {
        const auto now = Clock::now();
        for (auto it = connections_.begin(); it != connections_.end();) {
            const auto current = it++;
            if (!current->second.spoke && now >= current->second.acceptedAt + idleTimeout_) {
                close(current);
            }
        }
    }

    void close(std::map<ConnectionID, Connection>::iterator connection) {
        ::close(connection->second.fd);
        connections_.erase(connection);
        // A descriptor is free again: a client waiting on the listener may get it.
        acceptPausedUntil_.reset();
    }

    void flushAndClose() {
        ::close(listenFd_);
        listenFd_ = -1;
        collectAnswers();
        const auto deadline = Clock::now() + std::chrono::seconds(1);
        for (;;) {
            std::vector<pollfd> fds;
            for (auto& [id, connection] : connections_) {
                if (connection.unsent() > 0) {
                    fds.push_back({connection.fd, POLLOUT, 0});
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (fds.empty() || left.count() <= 0) {
                break;
            }
            ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
            for (auto& [id, connection] : connections_) {
                writeTo(connection);
            }
        }
        for (auto& [id, connection] : connections_) {
            ::close(connection.fd);
        }
        connections_.clear();
    }

    std::shared_ptr<Core> core_;
    int listenFd_;
    std::function<void(const std::string&)> warn_;
    std::chrono::milliseconds idleTimeout_;
    std::size_t maxPendingOutputBytes_;
    std::map<ConnectionID, Connection> connections_;
    ConnectionID lastID_ = 0;
    std::optional<Clock::time_point> acceptPausedUntil_;
    bool descriptorsShort_ = false; // warned of, until an accept succeeds again
};

std::unique_ptr<ControlServer> ControlServer::start(SimulatedPlatform& platform, Options options,
                                                    std::string& error) {
    return start({platform.world(), platform.platform().environment, platform.userDefaultsFile()},
                 std::move(options), error);
}

std::unique_ptr<ControlServer> ControlServer::start(Served served, Options options,
                                                    std::string& error) {
    const uid_t uid = ::getuid();
    const auto socketPath = options.socketPath.empty()
                                ? ControlSocketPath::resolve(served.environment, uid)
                                : options.socketPath;
    sockaddr_un address{};
    if (!fillAddress(socketPath, address)) {
        error = "The control socket path " + socketPath.string() +
                " is empty or too long for a Unix socket.";
        return nullptr;
    }
    if (!ControlSocketPath::prepareFolder(socketPath, uid, error)) {
        return nullptr;
    }
    struct stat existing {};
    if (::lstat(socketPath.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            error = socketPath.string() + " exists and is not a socket; it was left alone.";
            return nullptr;
        }
        if (someoneListens(address)) {
            error = "Another agent already serves " + socketPath.string() + ".";
            return nullptr;
        }
        // Left behind by an agent that did not end cleanly.
        ::unlink(socketPath.c_str());
    }
    const int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd < 0) {
        error = "Cannot create the control socket: " + errnoText() + ".";
        return nullptr;
    }
    const auto failWith = [&](const std::string& what) {
        error = what + " " + socketPath.string() + ": " + errnoText() + ".";
        ::close(listenFd);
        return nullptr;
    };
    if (::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return failWith("Cannot bind the control socket");
    }
    // Before listen(): nobody can connect to a socket that does not listen yet.
    struct stat bound {};
    if (::chmod(socketPath.c_str(), 0600) != 0 || ::lstat(socketPath.c_str(), &bound) != 0) {
        ::unlink(socketPath.c_str());
        return failWith("Cannot restrict the control socket");
    }
    if (::listen(listenFd, 16) != 0) {
        ::unlink(socketPath.c_str());
        return failWith("Cannot listen on the control socket");
    }
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        ::unlink(socketPath.c_str());
        return failWith("Cannot create the control socket's wake-up descriptor for");
    }
    auto core = std::make_shared<Core>(
        ControlCommands::World{served.world, std::move(served.userDefaultsFile), options.logFile,
                               std::move(served.time)},
        options.allowedUid.value_or(uid), options.maxAnswerBytes, wakeFd);
    return std::unique_ptr<ControlServer>(new ControlServer(
        socketPath, std::move(core), listenFd, bound.st_dev, bound.st_ino, std::move(options)));
}

ControlServer::ControlServer(std::filesystem::path socketPath, std::shared_ptr<Core> core,
                             int listenFd, dev_t device, ino_t inode, Options options)
    : socketPath_(std::move(socketPath)), core_(std::move(core)), socketDevice_(device),
      socketInode_(inode) {
    thread_ = std::thread(
        [loop = std::make_shared<IoLoop>(core_, listenFd, std::move(options))] { loop->run(); });
}

ControlServer::~ControlServer() {
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
    }
    wake(core_->wakeFd);
    thread_.join();
    // Only our own socket: a later agent may have replaced a file we lost track of.
    struct stat current {};
    if (::lstat(socketPath_.c_str(), &current) == 0 && current.st_dev == socketDevice_ &&
        current.st_ino == socketInode_) {
        ::unlink(socketPath_.c_str());
    }
}

} // namespace halcyra::sim
