/*
 * Runs agent processes and halcyra-sim in a private folder and observes them from outside, through
 * exit statuses, captured output and the log file. Both programs start through spawn with an
 * environment built afresh each time, so a changed setting reaches the next process and not those
 * already running. Agents append their output to shared files, while halcyra-sim writes to a pipe
 * that waitForSim drains and parses. Waits for a condition go through eventually, which polls
 * until the guard. A process id stays in agents_ or sims_ until it is collected, and the
 * destructor kills whatever is left there.
 */
#include "EndToEndTests/AgentUnderTest.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace halcyra::e2e {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

// Variables of the test's own environment that would point the agent at the user's world.
bool isReplaced(const std::string& entry) {
    // The locale names are dropped without a successor of the same name; environment adds
    // LANGUAGE=en instead. The clock and hold variables return only when the matching setting is
    // on.
    static const std::vector<std::string> names = {"HOME",
                                                   "LANG",
                                                   "LANGUAGE",
                                                   "LC_ALL",
                                                   "LC_MESSAGES",
                                                   "XDG_RUNTIME_DIR",
                                                   "XPC_SERVICE_NAME",
                                                   "HALCYRA_SIM_SOCKET",
                                                   "HALCYRA_SIM_CLOCK",
                                                   "HALCYRA_LAUNCHCTL_RECORD",
                                                   "HALCYRA_LAUNCHCTL_EXIT_STATUS",
                                                   "HALCYRA_SIM_HOLD_LAUNCH"};
    // The whole name is compared, so "HOMEBREW_PREFIX=/x" is kept although it begins with HOME. An
    // entry without '=' counts as a name in full.
    const std::string name = entry.substr(0, entry.find('='));
    return std::find(names.begin(), names.end(), name) != names.end();
}

