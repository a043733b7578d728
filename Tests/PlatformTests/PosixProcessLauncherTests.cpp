/*
 * Starts real programs through the launcher and checks both what they did and what the
 * ProcessResult says about it. Programs leave evidence in files of a temporary folder, because
 * their standard outputs are discarded. A result is first asked whether the launch worked: only
 * then does the termination status count, otherwise the launch error and its description do.
 */
#include "Platform/Posix/PosixProcessLauncher.h"
#include "Support/TemporaryFolder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace halcyra::platform {
namespace {

// The test framework builds a new fixture for each case, so files of one case never meet those of
// another.
class PosixProcessLauncherTest : public ::testing::Test {
protected:
    test::TemporaryFolder folder_{"halcyra-spawn"};
    PosixProcessLauncher launcher_;
};

TEST_F(PosixProcessLauncherTest, PassesEveryArgumentVerbatimWithoutAShell) {
    const auto out = folder_.path() / "args";
    const std::vector<std::string> arguments = {"a b", "$HOME;*", "", "'\"`x`", "line\nbreak"};
    // After -c and the script, the shell takes the next argument as $0, here the output file, and
    // the rest as "$@". printf repeats its format per argument, so each one ends in a bar and the
    // empty one shows as two bars in a row.
    std::vector<std::string> all = {"-c", "printf '%s|' \"$@\" > \"$0\"", out.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());

    const ProcessResult result = launcher_.runAndWait("/bin/sh", all);
    ASSERT_TRUE(result.launched()) << result.errorDescription;
    EXPECT_EQ(result.terminationStatus, 0);
    EXPECT_EQ(test::readFile(out), "a b|$HOME;*||'\"`x`|line\nbreak|");
}

TEST_F(PosixProcessLauncherTest, ReportsHowTheProgramEnded) {
    struct Case {
        std::string script;
        int status;
    };
    // $$ is the shell's own process id, so the last script kills itself with signal 9. Death by a
    // signal is reported as 128 plus its number, here 137.
    for (const Case& testCase :
         std::vector<Case>{{"exit 0", 0}, {"exit 3", 3}, {"kill -9 $$", 128 + 9}}) {
        const ProcessResult result = launcher_.runAndWait("/bin/sh", {"-c", testCase.script});
        ASSERT_TRUE(result.launched()) << testCase.script;
        EXPECT_EQ(result.terminationStatus, testCase.status) << testCase.script;
    }
}

TEST_F(PosixProcessLauncherTest, AProgramThatCannotStartIsAnErrorWithItsPath) {
    const auto notExecutable = folder_.path() / "data";
    std::ofstream(notExecutable) << "x";
    struct Case {
        std::string path;
        int error;
    };
    // A bare name is not looked up on the search path.
    for (const Case& testCase : std::vector<Case>{{(folder_.path() / "missing").string(), ENOENT},
                                                  {"sh", ENOENT},
                                                  {notExecutable.string(), EACCES}}) {
        const ProcessResult result = launcher_.runAndWait(testCase.path, {});
        EXPECT_FALSE(result.launched()) << testCase.path;
        EXPECT_EQ(result.launchError, testCase.error) << testCase.path;
        EXPECT_NE(result.errorDescription.find(testCase.path), std::string::npos)
            << result.errorDescription;
    }
}

TEST_F(PosixProcessLauncherTest, StartsAbsolutePathsFromUnderItsSystemRoot) {
    const auto root = folder_.path() / "root";
    std::filesystem::create_directories(root / "bin");
    const auto out = folder_.path() / "ran";
    {
        // The inner block closes the stream before the launch, so the script is completely written
        // and no longer open for writing when it is executed.
        std::ofstream script(root / "bin/tool");
        script << "#!/bin/sh\nprintf '%s' \"$1\" > \"$1\"\n";
    }
    std::filesystem::permissions(root / "bin/tool", std::filesystem::perms::owner_all);

    // Only the program's path is placed under the root. The argument reaches the script unchanged,
    // which writes that path into the file it names.
    PosixProcessLauncher rooted(root);
    const ProcessResult result = rooted.runAndWait("/bin/tool", {out.string()});
    ASSERT_TRUE(result.launched()) << result.errorDescription;
    EXPECT_EQ(result.terminationStatus, 0);
    EXPECT_EQ(test::readFile(out), out.string());

    // The host's own /bin/sh must not be used: the root holds just bin/tool. The message quotes
    // the path as the caller gave it, without the root in front.
    const ProcessResult missing = rooted.runAndWait("/bin/sh", {"-c", "exit 0"});
    EXPECT_EQ(missing.launchError, ENOENT);
    EXPECT_NE(missing.errorDescription.find("\"/bin/sh\""), std::string::npos)
        << missing.errorDescription;
}

TEST_F(PosixProcessLauncherTest, SendsTheProgramsOutputsToTheNullDevice) {
    const auto captured = folder_.path() / "captured";
    const int capture = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(capture, 0);
    // Text still buffered by this process must go out before the descriptors are switched, or it
    // could land in the captured file.
    fflush(stdout);
    fflush(stderr);
    const int savedOut = dup(STDOUT_FILENO);
    const int savedErr = dup(STDERR_FILENO);
    dup2(capture, STDOUT_FILENO);
    dup2(capture, STDERR_FILENO);

    const ProcessResult result = launcher_.runAndWait("/bin/sh", {"-c", "echo out; echo err >&2"});

    // The real outputs come back before any further assertion, so that a failure message is not
    // written into the captured file.
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    close(capture);
    ASSERT_TRUE(result.launched());
    EXPECT_EQ(test::readFile(captured), "");
}

} // namespace
} // namespace halcyra::platform
