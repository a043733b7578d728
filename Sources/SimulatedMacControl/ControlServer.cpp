#include "SimulatedMacControl/ControlServer.h"

#include "Dispatch/MainQueue.h"
#include "SimulatedMac/SimulatedPlatform.h"
#include "SimulatedMacControl/ControlCommands.h"
#include "SimulatedMacControl/ControlProtocol.h"
#include "SimulatedMacControl/ControlSocketPath.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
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
    return std::strerror(errno);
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

// Whether an agent answers on the socket file at `path`.
bool someoneListens(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool listening =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return listening;
}

} // namespace

// What the main thread and the I/O thread share: the commands (main thread only) and the
// mailbox of answers (under the lock), with the descriptor that wakes the I/O thread.
struct ControlServer::Core {
    Core(ControlCommands::World world, uid_t allowedUid, int wakeFd)
        : commands(std::move(world)), allowedUid(allowedUid), wakeFd(wakeFd) {}
    ~Core() { ::close(wakeFd); }

    void deliver(ConnectionID connection, std::string answer) {
        {
            std::lock_guard lock(mutex);
            mailbox[connection].push_back(std::move(answer));
        }
        wake(wakeFd);
    }

    ControlCommands commands;
    const uid_t allowedUid;
    const int wakeFd;

    std::mutex mutex;
    std::map<ConnectionID, std::vector<std::string>> mailbox;
    bool stopping = false;
};

class ControlServer::IoLoop {
public:
    IoLoop(std::shared_ptr<Core> core, int listenFd)
        : core_(std::move(core)), listenFd_(listenFd) {}

    void run() {
        ::pthread_setname_np(::pthread_self(), "halcyra-sim-io");
        while (!stopping()) {
            pollOnce(-1);
        }
        flushAndClose();
    }

private:
    struct Connection {
        int fd = -1;
        std::string input;
        std::string output;
        std::size_t inFlight = 0;
        bool readClosed = false;    // the peer sent all it will
        bool closeWhenSent = false; // refused or broken: close once the output is out
    };

    bool stopping() {
        std::lock_guard lock(core_->mutex);
        return core_->stopping;
    }

