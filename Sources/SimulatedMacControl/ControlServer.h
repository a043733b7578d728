#pragma once

#include <filesystem>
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
    struct Options {
        // Empty: ControlSocketPath::resolve for this process's environment and user.
        std::filesystem::path socketPath{};
        // The agent's log, for the watch view; empty: none.
        std::filesystem::path logFile{};
        // Peers of any other user are refused. Nothing: this process's real user.
        std::optional<uid_t> allowedUid{};
    };

    // What the server plays and reads: a simulated world, whichever backend runs over it, the
    // agent's environment (for the socket's place) and the preferences file the agent writes.
    // The world and the environment must outlive the server.
    struct Served {
        SimulatedWorld& world;
        const platform::Environment& environment;
        std::filesystem::path userDefaultsFile;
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

    // Limits of the I/O side.
    static constexpr std::size_t maxConnections = 16;
    static constexpr std::size_t maxRequestsInFlight = 8; // per connection
    static constexpr std::size_t maxPendingOutputBytes = 4 * 1024 * 1024;

private:
    struct Core;
    class IoLoop;

    ControlServer(std::filesystem::path socketPath, std::shared_ptr<Core> core, int listenFd,
                  dev_t device, ino_t inode);

    std::filesystem::path socketPath_;
    std::shared_ptr<Core> core_;
    dev_t socketDevice_;
    ino_t socketInode_;
    std::thread thread_;
};

} // namespace halcyra::sim
