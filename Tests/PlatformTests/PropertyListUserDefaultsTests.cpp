#include "Platform/Posix/PosixPropertyListSerialization.h"
#include "Platform/Posix/PropertyListUserDefaults.h"
#include "Support/BinaryPropertyList.h"
#include "Support/TemporaryFolder.h"
#include "Support/UserDefaultsContract.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace halcyra::platform {
namespace {

class PropertyListUserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("HOME", home_.path().c_str(), 1); }

    std::filesystem::path fileURL() const {
        return PropertyListUserDefaults::standardFileURL("com.quorvel.Halcyra");
    }
    void writeBytes(const std::string& bytes) const {
        std::filesystem::create_directories(fileURL().parent_path());
        std::ofstream(fileURL(), std::ios::binary) << bytes;
    }
    void writeFile(const std::string& dictionaryBody) const {
        std::filesystem::create_directories(fileURL().parent_path());
        std::ofstream(fileURL()) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 << "<plist version=\"1.0\"><dict>" << dictionaryBody
                                 << "</dict></plist>\n";
    }

    test::TemporaryFolder home_{"halcyra-defaults"};
};

TEST_F(PropertyListUserDefaultsTest, LivesInThePreferencesFolderOfTheHome) {
    EXPECT_EQ(fileURL(), home_.path() / "Library/Preferences/com.quorvel.Halcyra.plist");
}

// Each port reads the file afresh when it is made, as a new process would.
TEST_F(PropertyListUserDefaultsTest, KeepsTheContractOfEveryBackend) {
    const test::UserDefaultsBackend backend{
        [this](const std::string& key, const PropertyListObject& value) {
            const auto bytes = PosixPropertyListSerialization().dataWithPropertyList(
                PropertyListObject::Dictionary{{key, value}},
                PropertyListSerialization::Format::xml);
            ASSERT_TRUE(bytes.has_value());
            writeBytes(*bytes);
        },
        [this] { return std::make_unique<PropertyListUserDefaults>(fileURL()); },
    };
    test::expectUserDefaultsReadings(backend);
    std::filesystem::remove(fileURL());
    test::expectUserDefaultsRoundTrip(backend);
    EXPECT_TRUE(std::filesystem::exists(fileURL()));
}

TEST_F(PropertyListUserDefaultsTest, AnUnreadableFileCountsAsEmptyAndIsReplacedOnTheNextChange) {
    for (const char* content : {"not a property list", "<?xml version=\"1.0\"?><plist><array/>"
                                                       "</plist>"}) {
        SCOPED_TRACE(content);
        std::filesystem::create_directories(fileURL().parent_path());
        std::ofstream(fileURL()) << content;
        {
            PropertyListUserDefaults defaults(fileURL());
            EXPECT_FALSE(defaults.hasObjectForKey("k"));
            defaults.setBool(true, "k");
        }
        PropertyListUserDefaults reread(fileURL());
        EXPECT_TRUE(reread.boolForKey("k"));
    }
}

