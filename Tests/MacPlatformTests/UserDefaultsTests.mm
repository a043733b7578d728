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

#endif

} // namespace
} // namespace halcyra::platform
