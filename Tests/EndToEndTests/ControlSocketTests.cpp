// A stranger on the control socket: whatever it sends, the running agent answers or drops it
// and goes on serving everyone else.
#include "EndToEndTests/AgentUnderTest.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace halcyra::e2e {
namespace {

using nlohmann::json;

// Talks to the control socket directly, one JSON request or answer per line, so that the tests can
// send bytes the simulator's own client would not. connectTo gives a descriptor that the caller
// closes, or a negative value on failure; send writes to it and readLine takes answers off it,
// with the caller keeping one buffer per connection. The first case misuses a socket the agent is
// serving. The second occupies the socket path before the agent starts, so its setup must be
// complete before start is called.
int connectTo(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts a path that is too long and still terminates it, so sun_path cannot overflow.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The next line the agent sends on `fd`, or empty when it closes or the guard runs out.
std::string readLine(int fd, std::string& buffer) {
    // The steady clock keeps the guard independent of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + AgentUnderTest::guard;
    // A line left over from an earlier read ends the loop at once, without touching the socket.
    while (buffer.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        // Waiting in steps of 200 ms returns to the deadline check regularly, where a bare read
        // could block for good on a silent agent. A timeout or an interrupted poll just tries
        // again.
        if (::poll(&entry, 1, 200) <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // 0 means the agent closed the connection, a negative value that reading failed. A partial
        // line already received then counts as no answer.
        if (n <= 0) {
            break;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    const auto end = buffer.find('\n');
    if (end == std::string::npos) {
        return {};
    }
    std::string line = buffer.substr(0, end);
    // One read may bring more than one line. From "a\nb" the caller gets "a", and "b" stays in the
    // buffer for the next call.
    buffer.erase(0, end + 1);
    return line;
}

void send(int fd, const std::string& bytes) {
    // MSG_NOSIGNAL turns a connection closed by the agent into a failed assertion; otherwise
    // SIGPIPE would end the whole test process.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

class ControlSocketTest : public AgentBuildTest {};

TEST_P(ControlSocketTest, StrangerSendingGarbageLeavesTheAgentServing) {
    AgentUnderTest world(GetParam());
    const pid_t agent = world.startServing();
    world.waitForSymbol("visionpro");

    const int stranger = connectTo(world.socketPath());
    ASSERT_GE(stranger, 0);
    std::string buffer;
    // Each bad line gets an error answer on the same connection, and the next line is read.
    const std::vector<std::string> badLines = {
        "hello agent",
        std::string("\x00\xff\xfe{]", 5),
        R"({"v":1,"id":1,"cmd":"no-such-command"})",
        R"({"v":99,"id":2,"cmd":"status"})",
        R"([1,2,3])",
    };
    // The second entry is built with an explicit length of 5, since its leading zero byte would
    // otherwise end the string at once.
    for (const auto& line : badLines) {
        send(stranger, line + "\n");
        // With exceptions off, an empty or malformed answer parses to a discarded value, which the
        // is_object check below reports as a missing answer.
        const json answer = json::parse(readLine(stranger, buffer), nullptr, false);
        ASSERT_TRUE(answer.is_object()) << "no answer to " << json(line).dump();
        EXPECT_EQ(answer["ok"], false) << answer;
        EXPECT_TRUE(answer["error"]["code"].is_string()) << answer;
    }
    // A good line still works on that connection after all that.
    send(stranger, R"({"v":1,"id":3,"cmd":"status"})"
                   "\n");
    const json good = json::parse(readLine(stranger, buffer), nullptr, false);
    EXPECT_EQ(good["ok"], true) << good;
    EXPECT_EQ(good["result"]["tooltip"], text::armedTooltip);
    // Half a request, then silence, then gone.
    send(stranger, R"({"v":1,"id":4,"cmd":"sta)");
    ::close(stranger);

    const int silent = connectTo(world.socketPath());
    ASSERT_GE(silent, 0);
    // Another client is served while the silent one keeps its connection open.
    EXPECT_EQ(world.simOk({"status"})["symbol"], "visionpro");
    // Uses sim because a refusal is the expected result: the agent was reached and answered with
    // an error, hence status 3.
    const SimAnswer refused = world.sim({"headset", "remove", "Nobody"});
    EXPECT_EQ(refused.exitStatus, 3);
    EXPECT_EQ(refused.value["error"]["code"], "not-found") << refused.value;
    ::close(silent);

    // The same process as at the start, and connecting a headset then shows that more than its
    // socket still works.
    EXPECT_TRUE(world.isRunning(agent));
    world.simOk({"headset", "add", "Studio Vision Pro"});
    world.waitForSymbol("visionpro.fill");
}

TEST_P(ControlSocketTest, ASocketHeldByAnAgentThatCannotAnswerIsLeftAloneWithoutWaiting) {
    AgentUnderTest world(GetParam());
    // What a stopped agent leaves: a socket that listens, never accepts, its backlog full.
    const auto socketPath = world.socketPath();
    std::filesystem::create_directories(socketPath.parent_path());
    ::chmod(socketPath.parent_path().c_str(), 0700);
    const int holder = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 0), 0);
    std::vector<int> waiting;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            break;
        }
        waiting.push_back(fd);
    }
    ASSERT_FALSE(waiting.empty());

    const pid_t agent = world.start();
    ASSERT_TRUE(world.waitForLog("INFO Halcyra launching (v" HALCYRA_VERSION
                                 ", native SidecarCore, lang=en)"));
    const auto entries = world.log();
    const std::string warning = "WARN Simulated Mac control socket unavailable, running without "
                                "it: Another agent already serves " +
                                socketPath.string() + ".";
    EXPECT_EQ(std::count(entries.begin(), entries.end(), warning), 1)
        << test::readFile(world.logFile());
    // And on the terminal that started it, beside the log.
    EXPECT_NE(world.agentOutput().find("halcyra: " + warning.substr(std::string("WARN ").size())),
              std::string::npos)
        << world.agentOutput();
    EXPECT_TRUE(world.isRunning(agent));
    struct stat held {};
    EXPECT_EQ(::lstat(socketPath.c_str(), &held), 0) << "the held socket was taken over";
    for (const int fd : waiting) {
        ::close(fd);
    }
    ::close(holder);
}

INSTANTIATE_TEST_SUITE_P(Builds, ControlSocketTest, ::testing::ValuesIn(agentBuilds()), buildName);

} // namespace
} // namespace halcyra::e2e
