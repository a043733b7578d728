/*
 * Checks the POSIX file helpers against real files in a temporary folder made afresh for each
 * test. The write tests look at the content, the mode and the number of entries left in the
 * folder, so a stray temporary file would show. The last test runs the executable check over a
 * table of paths.
 */
#include "Platform/Posix/AtomicFile.h"
#include "Platform/Posix/ExecutableFile.h"
#include "Support/TemporaryFolder.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace halcyra::platform {
namespace {

class FileTest : public ::testing::Test {
protected:
    // Counts direct children only, whatever their kind, so a leftover with any name is noticed.
    std::size_t entryCount() const {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator(folder_.path())) {
            ++count;
        }
        return count;
    }

    test::TemporaryFolder folder_{"halcyra-file"};
};

TEST_F(FileTest, ReplacesTheContentWholeWithReadableMode) {
    const auto path = folder_.path() / "file.plist";
    std::ofstream(path) << "a much longer old content that must not survive in part";
    // The length is given because of the embedded zero: 3 + 1 + 5 = 9 bytes, where a plain C
    // string would end after "new".
    ASSERT_EQ(writeFileAtomically(path, std::string_view("new\0bytes", 9)), std::nullopt);
    EXPECT_EQ(test::readFile(path), std::string("new\0bytes", 9));
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    EXPECT_EQ(entryCount(), 1u);
}

TEST_F(FileTest, AFailedWriteIsDescribedAndLeavesNothingBehind) {
    // A folder where the file should be cannot be replaced by a rename.
    const auto blocked = folder_.path() / "blocked";
    std::filesystem::create_directory(blocked);
    std::optional<std::string> failure = writeFileAtomically(blocked, "x");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find(blocked.string()), std::string::npos) << *failure;
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    // The one entry is the blocking folder itself.
    EXPECT_EQ(entryCount(), 1u);

    // Here the parent folder does not exist, so the failure carries the system's own error text.
    failure = writeFileAtomically(folder_.path() / "missing/file", "x");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("No such file or directory"), std::string::npos) << *failure;
}

TEST_F(FileTest, ExecutableFilesAreFilesThatMayBeExecuted) {
    const auto executable = folder_.path() / "tool";
    const auto plain = folder_.path() / "data";
    std::ofstream(executable) << "#!/bin/sh\n";
    std::ofstream(plain) << "x";
    // Modes are set explicitly, since a newly created file has no execute bits.
    chmod(executable.c_str(), 0755);
    chmod(plain.c_str(), 0644);
    std::filesystem::create_symlink(executable, folder_.path() / "link");

    struct Case {
        std::string path;
        bool expected;
    };
    // The link counts because its target is executable. The folder does not, although folders
    // normally carry execute bits too.
    for (const Case& testCase : std::vector<Case>{{executable.string(), true},
                                                  {(folder_.path() / "link").string(), true},
                                                  {plain.string(), false},
                                                  {folder_.path().string(), false},
                                                  {(folder_.path() / "missing").string(), false},
                                                  {"", false}}) {
        EXPECT_EQ(isExecutableFile(testCase.path), testCase.expected) << testCase.path;
    }
}

} // namespace
} // namespace halcyra::platform
