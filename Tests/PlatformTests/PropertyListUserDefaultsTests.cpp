#include "Platform/Posix/PropertyListUserDefaults.h"
#include "Support/TemporaryFolder.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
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

TEST_F(PropertyListUserDefaultsTest, AbsentFalseAndTrueAreToldApartAcrossInstances) {
    {
        PropertyListUserDefaults defaults(fileURL());
        EXPECT_FALSE(defaults.hasObjectForKey("off"));
        EXPECT_FALSE(defaults.boolForKey("off"));
        defaults.setBool(false, "off");
        defaults.setBool(true, "on");
        defaults.setString("Ünïcode & <text>", "text");
        defaults.setBool(true, "gone");
        defaults.removeObjectForKey("gone");
    }
    ASSERT_TRUE(std::filesystem::exists(fileURL()));
    PropertyListUserDefaults reread(fileURL());
    EXPECT_TRUE(reread.hasObjectForKey("off"));
    EXPECT_FALSE(reread.boolForKey("off"));
    EXPECT_TRUE(reread.boolForKey("on"));
    EXPECT_EQ(reread.stringForKey("text"), "Ünïcode & <text>");
    EXPECT_FALSE(reread.hasObjectForKey("gone"));
    EXPECT_FALSE(reread.hasObjectForKey("never"));
    EXPECT_EQ(reread.stringForKey("never"), std::nullopt);
}

TEST_F(PropertyListUserDefaultsTest, ReadsStoredValuesOfEveryKind) {
    struct Case {
        const char* element;
        bool asBool;
        std::optional<std::string> asString;
    };
    const std::vector<Case> cases = {
        {"<true/>", true, "1"},
        {"<false/>", false, "0"},
        {"<integer>0</integer>", false, "0"},
        {"<integer>7</integer>", true, "7"},
        {"<integer>-2</integer>", true, "-2"},
        {"<real>0.5</real>", true, "0.5"},
        {"<string>YES</string>", true, "YES"},
        {"<string>true</string>", true, "true"},
        {"<string>  +007</string>", true, "  +007"},
        {"<string>no</string>", false, "no"},
        {"<string>0</string>", false, "0"},
        {"<string></string>", false, ""},
        {"<array><true/></array>", false, std::nullopt},
        {"<dict/>", false, std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.element);
        writeFile(std::string("<key>k</key>") + testCase.element);
        PropertyListUserDefaults defaults(fileURL());
        EXPECT_TRUE(defaults.hasObjectForKey("k"));
        EXPECT_EQ(defaults.boolForKey("k"), testCase.asBool);
        EXPECT_EQ(defaults.stringForKey("k"), testCase.asString);
    }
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
