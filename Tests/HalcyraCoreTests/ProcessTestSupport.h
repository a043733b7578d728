#pragma once

// Also provides TemporaryFolder and readFile for the tests that include this.
#include "Support/TemporaryFolder.h"

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace halcyra::test {

// Sets an environment variable for the scope and restores the previous value.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, const std::string& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string name_;
    bool hadValue_ = false;
    std::string previous_;
};

// Some behaviour needs a second real process (file locks, first use of a process-wide object).
// The test program re-executes itself; a process started that way runs the named child action
// before any test and exits with the action's result. Register actions at namespace scope.
using ChildBody = int (*)();
struct ChildAction {
    ChildAction(const char* name, ChildBody body);
};

struct ChildOutcome {
    pid_t pid = -1;
    bool exited = false; // false: ended by a signal (or could not be started)
    int exitStatus = -1;
    int signal = 0;
};

// Starts this test program as a child running `action`, with `environment` added to (or
// replacing entries of) the current environment, and waits for it.
ChildOutcome runChild(const std::string& action,
                      const std::vector<std::pair<std::string, std::string>>& environment);

} // namespace halcyra::test