    void pollOnce(int timeoutMs) {
        std::vector<pollfd> fds;
        std::vector<ConnectionID> ids;
        fds.push_back({core_->wakeFd, POLLIN, 0});
        fds.push_back({listenFd_, static_cast<short>(listenFd_ >= 0 ? POLLIN : 0), 0});
        for (const auto& [id, connection] : connections_) {
            short events = 0;
            if (wantsInput(connection)) {
                events |= POLLIN;
            }
            if (!connection.output.empty()) {
                events |= POLLOUT;
            }
            fds.push_back({connection.fd, events, 0});
            ids.push_back(id);
        }
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
            return; // EINTR: look again
        }
        if (fds[0].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(core_->wakeFd, &count, sizeof count);
            collectAnswers();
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
            if (revents & (POLLIN | POLLHUP | POLLERR)) {
                readFrom(ids[i], connection);
            }
            if (revents & (POLLHUP | POLLERR)) {
                // The peer closed both ways: what it sent still runs, but no answer reaches it.
                connection.output.clear();
                connection.closeWhenSent = true;
            }
            if (!connection.output.empty()) {
                writeTo(connection);
            }
            closeIfDone(ids[i]);
        }
    }

    static bool wantsInput(const Connection& connection) {
        return !connection.readClosed && !connection.closeWhenSent &&
               connection.inFlight < maxRequestsInFlight;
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
                connection.output += line;
                if (connection.inFlight > 0) {
                    --connection.inFlight;
                }
            }
            // Lines that waited for a free slot may go now.
            processLines(id, connection);
            writeTo(connection);
            closeIfDone(id);
        }
    }

    void acceptAll() {
        for (;;) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                return; // EAGAIN, or a peer that left at once
            }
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
            connections_.emplace(++lastID_, std::move(connection));
        }
    }

    static void refuse(int fd, const char* code, const char* message) {
        const std::string line = ControlProtocol::encodeError({nullptr, code, message});
        // Best effort: a fresh socket's buffer holds one line.
        [[maybe_unused]] const auto sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        ::close(fd);
    }

    void readFrom(ConnectionID id, Connection& connection) {
        char buffer[16 * 1024];
        while (wantsInput(connection)) {
            const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                connection.input.append(buffer, static_cast<std::size_t>(got));
                processLines(id, connection);
                continue;
            }
            if (got == 0) {
                connection.readClosed = true;
                // A last request may end with the stream instead of a line feed.
                if (!connection.input.empty() && !connection.closeWhenSent) {
                    connection.input += '\n';
                    processLines(id, connection);
                }
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                connection.readClosed = true;
                connection.closeWhenSent = true;
                connection.output.clear();
            }
            return;
        }
    }

    void processLines(ConnectionID id, Connection& connection) {
        while (!connection.closeWhenSent && connection.inFlight < maxRequestsInFlight) {
            const auto end = connection.input.find('\n');
            if (end == std::string::npos) {
                if (connection.input.size() > ControlProtocol::maxLineBytes) {
                    connection.output += ControlProtocol::encodeError(
                        {nullptr, ControlProtocol::tooLong,
                         "The request is longer than " +
                             std::to_string(ControlProtocol::maxLineBytes) + " bytes."});
                    connection.input.clear();
                    connection.closeWhenSent = true;
                }
                return;
            }
            std::string line = connection.input.substr(0, end);
            connection.input.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line.find_first_not_of(" \t") == std::string::npos) {
                continue;
            }
            auto parsed = ControlProtocol::parseRequest(line);
            if (auto* error = std::get_if<ControlProtocol::Error>(&parsed)) {
                connection.output += ControlProtocol::encodeError(*error);
                continue;
            }
            ++connection.inFlight;
            post(id, std::move(std::get<ControlProtocol::Request>(parsed)));
        }
    }

    void post(ConnectionID id, ControlProtocol::Request request) {
        dispatch::MainQueue::shared().async(
            [weakCore = std::weak_ptr<Core>(core_), id, request = std::move(request)] {
                auto core = weakCore.lock();
                if (!core) {
                    return;
                }
                auto outcome = core->commands.handle(request);
                core->deliver(id, std::move(outcome.answer));
                if (outcome.afterAnswer) {
                    outcome.afterAnswer();
                }
            });
    }

    static void writeTo(Connection& connection) {
        while (!connection.output.empty()) {
            const ssize_t sent = ::send(connection.fd, connection.output.data(),
                                        connection.output.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                connection.output.erase(0, static_cast<std::size_t>(sent));
                continue;
            }
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                break;
            }
            // The peer is gone: nothing more can reach it.
            connection.output.clear();
            connection.readClosed = true;
            connection.closeWhenSent = true;
            return;
        }
        if (connection.output.size() > maxPendingOutputBytes) {
            // A client that never reads is cut off rather than buffered without end.
            connection.output.clear();
            connection.readClosed = true;
            connection.closeWhenSent = true;
        }
    }

    void closeIfDone(ConnectionID id) {
        const auto found = connections_.find(id);
        if (found == connections_.end()) {
            return;
        }
        const Connection& connection = found->second;
        const bool answeredAll = connection.inFlight == 0 && connection.output.empty();
        if ((connection.closeWhenSent && connection.output.empty()) ||
            (connection.readClosed && answeredAll &&
             connection.input.find('\n') == std::string::npos)) {
            ::close(connection.fd);
            connections_.erase(found);
        }
    }

    void flushAndClose() {
        ::close(listenFd_);
        listenFd_ = -1;
        collectAnswers();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (;;) {
            std::vector<pollfd> fds;
            for (auto& [id, connection] : connections_) {
                if (!connection.output.empty()) {
                    fds.push_back({connection.fd, POLLOUT, 0});
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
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
    std::map<ConnectionID, Connection> connections_;
    ConnectionID lastID_ = 0;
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
        ControlCommands::World{served.world, std::move(served.userDefaultsFile), options.logFile},
        options.allowedUid.value_or(uid), wakeFd);
    return std::unique_ptr<ControlServer>(
        new ControlServer(socketPath, std::move(core), listenFd, bound.st_dev, bound.st_ino));
}

ControlServer::ControlServer(std::filesystem::path socketPath, std::shared_ptr<Core> core,
                             int listenFd, dev_t device, ino_t inode)
    : socketPath_(std::move(socketPath)), core_(std::move(core)), socketDevice_(device),
      socketInode_(inode) {
    thread_ = std::thread([loop = std::make_shared<IoLoop>(core_, listenFd)] { loop->run(); });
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
