/*
 * Checks that the start-at-login setting stays consistent across three places: the property list
 * in the home folder's LaunchAgents, two stored preferences, and launchctl. A test builds a
 * manager over a temporary home, a fake environment and a set of paths that count as executable,
 * acts through ensureInstalledIfNeeded or setEnabled, then reads back the file, the preferences
 * and the log. launchctl is simulated and records its arguments in a file. Its runs happen in the
 * background, in the order queued, so a test has to wait for a number of runs, or destroy the
 * manager, before it reads that record.
 */
#include "Halcyra/LaunchAgentManager.h"
#include "Platform/Posix/PosixPropertyListSerialization.h"
#include "Platform/Posix/PropertyListUserDefaults.h"
#include "SimulatedMac/LaunchctlRecord.h"
#include "SimulatedMac/SimProcessLauncher.h"
#include "SimulatedMac/SimulatedRoot.h"
#include "Support/CapturedLog.h"
#include "Support/TemporaryFolder.h"
#include "TemporaryHome.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <plist/plist.h>
#include <set>
#include <unistd.h>

namespace halcyra {
namespace {

using Runs = std::vector<std::vector<std::string>>;

// The simulated Mac's launcher, telling the test when each run has ended.
class ObservedLauncher final : public platform::ProcessLauncher {
public:
    // The run is counted only after the simulated launcher has returned, so whoever is woken finds
    // its record complete. The lock is taken after the run, so a slow run does not block a waiting
    // test.
    platform::ProcessResult runAndWait(const std::string& executablePath,
                                       const std::vector<std::string>& arguments) override {
        platform::ProcessResult result = simulated_.runAndWait(executablePath, arguments);
        std::lock_guard lock(mutex_);
        ++finished_;
        changed_.notify_all();
        return result;
    }
    // Waits (bounded, so a fault fails instead of hanging) until `count` runs have ended.
    bool waitForRuns(int count) {
        // The count is the total since this launcher was made, not since the last wait. Runs that
        // ended before the call are included, so a wait that comes late returns at once.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60),
                                 [&] { return finished_ >= count; });
    }

private:
    sim::SimProcessLauncher simulated_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_, and only ever grows.
    int finished_ = 0;
};

// The map is open to the tests so that they can change a variable after the manager is built. A
// name that is absent gives nullopt, which differs from a name set to an empty string.
class FakeEnvironment final : public platform::Environment {
public:
    std::optional<std::string> value(const std::string& name) const override {
        auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    std::map<std::string, std::string> values;
};

const std::string kBundlePath = "/Users/tester/Applications/Halcyra.app/Contents/MacOS/Halcyra";
// The installed copy that the manager names in the file when its own bundle path will not do.
const std::string kFallbackPath = "/Applications/Halcyra.app/Contents/MacOS/Halcyra";

class LaunchAgentManagerTest : public ::testing::Test {
protected:
    // The prefix becomes part of the home folder's name, which lets a derived fixture put awkward
    // characters into every path under it.
    explicit LaunchAgentManagerTest(const std::string& homePrefix = "halcyra-agent")
        : home_(homePrefix) {}

    void SetUp() override {
        record_ = home_.path() / "launchctl.record";
        // The simulated launchctl learns from this variable where to write. The record lies in the
        // test's own home, so runs of other tests do not show up in it.
        setenv(sim::LaunchctlRecord::pathVariable, record_.c_str(), 1);
        // The environment belongs to the whole process, so a status set by an earlier test would
        // otherwise still apply here.
        unsetenv(sim::LaunchctlRecord::exitStatusVariable);
        defaults_ = std::make_unique<platform::PropertyListUserDefaults>(
            home_.path() / "Library/Preferences/com.quorvel.Halcyra.plist");
    }

    // The executable check looks into executables_ at each call, so a test may change the set
    // after building the manager, and no real program has to exist at these paths.
    std::unique_ptr<LaunchAgentManager>
    makeManager(std::optional<std::string> bundlePath = kBundlePath) {
        return std::make_unique<LaunchAgentManager>(
            *defaults_, launcher_, environment_, propertyLists_, std::move(bundlePath),
            [this](const std::string& path) { return executables_.count(path) != 0; },
            home_.logger());
    }

