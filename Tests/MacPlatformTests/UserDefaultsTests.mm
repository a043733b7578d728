#include "MacPlatform/MacPropertyListSerialization.h"
#include "MacPlatform/MacUserDefaults.h"
#include "MacPlatformTests/Support/FoundationForTests.h"
#include "Platform/Posix/PropertyList.h"
#include "Support/TemporaryFolder.h"
#include "Support/UserDefaultsContract.h"

#ifdef GNUSTEP
#include "MacOSStandIn/Foundation/GNUstepUserFolders.h"
#endif

#import <Foundation/Foundation.h>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace halcyra::platform {
namespace {

namespace fs = std::filesystem;

constexpr int writerThreads = 4;
constexpr int keysPerWriter = 25;

std::string writerKey(int writer, int index) {
    return "writer" + std::to_string(writer) + "." + std::to_string(index);
}

// The one database of the process: every case starts without the keys any case here writes.
std::vector<std::string> keysOfTheseTests() {
    std::vector<std::string> keys = {"k",
                                     "off",
                                     "on",
                                     "text",
                                     "gone",
                                     "never",
                                     "autoConnectEnabled",
                                     "preventDisplaySleep",
                                     "customDeviceKeyword",
                                     "launchAtLoginUserEnabled",
                                     "storedByHand"};
    for (int writer = 0; writer < writerThreads; ++writer) {
        for (int index = 0; index < keysPerWriter; ++index) {
            keys.push_back(writerKey(writer, index));
        }
    }
    return keys;
}

// Through Foundation itself, as another part of the process or another program would.
void storeThroughFoundation(const std::string& key, const PropertyListObject& value) {
    const auto bytes = MacPropertyListSerialization().dataWithPropertyList(
        PropertyListObject::Dictionary{{key, value}}, PropertyListSerialization::Format::binary);
    ASSERT_TRUE(bytes.has_value());
    @autoreleasepool {
        NSData* data = [NSData dataWithBytes:bytes->data() length:bytes->size()];
        NSDictionary* list = [NSPropertyListSerialization propertyListWithData:data
                                                                       options:0
                                                                        format:nullptr
                                                                         error:nullptr];
        NSString* name = [NSString stringWithUTF8String:key.c_str()];
        ASSERT_NE([list objectForKey:name], nil);
        NSUserDefaults* defaults = [NSUserDefaults standardUserDefaults];
        [defaults setObject:[list objectForKey:name] forKey:name];
        [defaults synchronize];
    }
}

class MacUserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::prepareFoundationForTests();
        removeKeys();
    }
    void TearDown() override { removeKeys(); }

    static void removeKeys() {
        @autoreleasepool {
            NSUserDefaults* defaults = [NSUserDefaults standardUserDefaults];
            for (const auto& key : keysOfTheseTests()) {
                [defaults removeObjectForKey:[NSString stringWithUTF8String:key.c_str()]];
            }
            [defaults synchronize];
        }
    }

#ifdef GNUSTEP
    // What the control surface reads: the file parsed with the property-list library.
    static std::optional<PropertyListDictionary>
    fileAsTheControlSurfaceReadsIt(const fs::path& file) {
        return parsePropertyListDictionary(test::readFile(file));
    }
#endif
};

TEST_F(MacUserDefaultsTest, KeepsTheContractOfEveryBackend) {
    const test::UserDefaultsBackend backend{
        storeThroughFoundation,
        [] { return std::make_unique<MacUserDefaults>(); },
    };
    test::expectUserDefaultsReadings(backend);
    removeKeys();
    test::expectUserDefaultsRoundTrip(backend);
}

// Numbers Foundation may hold that no backend's file format sets apart: each read by the
// encoding it reports.
TEST_F(MacUserDefaultsTest, ReadsEveryKindOfNumberByItsEncoding) {
    struct Case {
        NSNumber* number;
        bool asBool;
        std::string asString;
    };
    @autoreleasepool {
        const std::vector<Case> cases = {
            {[NSNumber numberWithDouble:0.0], false, "0"},
            {[NSNumber numberWithDouble:-2.5], true, "-2.5"},
            {[NSNumber numberWithFloat:0.25f], true, "0.25"},
            {[NSNumber numberWithLongLong:-5000000000LL], true, "-5000000000"},
            {[NSNumber numberWithUnsignedLongLong:18446744073709551615ULL], true,
             "18446744073709551615"},
            {[NSNumber numberWithChar:0], false, "0"},
            {[NSNumber numberWithInt:256], true, "256"},
        };
        MacUserDefaults defaults;
        for (const Case& testCase : cases) {
            SCOPED_TRACE(testCase.asString);
            [[NSUserDefaults standardUserDefaults] setObject:testCase.number forKey:@"k"];
            EXPECT_EQ(defaults.boolForKey("k"), testCase.asBool);
            EXPECT_EQ(defaults.stringForKey("k"), testCase.asString);
        }
    }
}

// Bytes that make no string for Foundation: nothing is written, and the old value stays.
TEST_F(MacUserDefaultsTest, TextThatIsNotUTF8IsNotStored) {
    MacUserDefaults defaults;
    defaults.setString("kept", "text");
    defaults.setString("\xff\xfe", "text");
    EXPECT_EQ(defaults.stringForKey("text"), "kept");
    defaults.setBool(true, "\xff");
    EXPECT_FALSE(defaults.hasObjectForKey("\xff"));
}

