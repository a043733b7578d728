#include "SimulatedMac/LaunchctlRecord.h"
#include "SimulatedMac/SimProcessLauncher.h"
#include "SimulatedMac/SimulatedRoot.h"
#include "Support/TemporaryFolder.h"

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace halcyra::sim {
namespace {

class SimLaunchctlTest : public ::testing::Test {
protected:
    // Gives each case its own record and clears the exit status, which an earlier case may have
    // left at 5.
    void SetUp() override {
        record_ = folder_.path() / "record";
        setenv(LaunchctlRecord::pathVariable, record_.c_str(), 1);
        unsetenv(LaunchctlRecord::exitStatusVariable);
    }
    // Cases that move the simulated root put it back, for the cases after them.
    void TearDown() override {
        // An unset variable is removed again rather than set to an empty string, which would be a
        // different state.
        if (savedRoot_) {
            setenv(rootVariable, savedRoot_->c_str(), 1);
        } else {
            unsetenv(rootVariable);
        }
    }

    static constexpr const char* rootVariable = "HALCYRA_SIM_ROOT";
    // Read while the fixture is constructed, before the body of a case can change the variable.
    const std::optional<std::string> savedRoot_ = [] {
        const char* value = std::getenv(rootVariable);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }();
    test::TemporaryFolder folder_{"halcyra-launchctl"};
    std::filesystem::path record_;
    SimProcessLauncher launcher_;
};

TEST_F(SimLaunchctlTest, TheSystemLaunchctlIsTheStandInUnderTheSimulatedRoot) {
    EXPECT_EQ(resolveSystemPath("/bin/launchctl"),
              std::filesystem::path(HALCYRA_SIM_ROOT) / "bin/launchctl");
    // Arguments that would break a careless record format: line breaks, quotes, an empty argument,
    // a run with no arguments and text that looks like a length prefix.
    const std::vector<std::vector<std::string>> runs = {
        {"bootstrap", "gui/501", "/Users/a&b/<x> \"q\"\n/com.quorvel.Halcyra.plist"},
        {"bootout", "gui/501/com.quorvel.Halcyra"},
        {},
        {"", "12:34\n", std::string("nul\0byte", 8)},
    };
    // All runs go to the same record, so each must add to it and keep the order.
    for (const auto& arguments : runs) {
        const platform::ProcessResult result = launcher_.runAndWait("/bin/launchctl", arguments);
        ASSERT_TRUE(result.launched()) << result.errorDescription;
        EXPECT_EQ(result.terminationStatus, 0);
    }
    // An argument ends at its first NUL on the way through exec, as on any POSIX system.
    auto expected = runs;
    expected[3][2] = "nul";
    EXPECT_EQ(LaunchctlRecord::read(record_), expected);
}

TEST_F(SimLaunchctlTest, ExitsWithTheStatusATestAsksFor) {
    setenv(LaunchctlRecord::exitStatusVariable, "5", 1);
    // A nonzero exit is not a failed launch: launched() stays true and the arguments are still
    // recorded.
    const platform::ProcessResult result = launcher_.runAndWait("/bin/launchctl", {"list"});
    ASSERT_TRUE(result.launched());
    EXPECT_EQ(result.terminationStatus, 5);
    EXPECT_EQ(LaunchctlRecord::read(record_), (std::vector<std::vector<std::string>>{{"list"}}));
}

TEST_F(SimLaunchctlTest, WithoutARecordPathItRecordsUnderTheSimulatedRootItIsStartedFrom) {
    const auto root = folder_.path() / "root";
    std::filesystem::create_directories(root / "bin");
    std::filesystem::copy_file(std::filesystem::path(HALCYRA_SIM_ROOT) / "bin/launchctl",
                               root / "bin/launchctl");
    setenv("HALCYRA_SIM_ROOT", root.c_str(), 1);
    unsetenv(LaunchctlRecord::pathVariable);

    ASSERT_TRUE(launcher_.runAndWait("/bin/launchctl", {"print"}).launched());
    // The default path follows the root set in the environment now, the same one the child
    // inherited.
    EXPECT_EQ(LaunchctlRecord::defaultPath(), root / "var/log/launchctl.record");
    EXPECT_EQ(LaunchctlRecord::read(LaunchctlRecord::defaultPath()),
              (std::vector<std::vector<std::string>>{{"print"}}));
}

TEST_F(SimLaunchctlTest, ASimulatedMacWithoutLaunchctlCannotStartIt) {
    // The folder exists but has no bin/launchctl. The failure shows in launchError, not as an exit
    // status.
    setenv("HALCYRA_SIM_ROOT", folder_.path().c_str(), 1);
    const platform::ProcessResult result = launcher_.runAndWait("/bin/launchctl", {"list"});
    EXPECT_FALSE(result.launched());
    EXPECT_EQ(result.launchError, ENOENT);
    EXPECT_FALSE(result.errorDescription.empty());
}

TEST(LaunchctlRecordTest, ADamagedTailIsIgnored) {
    const std::string whole = LaunchctlRecord::encode({"a", "b:c"}) + LaunchctlRecord::encode({});
    EXPECT_EQ(LaunchctlRecord::decode(whole),
              (std::vector<std::vector<std::string>>{{"a", "b:c"}, {}}));
    // The tail announces five bytes and holds two. That run is dropped whole, and the two complete
    // runs before it survive, including the empty one.
    EXPECT_EQ(LaunchctlRecord::decode(whole + "2\n5:ab"),
              (std::vector<std::vector<std::string>>{{"a", "b:c"}, {}}));
    EXPECT_EQ(LaunchctlRecord::decode("x\n"), (std::vector<std::vector<std::string>>{}));
}

} // namespace
} // namespace halcyra::sim