// An exit with 3 gives 3; an end by SIGKILL (9) gives 128 + 9 = 137.
int statusOf(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// The output of a finished halcyra-sim: its one JSON value.
json parseAnswer(const std::string& output) {
    // With exceptions off, malformed or empty output yields a discarded value, which is turned
    // into null here so that callers can compare and dump it.
    json value = json::parse(output, nullptr, false);
    return value.is_discarded() ? json() : value;
}

// Reads `fd` to its end, for the guard at most.
std::string drain(int fd) {
    std::string output;
    const auto deadline = Clock::now() + AgentUnderTest::guard;
    char buffer[4096];
    while (Clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        // The 200 ms timeout brings the loop back to the deadline check even when the writer stays
        // silent. A timeout and an interrupted poll are both simply retried.
        if (::poll(&entry, 1, 200) <= 0) {
            continue;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Once the last write end is closed, poll wakes and read returns 0, which ends the loop.
        // On the deadline the text read so far is returned.
        if (n > 0) {
            output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    return output;
}

} // namespace

const std::vector<AgentBuild>& agentBuilds() {
    // The backend of this build's Halcyra.app.
    static const std::vector<AgentBuild> builds{
        {std::string(HALCYRA_AGENT_BACKEND) == "mac" ? "MacBackend" : "Simulated",
         HALCYRA_APP_EXECUTABLE}};
    return builds;
}

// GoogleTest appends this to the test's name, so the names must be unique and made of letters,
// digits and underscores.
std::string buildName(const ::testing::TestParamInfo<AgentBuild>& info) {
    return info.param.name;
}

void PrintTo(const AgentBuild& build, std::ostream* out) {
    *out << build.name;
}

// folder_ has to be initialised before home_ and socket_, which are paths inside it; the order of
// declaration in the class ensures that.
AgentUnderTest::AgentUnderTest(const AgentBuild& build)
    : build_(build), folder_("halcyra-e2e"), home_(folder_.path() / "home"),
      socket_(folder_.path() / "sim/control.sock") {
    fs::create_directories(home_);
}

// The processes are reaped before the output is read, so nothing they wrote is missed. The folder
// still exists at that point because members are destroyed after this body.
AgentUnderTest::~AgentUnderTest() {
    for (const pid_t pid : agents_) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    for (const auto& [pid, fd] : sims_) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(fd);
    }
    // What a sanitizer found in an agent is a fault of the agent, whichever test ran it.
    const std::string output = agentOutput();
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
}

bool AgentUnderTest::executableIsTransient() const {
    // Symbolic links are resolved first, and on macOS /tmp itself leads to /private/tmp, hence the
    // two prefixes. Their trailing slash keeps a path such as /tmpfiles/x from matching.
    const std::string path = fs::weakly_canonical(executable()).string();
    return path.starts_with("/tmp/") || path.starts_with("/private/tmp/");
}

std::vector<std::string> AgentUnderTest::environment() const {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // An inherited entry must go before its replacement is added: with HOME listed twice, a
        // lookup may well return the first one.
        if (!isReplaced(*entry)) {
            entries.emplace_back(*entry);
        }
    }
    entries.push_back("HOME=" + home_.string());
    entries.push_back("LANGUAGE=en");
    entries.push_back("HALCYRA_SIM_SOCKET=" + socket_.string());
    if (manualClock_) {
        entries.push_back("HALCYRA_SIM_CLOCK=manual");
    }
    entries.push_back("HALCYRA_LAUNCHCTL_RECORD=" + (folder_.path() / "launchctl.record").string());
    if (holdLaunch_) {
        entries.emplace_back("HALCYRA_SIM_HOLD_LAUNCH=1");
    }
    return entries;
}

// Starts `program` with standard input empty, standard output on `outputFd` and standard error
// appended to errors.txt, for agents and halcyra-sim alike. Returns -1 when the start fails.
pid_t AgentUnderTest::spawn(const fs::path& program, const std::vector<std::string>& arguments,
                            int outputFd) const {
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    // Pointers are taken once the vector is complete. Growing it would move the strings and leave
    // earlier pointers dangling.
    for (auto& argument : argv) {
        argvPointers.push_back(argument.data());
    }
    argvPointers.push_back(nullptr);
    std::vector<std::string> envp = environment();
    std::vector<char*> envpPointers;
    for (auto& entry : envp) {
        envpPointers.push_back(entry.data());
    }
    envpPointers.push_back(nullptr);

    const std::string errors = (folder_.path() / "errors.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicate made by dup2 does not carry close-on-exec, so the child keeps its standard
    // output while the original descriptor closes.
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, argv.front().c_str(), &actions, nullptr,
                                     argvPointers.data(), envpPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number directly, so 0 is the one success value.
    return result == 0 ? pid : -1;
}

pid_t AgentUnderTest::start() {
    const std::string output = (folder_.path() / "agent-output.txt").string();
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = spawn(executable(), {}, fd);
    ::close(fd);
    EXPECT_GT(pid, 0) << "cannot start " << executable();
    if (pid > 0) {
        agents_.push_back(pid);
    }
    return pid;
}

pid_t AgentUnderTest::startServing() {
    const pid_t pid = start();
    // An agent that ends early also stops the wait, so a failed start is reported at once and not
    // after the guard. The next expectation tells the two outcomes apart.
    EXPECT_TRUE(eventually([&] { return !isRunning(pid) || sim({"status"}).exitStatus == 0; }));
    EXPECT_TRUE(isRunning(pid)) << agentOutput();
    return pid;
}

std::optional<int> AgentUnderTest::reap(pid_t pid) {
    // waitpid hands out a status once only, so it is remembered here and later calls for the same
    // `pid` get the same answer.
    for (const auto& [reaped, status] : exits_) {
        if (reaped == pid) {
            return status;
        }
    }
    const auto found = std::find(agents_.begin(), agents_.end(), pid);
    int waitStatus = 0;
    if (found == agents_.end() || ::waitpid(pid, &waitStatus, WNOHANG) != pid) {
        return std::nullopt;
    }
    // A reaped id may be reused by the system; leaving it in agents_ would let the destructor kill
    // an unrelated process.
    agents_.erase(found);
    exits_.emplace_back(pid, statusOf(waitStatus));
    return exits_.back().second;
}

bool AgentUnderTest::isRunning(pid_t pid) {
    // An id that is not in agents_ counts as not running. The search is needed because reap gives
    // nothing both for a live agent and for an unknown id.
    return std::find(agents_.begin(), agents_.end(), pid) != agents_.end() && !reap(pid);
}

std::optional<int> AgentUnderTest::waitForExit(pid_t pid) {
    std::optional<int> status;
    if (eventually([&] { return (status = reap(pid)).has_value(); })) {
        return status;
    }
    ::kill(pid, SIGKILL);
    // The killed agent stays in agents_, so the destructor or a later reap still collects it.
    ADD_FAILURE() << "agent " << pid << " still ran after the guard";
    return std::nullopt;
}

pid_t AgentUnderTest::startSim(const std::vector<std::string>& arguments) {
    int pipeFds[2];
    // Close-on-exec keeps processes started later from inheriting this pipe. The parent's write
    // end is closed after the spawn, or drain would never see the end of the output.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 failed";
        return -1;
    }
    std::vector<std::string> withJson = {"--json"};
    withJson.insert(withJson.end(), arguments.begin(), arguments.end());
    const pid_t pid = spawn(HALCYRA_SIM_EXECUTABLE, withJson, pipeFds[1]);
    ::close(pipeFds[1]);
    if (pid <= 0) {
        ::close(pipeFds[0]);
        ADD_FAILURE() << "cannot start halcyra-sim";
        return -1;
    }
    sims_.emplace_back(pid, pipeFds[0]);
    return pid;
}

SimAnswer AgentUnderTest::waitForSim(pid_t pid) {
    const auto found = std::find_if(sims_.begin(), sims_.end(),
                                    [pid](const auto& entry) { return entry.first == pid; });
    if (found == sims_.end()) {
        return {};
    }
    const int fd = found->second;
    // From here this call alone is responsible for the process and its pipe. An id already
    // collected gets the default answer: status -1 and a null value.
    sims_.erase(found);
    // Draining comes before waiting, since a process blocked on a full pipe would never exit.
    const std::string output = drain(fd);
    int waitStatus = 0;
    if (!eventually([&] { return ::waitpid(pid, &waitStatus, WNOHANG) == pid; })) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ADD_FAILURE() << "halcyra-sim did not end";
        return {};
    }
    return {statusOf(waitStatus), parseAnswer(output)};
}

