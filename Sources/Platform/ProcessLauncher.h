#pragma once

#include <string>
#include <vector>

namespace halcyra::platform {

struct ProcessResult {
    // 0 when the program was started; otherwise the errno of the failed start.
    int launchError = 0;
    // Text of the failed start, empty otherwise.
    std::string errorDescription;
    // Exit status of a started program; 128 + signal number when a signal ended it.
    int terminationStatus = 0;

    bool launched() const { return launchError == 0; }
};

// Starts child programs.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;

    // Starts the program at `executablePath` with exactly `arguments` (no shell, no search
    // path), standard output and standard error sent to the null device, and waits for it.
    virtual ProcessResult runAndWait(const std::string& executablePath,
                                     const std::vector<std::string>& arguments) = 0;
};

} // namespace halcyra::platform
