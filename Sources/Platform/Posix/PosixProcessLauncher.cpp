/*
 * Starts a child program with its output discarded and blocks the caller until it ends. A start
 * that fails comes back through failedStart with launchError set, while a child that ran reports
 * only terminationStatus.
 */
#include "Platform/Posix/PosixProcessLauncher.h"

#include "Platform/Posix/ErrorText.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <utility>

extern char** environ;

namespace halcyra::platform {

namespace {

ProcessResult failedStart(const std::string& executablePath, int error) {
    ProcessResult result;
    result.launchError = error;
    result.errorDescription = "Couldn't start \"" + executablePath + "\": " + errorText(error);
    return result;
}

} // namespace

PosixProcessLauncher::PosixProcessLauncher(std::filesystem::path systemRoot)
    : systemRoot_(std::move(systemRoot)) {}

ProcessResult PosixProcessLauncher::runAndWait(const std::string& executablePath,
                                               const std::vector<std::string>& arguments) {
    const std::filesystem::path given(executablePath);
    // With a systemRoot_ of "/srv/root", "/bin/ls" starts from "/srv/root/bin/ls". A relative path
    // is left alone and, as posix_spawn does not search PATH, is taken from the current folder.
    const std::string startedPath = given.is_absolute() && systemRoot_ != "/"
                                        ? (systemRoot_ / given.relative_path()).string()
                                        : executablePath;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    // The child sees the path as given, without the root. The pointers borrow the caller's
    // strings, which outlive this call.
    argv.push_back(const_cast<char*>(executablePath.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (int error = posix_spawn_file_actions_init(&actions); error != 0) {
        return failedStart(executablePath, error);
    }
    // These calls return their error instead of setting errno; the first one skips the later steps
    // but still reaches the destroy below.
    int error = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (error == 0) {
        // Has to follow the open: it copies whatever standard output is at that point.
        error = posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t pid = 0;
    if (error == 0) {
        error = posix_spawn(&pid, startedPath.c_str(), &actions, nullptr, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return failedStart(executablePath, error);
    }

    ProcessResult result;
    int status = 0;
    // Only a wait interrupted by a signal is tried again.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            // Started, but its end cannot be observed (children reaped elsewhere).
            result.terminationStatus = -1;
            return result;
        }
    }
    if (WIFEXITED(status)) {
        result.terminationStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // The shell's convention: a child ended by SIGKILL (9) gives 137.
        result.terminationStatus = 128 + WTERMSIG(status);
    }
    return result;
}

} // namespace halcyra::platform