SimAnswer AgentUnderTest::sim(const std::vector<std::string>& arguments) {
    const pid_t pid = startSim(arguments);
    return pid > 0 ? waitForSim(pid) : SimAnswer{};
}

json AgentUnderTest::simOk(const std::vector<std::string>& arguments) {
    SimAnswer answer = sim(arguments);
    std::string words;
    for (const auto& argument : arguments) {
        words += " " + argument;
    }
    EXPECT_EQ(answer.exitStatus, 0) << "halcyra-sim" << words << ": " << answer.value.dump();
    return answer.exitStatus == 0 ? answer.value : json();
}

json AgentUnderTest::advance(double seconds) {
    std::ostringstream text;
    // The default format writes 30.0 as "30" and 2.5 as "2.5", with at most six significant
    // digits.
    text << seconds;
    return simOk({"clock", "advance", text.str()});
}

bool AgentUnderTest::eventually(const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + guard;
    while (Clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last check catches a condition that came true during the final sleep. Conditions run
    // repeatedly, so they must tolerate that.
    return condition();
}

json AgentUnderTest::waitForSymbol(const std::string& symbol) {
    json status;
    const bool shown = eventually([&] {
        status = sim({"status"}).value;
        // The object check has to come first, because value() throws on null, which is what a
        // failed call leaves in `status`.
        return status.is_object() && status.value("symbol", json()) == symbol;
    });
    EXPECT_TRUE(shown) << "the status item never showed " << symbol << "; last " << status.dump();
    return shown ? status : json();
}

std::vector<std::string> AgentUnderTest::log() const {
    std::vector<std::string> entries;
    std::istringstream lines(test::readFile(logFile()));
    for (std::string line; std::getline(lines, line);) {
        // "[time] [LEVEL] message"
        const auto levelStart = line.find("] [");
        // In "[12:00:00] [INFO] Ready", levelStart is 9 and levelEnd 16, so the level is the 4
        // characters from 12 and the message starts at 18: "INFO Ready". Lines of another shape
        // are skipped.
        const auto levelEnd =
            levelStart == std::string::npos ? levelStart : line.find("] ", levelStart + 3);
        if (levelEnd != std::string::npos) {
            entries.push_back(line.substr(levelStart + 3, levelEnd - levelStart - 3) + " " +
                              line.substr(levelEnd + 2));
        }
    }
    return entries;
}

std::size_t AgentUnderTest::count(const std::string& entry) const {
    const auto entries = log();
    return static_cast<std::size_t>(std::count(entries.begin(), entries.end(), entry));
}

// The whole log is counted, including entries from before the call. To wait for a fresh one, pass
// the earlier count plus one.
bool AgentUnderTest::waitForLog(const std::string& entry, std::size_t times) {
    const bool found = eventually([&] { return count(entry) >= times; });
    EXPECT_TRUE(found) << "the log never held " << times << " x \"" << entry << "\"; log:\n"
                       << test::readFile(logFile());
    return found;
}

// The order of the log decides, not that of `entries`. The list must not be empty, since the
// failure message reads its first element.
std::optional<std::string> AgentUnderTest::waitForAnyLog(const std::vector<std::string>& entries) {
    std::optional<std::string> found;
    eventually([&] {
        for (const auto& line : log()) {
            if (std::find(entries.begin(), entries.end(), line) != entries.end()) {
                found = line;
                return true;
            }
        }
        return false;
    });
    EXPECT_TRUE(found) << "the log never held \"" << entries.front() << "\" or its alternatives;"
                       << " log:\n"
                       << test::readFile(logFile());
    return found;
}

// Standard output comes first and standard error after it, so the text does not show how the two
// interleaved.
std::string AgentUnderTest::agentOutput() const {
    return test::readFile(folder_.path() / "agent-output.txt") +
           test::readFile(folder_.path() / "errors.txt");
}

} // namespace halcyra::e2e