#ifdef GNUSTEP

// GNUstep names the process's domain after its executable's file name.
std::string executableName() {
    return fs::read_symlink("/proc/self/exe").filename().string();
}

// The control surface reads the file while the agent runs: each change is there at once, and
// what the agent did not write stays as it was.
TEST_F(MacUserDefaultsTest, EveryChangeIsInTheFileAtOnceBesideWhatOthersStored) {
    const fs::path file = sim::GNUstepUserFolders::userDefaultsFileOfThisProcess();
    // Under the test's own folder, not the user's real one.
    EXPECT_EQ(file.string().rfind(fs::temp_directory_path().string(), 0), 0u) << file;
    EXPECT_EQ(file.filename(), executableName() + ".plist");
    storeThroughFoundation("storedByHand", "typed");

    MacUserDefaults defaults;
    defaults.setBool(false, "autoConnectEnabled");
    defaults.setString("Lab", "customDeviceKeyword");
    defaults.setBool(true, "preventDisplaySleep");
    auto stored = fileAsTheControlSurfaceReadsIt(file);
    ASSERT_TRUE(stored.has_value()) << test::readFile(file);
    EXPECT_EQ(stored->at("autoConnectEnabled"), PropertyListValue(false));
    EXPECT_EQ(stored->at("customDeviceKeyword"), PropertyListValue(std::string("Lab")));
    EXPECT_EQ(stored->at("storedByHand"), PropertyListValue(std::string("typed")));

    defaults.removeObjectForKey("preventDisplaySleep");
    defaults.setString("", "customDeviceKeyword");
    stored = fileAsTheControlSurfaceReadsIt(file);
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(stored->contains("preventDisplaySleep"));
    EXPECT_EQ(stored->at("customDeviceKeyword"), PropertyListValue(std::string()));
    EXPECT_EQ(stored->at("storedByHand"), PropertyListValue(std::string("typed")));
    EXPECT_EQ(defaults.stringForKey("storedByHand"), "typed");
}

TEST_F(MacUserDefaultsTest, WritersOnSeveralThreadsAllReachTheFile) {
    MacUserDefaults defaults;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < writerThreads; ++writer) {
        writers.emplace_back([&defaults, writer] {
            for (int index = 0; index < keysPerWriter; ++index) {
                const std::string key = writerKey(writer, index);
                if (index % 2 == 0) {
                    defaults.setBool(index % 4 == 0, key);
                } else {
                    defaults.setString(key, key);
                }
                (void)defaults.boolForKey(writerKey(0, 0));
                (void)defaults.stringForKey(writerKey(writerThreads - 1, 1));
            }
        });
    }
    for (auto& thread : writers) {
        thread.join();
    }
    const auto stored =
        fileAsTheControlSurfaceReadsIt(sim::GNUstepUserFolders::userDefaultsFileOfThisProcess());
    ASSERT_TRUE(stored.has_value());
    for (int writer = 0; writer < writerThreads; ++writer) {
        for (int index = 0; index < keysPerWriter; ++index) {
            const std::string key = writerKey(writer, index);
            const PropertyListValue expected =
                index % 2 == 0 ? PropertyListValue(index % 4 == 0) : PropertyListValue(key);
            ASSERT_TRUE(stored->contains(key)) << key;
            EXPECT_EQ(stored->at(key), expected) << key;
            EXPECT_TRUE(defaults.hasObjectForKey(key)) << key;
        }
    }
}

// A process started with the environment for a home writes its defaults into the file named
// for that home, and nowhere else: what the end-to-end tests rely on when they start the agent.
// The child is this program started afresh, as it must be, since a process reads its
// environment only as it starts; it runs this case again up to the statement, as a child.
TEST_F(MacUserDefaultsTest, AProcessStartedWithTheHomesEnvironmentWritesTheNamedFile) {
    constexpr const char* childVariable = "HALCYRA_DEFAULTS_TEST_CHILD";
    const bool inChild = std::getenv(childVariable) != nullptr;
    std::optional<test::TemporaryFolder> home;
    sim::GNUstepUserFolders::Environment environment;
    if (!inChild) {
        // A blank in the path, which the configuration must quote.
        home.emplace("halcyra defaults home");
        const auto made = sim::GNUstepUserFolders::environmentForHome(home->path());
        ASSERT_TRUE(made.has_value());
        environment = *made;
        environment.emplace_back(childVariable, "1");
        for (const auto& [name, value] : environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            MacUserDefaults child;
            child.setBool(false, "autoConnectEnabled");
            child.setString("from the child", "customDeviceKeyword");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    for (const auto& [name, value] : environment) {
        ::unsetenv(name.c_str());
    }
    const fs::path file = sim::GNUstepUserFolders::userDefaultsFile(home->path(), executableName());
    const auto stored = fileAsTheControlSurfaceReadsIt(file);
    ASSERT_TRUE(stored.has_value()) << file;
    EXPECT_EQ(stored->at("autoConnectEnabled"), PropertyListValue(false));
    EXPECT_EQ(stored->at("customDeviceKeyword"), PropertyListValue(std::string("from the child")));
    EXPECT_FALSE(MacUserDefaults().hasObjectForKey("customDeviceKeyword"));
}

#endif

} // namespace
} // namespace halcyra::platform
