#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>

namespace halcyra::platform {
class Environment;
}

namespace halcyra::sim {

class SimulatedPlatform;
class SimulatedTime;
class SimulatedWorld;

// The simulated Mac's control surface: a Unix socket through which halcyra-sim plays the world
// around the running agent and reads what a person would see (see ControlProtocol.h for the
// wire format and ControlCommands.h for the commands).
//
// One I/O thread serves every connection with non-blocking sockets and poll(); it reads request
// lines, refuses malformed ones itself, and hands each well-formed request to the main queue,
// where it runs between the agent's own tasks, so the world changes only on the agent's thread.
// The answer goes back through a mailbox to the I/O thread, which writes it. So neither side
// ever waits for the other: a slow or silent client costs the main thread nothing, and a
// request that opens a modal alert does not keep other connections (the one that answers the
// alert) from being served. Requests of one connection run in the order sent, at most a few at
// a time (the rest wait in the socket); requests of different connections run in arrival order.
// Each connection gets at most one read per turn of the loop, so one busy client cannot starve
// the others, and a client that leaves its answers unread is not read from (nor are its lines
// answered) until it catches up: it waits, but its answers are neither lost nor buffered without
// end. One answer, however long, is sent whole; one too long to make is refused ("too-large").
// A connection on which nothing has come or gone for a while, with no request in flight, is
// closed so that it does not hold one of the few places for ever. When the process runs out of
// descriptors, accepting pauses until a connection closes or a short while has passed.
//
// The socket's folder is the user's alone (ControlSocketPath), the socket has mode 0600 before
// it listens, and a peer of another user (SO_PEERCRED) gets a "forbidden" error and is cut off.
// A stale socket left by a killed agent is replaced; a live one (another agent answering) is
// not. Destroy it on the main thread: the destructor stops accepting, sends the answers already
// given (for a second at most, so quit's answer gets out), closes every connection, removes the
// socket file and joins the I/O thread. Requests still queued on the main queue then find the
// server gone and do nothing.
class ControlServer {
public:
    // Limits of the I/O side.
    static constexpr std::size_t maxConnections = 16;
    static constexpr std::size_t maxRequestsInFlight = 8; // per connection
    // Past this many unsent bytes of answers, a connection is not read from until its client
    // reads; a single answer goes out whole whatever its size.
    static constexpr std::size_t maxPendingOutputBytes = std::size_t{4} * 1024 * 1024;
    // An answer longer than this is refused instead of sent.
    static constexpr std::size_t maxAnswerBytes = std::size_t{64} * 1024 * 1024;

    struct Options {
        // Empty: ControlSocketPath::resolve for this process's environment and user.
        std::filesystem::path socketPath{};
        // The agent's log, for the watch view; empty: none.
        std::filesystem::path logFile{};
        // Peers of any other user are refused. Nothing: this process's real user.
        std::optional<uid_t> allowedUid{};
        // Where the I/O thread reports trouble the agent should know of (it may be called on that
        // thread); empty: nowhere.
        std::function<void(const std::string&)> warn{};
        // How long a connection may hold its place without sending one whole line; one that has
        // sent a request is a client and keeps its place between requests as long as it likes.
        std::chrono::milliseconds idleTimeout = std::chrono::seconds(30);
        // The limits on answers; lower only for tests.
        std::size_t maxPendingOutputBytes = ControlServer::maxPendingOutputBytes;
        std::size_t maxAnswerBytes = ControlServer::maxAnswerBytes;
    };

    // What the server plays and reads: a simulated world, whichever backend runs over it, the
    // agent's environment (for the socket's place) and the preferences file the agent writes.
    // The world and the environment must outlive the server.
    struct Served {
        SimulatedWorld& world;
        const platform::Environment& environment;
        std::filesystem::path userDefaultsFile;
        // The manual clock the agent runs on, for the clock commands; null: real time.
        std::shared_ptr<SimulatedTime> time = nullptr;
    };

    // Serves `served`. Null, with a sentence in `error`, when the socket cannot be served.
    // Options are best given by name ({.logFile = ...}); the members' defaults fill the rest.
    static std::unique_ptr<ControlServer> start(Served served, Options options, std::string& error);
    // The simulated backend's world, environment and preferences file.
    static std::unique_ptr<ControlServer> start(SimulatedPlatform& platform, Options options,
                                                std::string& error);

    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    const std::filesystem::path& socketPath() const { return socketPath_; }

private:
    struct Core;
    class IoLoop;

    ControlServer(std::filesystem::path socketPath, std::shared_ptr<Core> core, int listenFd,
                  dev_t device, ino_t inode, Options options);

    std::filesystem::path socketPath_;
    std::shared_ptr<Core> core_;
    dev_t socketDevice_;
    ino_t socketInode_;
    std::thread thread_;
};

} // namespace halcyra::sim
