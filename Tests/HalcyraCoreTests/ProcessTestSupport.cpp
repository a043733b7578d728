/*
 * Runs named actions in a second real process by starting the test program again. runChild puts
 * the action's name into the child's environment and filters the run to the current test. In the
 * child, the global test environment sees that name before any test starts, runs the registered
 * function and exits with its result, which the parent collects through waitpid. A scoped guard
 * for environment variables is also defined here.
 */
#include "ProcessTestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace halcyra::test {

namespace {

constexpr const char* childActionVariable = "HALCYRA_TEST_CHILD_ACTION";

// Built on first use, because actions register during static initialization, whose order across
// source files is not fixed.
std::map<std::string, ChildBody>& childActions() {
    static std::map<std::string, ChildBody> actions;
    return actions;
}

// Runs before the first test, so a re-executed program never reaches the tests themselves.
class ChildActionEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* name = std::getenv(childActionVariable);
        if (name == nullptr) {
            return;
        }
        // Status 125 means the name was not registered, so actions should return something else.
        auto found = childActions().find(name);
        // Skips static destructors and leak reports: the parent judges the exit status only.
        std::_Exit(found == childActions().end() ? 125 : found->second());
    }
};

[[maybe_unused]] ::testing::Environment* const childActionEnvironment =
    ::testing::AddGlobalTestEnvironment(new ChildActionEnvironment);

} // namespace

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name, const std::string& value)
    : name_(std::move(name)) {
    // Copies the old value, since setenv may invalidate the pointer, and notes whether there was
    // one, because unset and empty are restored differently.
    if (const char* previous = std::getenv(name_.c_str())) {
        hadValue_ = true;
        previous_ = previous;
    }
    ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    if (hadValue_) {
        ::setenv(name_.c_str(), previous_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ChildAction::ChildAction(const char* name, ChildBody body) {
    childActions()[name] = body;
}

ChildOutcome runChild(const std::string& action,
                      const std::vector<std::pair<std::string, std::string>>& environment) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        // Splits at the first equals sign, so A=b=c gives A the value b=c.
        auto equals = text.find('=');
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    for (const auto& [name, value] : environment) {
        variables[name] = value;
    }
    // Set last, so the caller's entries cannot replace it.
    variables[childActionVariable] = action;

    std::vector<std::string> envStrings;
    for (const auto& [name, value] : variables) {
        envStrings.push_back(name + "=" + value);
    }
    // Points into envStrings, which must be complete by now and stay unchanged until the spawn.
    std::vector<char*> envp;
    for (auto& text : envStrings) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    // The current test only, so the child's test framework has something to run and therefore
    // sets up the environment that carries out the action.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string program = "/proc/self/exe";
    // The names come from the running test, so runChild must be called inside one.
    std::string filter =
        "--gtest_filter=" + std::string(info->test_suite_name()) + "." + std::string(info->name());
    std::vector<char*> argv{program.data(), filter.data(), nullptr};

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The framework's banner would only clutter the parent's output.
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    ChildOutcome outcome;
    int spawned =
        ::posix_spawn(&outcome.pid, program.c_str(), &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        // posix_spawn leaves the pid unspecified on failure, so it is reset.
        outcome.pid = -1;
        return outcome;
    }
    int status = 0;
    while (::waitpid(outcome.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        outcome.exited = true;
        // Only the low eight bits arrive: a result of 256 reads as 0.
        outcome.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

} // namespace halcyra::test