    std::filesystem::path plistPath() const {
        return home_.path() / "Library/LaunchAgents/com.quorvel.Halcyra.plist";
    }
    std::string plistText() const { return test::readFile(plistPath()); }
    // The program the written file starts, or "<unreadable>".
    std::string plistProgram() const {
        const std::string text = plistText();
        plist_t root = nullptr;
        // root stays null if the text cannot be parsed. That, a root that is no dictionary, and a
        // missing first argument all end in "<unreadable>", so a comparison with a path fails
        // cleanly instead of crashing.
        plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &root);
        std::string program = "<unreadable>";
        if (root && plist_get_node_type(root) == PLIST_DICT) {
            char* value = nullptr;
            plist_get_string_val(
                plist_array_get_item(plist_dict_get_item(root, "ProgramArguments"), 0), &value);
            if (value) {
                program = value;
            }
            // libplist hands out a copy of the string that the caller must free, while the node
            // itself belongs to the tree. Freeing a null pointer does nothing, so no check is
            // needed.
            std::free(value);
        }
        if (root) {
            plist_free(root);
        }
        return program;
    }
    // Text the manager would not write itself, so finding it later proves that the file was left
    // alone. The folder is made first because a new home may lack it.
    void writeStalePlist() const {
        std::filesystem::create_directories(plistPath().parent_path());
        std::ofstream(plistPath()) << "stale";
    }
    // Keeps a key that was never stored (nullopt) apart from a stored false, a difference the
    // start-up step depends on.
    std::optional<bool> stored(const std::string& key) const {
        return defaults_->hasObjectForKey(key) ? std::optional(defaults_->boolForKey(key))
                                               : std::nullopt;
    }
    // The launchctl runs so far, once `count` of them have ended.
    Runs runsAfter(int count) {
        // On a timeout the failure is noted and the record is still read, so the comparison that
        // follows shows which runs did happen.
        EXPECT_TRUE(launcher_.waitForRuns(count));
        return sim::LaunchctlRecord::read(record_);
    }
    // Loading names the user's domain and the file; unloading names the domain with the label. For
    // user 501 that is "gui/501" plus the path, against "gui/501/com.quorvel.Halcyra".
    static std::vector<std::string> bootstrap(const std::filesystem::path& plist) {
        return {"bootstrap", "gui/" + std::to_string(getuid()), plist.string()};
    }
    static std::vector<std::string> bootout() {
        return {"bootout", "gui/" + std::to_string(getuid()) + "/com.quorvel.Halcyra"};
    }

    // Declared first and so destroyed last, after defaults_, whose file lies in this folder.
    testing::TemporaryHome home_;
    std::filesystem::path record_;
    std::unique_ptr<platform::PropertyListUserDefaults> defaults_;
    ObservedLauncher launcher_;
    FakeEnvironment environment_;
    platform::PosixPropertyListSerialization propertyLists_;
    // The installed copy is not in the set, so a test that wants the fallback has to add it.
    std::set<std::string> executables_ = {kBundlePath};
};

// With nothing stored and no file, starting at login is turned on by default.
TEST_F(LaunchAgentManagerTest, FirstStartWritesTheFileAndBothKeysWithoutLaunchctl) {
    auto manager = makeManager();
    EXPECT_FALSE(manager->isEnabled());
    manager->ensureInstalledIfNeeded();

    EXPECT_EQ(manager->plistURL(), plistPath());
    EXPECT_TRUE(manager->isEnabled());
    EXPECT_EQ(plistProgram(), kBundlePath);
    EXPECT_EQ(stored("hasConfiguredLaunchAgentV2"), true);
    EXPECT_EQ(stored("launchAtLoginUserEnabled"), true);
    EXPECT_EQ(home_.logMessages("INFO"),
              std::vector<std::string>{"LaunchAgent plist written at " + plistPath().string()});

    // launchctl runs in order, so a later run shows that the start-up step queued none.
    ASSERT_TRUE(manager->setEnabled(false));
    EXPECT_EQ(runsAfter(1), Runs{bootout()});
}

TEST_F(LaunchAgentManagerTest, TheLoggerGivenAtConstructionGetsTheLines) {
    testing::CapturedLog log;
    LaunchAgentManager manager(
        *defaults_, launcher_, environment_, propertyLists_, kBundlePath,
        [this](const std::string& path) { return executables_.count(path) != 0; }, log.logger());
    manager.ensureInstalledIfNeeded();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO LaunchAgent plist written at " +
                                                    plistPath().string()});
    // The fixture's own log stays empty, so the lines went to the logger given and nowhere else.
    EXPECT_TRUE(home_.logMessages("INFO").empty());
}