// Files no writer of ours makes, but that a damaged disk or another program may leave: none may
// end the process, and each counts as unreadable, like any other malformed file.
TEST_F(PropertyListUserDefaultsTest, FilesTheLibraryCannotHandleCountAsEmpty) {
    test::BinaryPropertyList withNul;
    const std::string nulText = withNul.bytes(withNul.dictionary(
        {{withNul.ascii("autoConnectEnabled"), withNul.utf16(std::u16string(u"\u00e9\0", 2))}}));
    test::BinaryPropertyList deep;
    const std::string deepBinary =
        deep.bytes(deep.dictionary({{deep.ascii("deep"), deep.nestedArrays(200'000)}}));
    const std::vector<std::pair<const char*, std::string>> files = {
        {"NUL in a text", nulText},
        {"50,000 levels, XML", test::deepXmlPropertyList(50'000)},
        {"200,000 levels, binary", deepBinary},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        writeBytes(bytes);
        {
            PropertyListUserDefaults defaults(fileURL());
            EXPECT_FALSE(defaults.boolForKey("autoConnectEnabled"));
            EXPECT_EQ(defaults.stringForKey("autoConnectEnabled"), std::nullopt);
            EXPECT_FALSE(defaults.hasObjectForKey("deep"));
            defaults.setBool(true, "launchAtLoginEnabled");
        }
        PropertyListUserDefaults reread(fileURL());
        EXPECT_TRUE(reread.boolForKey("launchAtLoginEnabled"));
    }
}

TEST_F(PropertyListUserDefaultsTest, AKeyNamedTwiceIsSavedOnceWithTheNewValue) {
    test::BinaryPropertyList list;
    const auto key = list.ascii("autoConnectEnabled");
    writeBytes(list.bytes(list.dictionary({{key, list.boolean(true)},
                                           {list.ascii("preventDisplaySleep"), list.boolean(true)},
                                           {key, list.boolean(true)}})));
    {
        PropertyListUserDefaults defaults(fileURL());
        EXPECT_TRUE(defaults.boolForKey("autoConnectEnabled"));
        defaults.setBool(false, "autoConnectEnabled");
        EXPECT_FALSE(defaults.boolForKey("autoConnectEnabled"));
    }
    PropertyListUserDefaults reread(fileURL());
    EXPECT_TRUE(reread.hasObjectForKey("autoConnectEnabled"));
    EXPECT_FALSE(reread.boolForKey("autoConnectEnabled"));
    EXPECT_TRUE(reread.boolForKey("preventDisplaySleep"));
    const std::string saved = test::readFile(fileURL());
    EXPECT_EQ(saved.find("autoConnectEnabled"), saved.rfind("autoConnectEnabled")) << saved;
}

// A defaults command or a second copy writes the file while this one runs: its change survives
// this one's next write, which changes only its own key.
TEST_F(PropertyListUserDefaultsTest, WritesKeepWhatAnotherWriterStoredMeanwhile) {
    writeFile("<key>customKeyword</key><string>old</string><key>autoConnectEnabled</key><true/>");
    PropertyListUserDefaults agent(fileURL());
    PropertyListUserDefaults otherCopy(fileURL());
    otherCopy.setBool(false, "preventDisplaySleep");
    writeFile("<key>customKeyword</key><string>typed by hand</string>"
              "<key>autoConnectEnabled</key><true/><key>preventDisplaySleep</key><false/>");
    agent.setBool(false, "autoConnectEnabled");
    EXPECT_EQ(agent.stringForKey("customKeyword"), "typed by hand");
    otherCopy.removeObjectForKey("customKeyword");
    agent.setBool(true, "launchAtLoginEnabled");

    PropertyListUserDefaults reread(fileURL());
    EXPECT_FALSE(reread.hasObjectForKey("customKeyword"));
    EXPECT_TRUE(reread.hasObjectForKey("autoConnectEnabled"));
    EXPECT_FALSE(reread.boolForKey("autoConnectEnabled"));
    EXPECT_TRUE(reread.hasObjectForKey("preventDisplaySleep"));
    EXPECT_FALSE(reread.boolForKey("preventDisplaySleep"));
    EXPECT_TRUE(reread.boolForKey("launchAtLoginEnabled"));
}

TEST_F(PropertyListUserDefaultsTest, ConcurrentWritersLoseNothingAndLeaveNoTemporaryFiles) {
    {
        PropertyListUserDefaults defaults(fileURL());
        std::vector<std::thread> writers;
        for (int writer = 0; writer < 4; ++writer) {
            writers.emplace_back([&defaults, writer] {
                for (int index = 0; index < 25; ++index) {
                    defaults.setBool(index % 2 == 0,
                                     "key" + std::to_string(writer) + "." + std::to_string(index));
                    (void)defaults.boolForKey("key0.0");
                }
            });
        }
        for (auto& thread : writers) {
            thread.join();
        }
    }
    PropertyListUserDefaults reread(fileURL());
    for (int writer = 0; writer < 4; ++writer) {
        for (int index = 0; index < 25; ++index) {
            const std::string key = "key" + std::to_string(writer) + "." + std::to_string(index);
            ASSERT_TRUE(reread.hasObjectForKey(key)) << key;
            EXPECT_EQ(reread.boolForKey(key), index % 2 == 0) << key;
        }
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(fileURL().parent_path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

} // namespace
} // namespace halcyra::platform