// Without the configured key a start counts as the first: the file is written and the choice
// becomes true, even over a stored false. Once configured, a stored false leaves everything alone
// and a stored true rewrites the file each time. If configured with no choice stored, the file
// decides: present means it is rewritten and true is stored, absent means nothing happens.
TEST_F(LaunchAgentManagerTest, LaterStartsFollowTheStoredChoiceAndTheFile) {
    struct Case {
        const char* name;
        std::optional<bool> configured;
        std::optional<bool> userEnabled;
        bool filePresent;
        bool rewritten;
        std::optional<bool> userEnabledAfter;
    };
    const std::vector<Case> cases = {
        {"turned off by the user, file present", true, false, true, false, false},
        {"turned off by the user, no file", true, false, false, false, false},
        {"configured, no choice, file present", true, std::nullopt, true, true, true},
        {"configured, no choice, no file", true, std::nullopt, false, false, std::nullopt},
        {"turned on, file lost", true, true, false, true, true},
        {"turned on, file kept current", true, true, true, true, true},
        {"choice stored but never configured", std::nullopt, false, false, true, true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The cases share one home, so the file and both keys are put into the wanted state each
        // time. Removing a file that is not there is no error.
        std::filesystem::remove(plistPath());
        for (const auto& [key, value] :
             {std::pair{"hasConfiguredLaunchAgentV2", testCase.configured},
              std::pair{"launchAtLoginUserEnabled", testCase.userEnabled}}) {
            if (value) {
                defaults_->setBool(*value, key);
            } else {
                defaults_->removeObjectForKey(key);
            }
        }
        if (testCase.filePresent) {
            writeStalePlist();
        }
        makeManager()->ensureInstalledIfNeeded();

        // The start-up step never removes the file: when the user has turned the feature off, a
        // file that is present stays, with its old text.
        EXPECT_EQ(std::filesystem::exists(plistPath()), testCase.filePresent || testCase.rewritten);
        if (testCase.rewritten) {
            EXPECT_EQ(plistProgram(), kBundlePath);
            EXPECT_EQ(stored("hasConfiguredLaunchAgentV2"), true);
        } else if (testCase.filePresent) {
            EXPECT_EQ(plistText(), "stale");
        }
        EXPECT_EQ(stored("launchAtLoginUserEnabled"), testCase.userEnabledAfter);
    }
}

TEST_F(LaunchAgentManagerTest, ATransientBundleFallsBackToTheInstalledCopyOrWritesNothing) {
    const std::string mounted = "/Volumes/Halcyra/Halcyra.app/Contents/MacOS/Halcyra";
    // The mounted copy is executable, so it is refused for where it lies and not for being
    // unusable, and there is no installed copy to turn to.
    executables_ = {mounted};
    makeManager(mounted)->ensureInstalledIfNeeded();
    EXPECT_FALSE(std::filesystem::exists(plistPath()));
    // Neither key is stored when nothing could be written, so the next start still counts as the
    // first.
    EXPECT_EQ(stored("hasConfiguredLaunchAgentV2"), std::nullopt);
    EXPECT_EQ(stored("launchAtLoginUserEnabled"), std::nullopt);
    EXPECT_EQ(home_.logMessages("WARN"),
              std::vector<std::string>{
                  "Skipping LaunchAgent plist write: executable path is transient or unavailable"});

    // Now the installed copy is usable. The start below is again a first one and writes that path,
    // though the program still runs from the mounted volume.
    executables_.insert(kFallbackPath);
    makeManager(mounted)->ensureInstalledIfNeeded();
    EXPECT_EQ(plistProgram(), kFallbackPath);
    EXPECT_EQ(stored("launchAtLoginUserEnabled"), true);
}

// File and keys have changed by the time setEnabled returns, while the launchctl runs are only
// queued. Four calls must therefore give four runs in the same order, including the second
// disable, which finds no file.
TEST_F(LaunchAgentManagerTest, EnablingAndDisablingRunLaunchctlInTheOrderRequested) {
    setenv(sim::LaunchctlRecord::exitStatusVariable, "5", 1); // the status is of no concern
    auto manager = makeManager();
    EXPECT_TRUE(manager->setEnabled(true));
    EXPECT_TRUE(manager->isEnabled());
    EXPECT_EQ(plistProgram(), kBundlePath);
    EXPECT_EQ(stored("hasConfiguredLaunchAgentV2"), true);
    EXPECT_EQ(stored("launchAtLoginUserEnabled"), true);

    EXPECT_TRUE(manager->setEnabled(false));
    EXPECT_FALSE(manager->isEnabled());
    EXPECT_EQ(stored("hasConfiguredLaunchAgentV2"), true);
    EXPECT_EQ(stored("launchAtLoginUserEnabled"), false);

    EXPECT_TRUE(manager->setEnabled(false)); // no file: still unloads
    EXPECT_TRUE(manager->setEnabled(true));

    EXPECT_EQ(runsAfter(4),
              (Runs{bootstrap(plistPath()), bootout(), bootout(), bootstrap(plistPath())}));
    const std::string path = plistPath().string();
    EXPECT_EQ(home_.logMessages("INFO"),
              (std::vector<std::string>{
                  "LaunchAgent plist written at " + path, "LaunchAgent enabled at " + path,
                  "LaunchAgent disabled and removed from " + path,
                  "LaunchAgent disabled and removed from " + path,
                  "LaunchAgent plist written at " + path, "LaunchAgent enabled at " + path}));
    // All four runs ended with status 5 and none was worth a warning.
    EXPECT_TRUE(home_.logMessages("WARN").empty());
}

TEST_F(LaunchAgentManagerTest, RunsQueuedBeforeTheManagerGoesAwayStillHappen) {
    auto manager = makeManager();
    ASSERT_TRUE(manager->setEnabled(true));
    ASSERT_TRUE(manager->setEnabled(false));
    // Destroying the manager waits until its queue is empty, so the record can be read without
    // waitForRuns.
    manager.reset();
    EXPECT_EQ(sim::LaunchctlRecord::read(record_), (Runs{bootstrap(plistPath()), bootout()}));
}

// When launchd started the program from this very agent, a bootout would end the job the program
// itself runs as. So setEnabled still writes or removes the file but queues no launchctl run.
TEST_F(LaunchAgentManagerTest, UnderItsOwnLaunchAgentOnlyTheFileChanges) {
    auto manager = makeManager();
    // Set after the manager was built, so the variable has to be read when setEnabled is called
    // and not at construction.
    environment_.values["XPC_SERVICE_NAME"] = "com.quorvel.Halcyra";
    EXPECT_TRUE(manager->setEnabled(true));
    EXPECT_TRUE(manager->isEnabled());
    EXPECT_TRUE(manager->setEnabled(false));
    EXPECT_FALSE(manager->isEnabled());

    // Only the exact label counts.
    for (const char* other : {"com.quorvel.Halcyra ", "com.quorvel.halcyra", ""}) {
        environment_.values["XPC_SERVICE_NAME"] = other;
        EXPECT_TRUE(manager->setEnabled(true));
    }
    environment_.values.clear();
    EXPECT_TRUE(manager->setEnabled(false));
    // Three bootstraps from the loop and one bootout with the variable absent. The first two calls
    // added nothing.
    EXPECT_EQ(runsAfter(4), (Runs{bootstrap(plistPath()), bootstrap(plistPath()),
                                  bootstrap(plistPath()), bootout()}));
}

TEST_F(LaunchAgentManagerTest, EnablingWithoutAUsablePathFailsButKeepsTheChoice) {
    executables_.clear();
    auto manager = makeManager();
    EXPECT_FALSE(manager->setEnabled(true));
    EXPECT_FALSE(manager->isEnabled());
    EXPECT_EQ(stored("hasConfiguredLaunchAgentV2"), true);
    // The wish is kept although the call failed. A later start finds true with no file and tries
    // to write it again, as in the "turned on, file lost" case.
    EXPECT_EQ(stored("launchAtLoginUserEnabled"), true);
    EXPECT_EQ(home_.logMessages("WARN"),
              std::vector<std::string>{
                  "Skipping LaunchAgent plist write: executable path is transient or unavailable"});
    EXPECT_TRUE(home_.logMessages("INFO").empty());

    ASSERT_TRUE(manager->setEnabled(false));
    // The bootout is the only run, so the failed enable queued none.
    EXPECT_EQ(runsAfter(1), Runs{bootout()});
}

TEST_F(LaunchAgentManagerTest, FileErrorsAreLoggedAndReportedAsFailures) {
    auto manager = makeManager();
    const auto agents = plistPath().parent_path();

    // The folder cannot be made: a file stands in its place.
    std::filesystem::create_directories(agents.parent_path());
    std::ofstream(agents) << "in the way";
    EXPECT_FALSE(manager->setEnabled(true));
    // Clears the way so that the next failure comes from the file itself and not from its folder.
    std::filesystem::remove(agents);

    // The file cannot be replaced, nor removed: a non-empty folder stands in its place.
    std::filesystem::create_directories(plistPath() / "inside");
    EXPECT_FALSE(manager->setEnabled(true));
    EXPECT_FALSE(manager->setEnabled(false));
    // The choice is stored even though the removal failed, so later starts will treat the feature
    // as turned off.
    EXPECT_EQ(stored("launchAtLoginUserEnabled"), false);

    const auto errors = home_.logMessages("ERROR");
    ASSERT_EQ(errors.size(), 3u);
    // rfind with position 0 tests whether the text starts with the prefix. What follows is the
    // system's own message, so only its presence or the path in it is checked.
    EXPECT_EQ(errors[0].rfind("Failed to write LaunchAgent plist: ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(agents.string()), std::string::npos) << errors[0];
    EXPECT_EQ(errors[1].rfind("Failed to write LaunchAgent plist: ", 0), 0u) << errors[1];
    EXPECT_EQ(errors[2].rfind("Failed to remove LaunchAgent plist: ", 0), 0u) << errors[2];
    EXPECT_GT(errors[2].size(), std::string("Failed to remove LaunchAgent plist: ").size());
    EXPECT_TRUE(home_.logMessages("INFO").empty());

    // launchd was left alone throughout.
    std::filesystem::remove_all(plistPath());
    ASSERT_TRUE(manager->setEnabled(true));
    // Runs happen in order, so any queued by the three failed calls would stand before this one.
    EXPECT_EQ(runsAfter(1), Runs{bootstrap(plistPath())});
}

TEST_F(LaunchAgentManagerTest, APathNoPropertyListCanCarryIsASerializationError) {
    // XML 1.0 has no way to write the character U+0001, not even escaped. In the literal, the
    // escape ends at the dot because a dot is not a hex digit.
    const std::string bundle = "/Users/tester/Halcyra\x01.app/Contents/MacOS/Halcyra";
    executables_ = {bundle};
    auto manager = makeManager(bundle);
    EXPECT_FALSE(manager->setEnabled(true));
    EXPECT_FALSE(manager->isEnabled());
    EXPECT_EQ(home_.logMessages("ERROR"),
              std::vector<std::string>{"Failed to serialize LaunchAgent plist"});
}

TEST_F(LaunchAgentManagerTest, ALaunchctlThatCannotStartIsAWarningOnly) {
    const auto emptyRoot = home_.path() / "EmptyRoot";
    std::filesystem::create_directory(emptyRoot);
    // Kept so that it can be put back: the variable is process-wide and later tests need the real
    // simulated root.
    const std::string simulatedRoot = sim::simulatedRoot();
    setenv("HALCYRA_SIM_ROOT", emptyRoot.c_str(), 1);
    auto manager = makeManager();
    // Succeeds because the file was written; the run fails later, in the background, and can no
    // longer change the result.
    EXPECT_TRUE(manager->setEnabled(true));
    // The warning comes after the run has ended; the manager's end waits for its queue.
    manager.reset();
    // Restored only after the manager is gone, since a run still queued could otherwise find
    // launchctl after all.
    setenv("HALCYRA_SIM_ROOT", simulatedRoot.c_str(), 1);
    const auto warnings = home_.logMessages("WARN");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("launchctl invocation failed: ", 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find("No such file or directory"), std::string::npos) << warnings[0];
}

// A home folder and an application path full of XML markup.
class LaunchAgentManagerMarkupTest : public LaunchAgentManagerTest {
protected:
    // Puts the five characters that XML escapes into the home folder's name, and so into the plist
    // path passed to launchctl.
    LaunchAgentManagerMarkupTest() : LaunchAgentManagerTest("halcyra-a&b<c>\"d'e") {}
};

TEST_F(LaunchAgentManagerMarkupTest, PathsWithMarkupReadBackAndReachLaunchctlUnchanged) {
    // Holds the same characters and "]]>", which would end a CDATA section early, so neither plain
    // text nor a bare CDATA block could carry this path.
    const std::string bundle = "/Users/a&b/<x>/\"q\" 'n'/]]>/Halcyra.app/Contents/MacOS/Halcyra";
    executables_ = {bundle};
    auto manager = makeManager(bundle);
    ASSERT_TRUE(manager->setEnabled(true));
    // Read back through a parser, so the path must be escaped exactly once: unescaped it would not
    // parse, escaped twice it would come back changed.
    EXPECT_EQ(plistProgram(), bundle);
    EXPECT_EQ(runsAfter(1), Runs{bootstrap(plistPath())});
    // Makes sure the home folder really kept the markup in its name; without it the launchctl
    // check above would prove nothing.
    EXPECT_NE(plistPath().string().find("&b<c>\"d'e"), std::string::npos);
}

} // namespace
} // namespace halcyra
