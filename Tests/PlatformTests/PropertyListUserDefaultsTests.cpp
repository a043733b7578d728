/*
 * Exercises user defaults that live in one property list file below a temporary home folder. Cases
 * put bytes or other things at the file's path, open a port over it, change keys, and then open a
 * second port to see what reached the disk rather than what the first one holds in memory. The
 * fixture collects warnings in a list, so their number and order can be checked. A change is
 * expected to start from the file's present content, or from what was last read when the file is
 * damaged.
 */
#include "Platform/Posix/PosixPropertyListSerialization.h"
#include "Platform/Posix/PropertyListUserDefaults.h"
#include "Support/BinaryPropertyList.h"
#include "Support/TemporaryFolder.h"
#include "Support/UserDefaultsContract.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace halcyra::platform {
namespace {

// Holds the temporary home and the collected warnings, with helpers that place a file and open a
// port over it.
class PropertyListUserDefaultsTest : public ::testing::Test {
protected:
    // The standard path is derived from HOME, so this must be set before fileURL is first used; it
    // keeps the cases away from the user's own preferences.
    void SetUp() override { setenv("HOME", home_.path().c_str(), 1); }

    std::filesystem::path fileURL() const {
        return PropertyListUserDefaults::standardFileURL("com.quorvel.Halcyra");
    }
    // Bytes go out in binary mode and replace the whole file, because the damaged and binary lists
    // must arrive exactly as built.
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

    // The suffix is appended to the full name, giving com.quorvel.Halcyra.plist.corrupt beside the
    // original.
    std::filesystem::path asideURL() const { return fileURL().string() + ".corrupt"; }

    // The port over the file, its warnings collected.
    std::unique_ptr<PropertyListUserDefaults> open() {
        // The callback writes into this fixture, so the port must not outlive it.
        return std::make_unique<PropertyListUserDefaults>(
            fileURL(), [this](const std::string& line) { warnings_.push_back(line); });
    }
    // The same on a thread of its own, so that a read that blocks fails the case instead of
    // hanging the program; null then, or when it threw.
    std::unique_ptr<PropertyListUserDefaults> openGuarded() {
        // The task carries the port, or an exception thrown while making it, from the thread to
        // the future.
        std::packaged_task<std::unique_ptr<PropertyListUserDefaults>()> task(
            [this] { return open(); });
        // The future has to be taken before the task is moved into the thread.
        auto opened = task.get_future();
        std::thread thread(std::move(task));
        // Sixty seconds is a limit for a hung read, not a delay: the wait ends as soon as the port
        // is open.
        const bool blocked = opened.wait_for(std::chrono::seconds(60)) != std::future_status::ready;
        if (blocked) {
            ADD_FAILURE() << "reading the preferences blocked";
            // A reader blocked opening a FIFO goes on once a writer has come and gone.
            if (const int fd = ::open(fileURL().c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) {
                ::close(fd);
            }
        }
        // The thread must be joined on every path, since destroying a joinable std::thread ends
        // the program.
        thread.join();
        try {
            // get rethrows what the task threw. It is called even after a block, so a later
            // exception is reported too, but a port that opened only through the release above is
            // not handed out.
            auto defaults = opened.get();
            return blocked ? nullptr : std::move(defaults);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "reading the preferences threw: " << error.what();
            return nullptr;
        }
    }

    test::TemporaryFolder home_{"halcyra-defaults"};
    std::vector<std::string> warnings_;
};

TEST_F(PropertyListUserDefaultsTest, LivesInThePreferencesFolderOfTheHome) {
    EXPECT_EQ(fileURL(), home_.path() / "Library/Preferences/com.quorvel.Halcyra.plist");
}

// Each port reads the file afresh when it is made, as a new process would.
TEST_F(PropertyListUserDefaultsTest, KeepsTheContractOfEveryBackend) {
    // The first function stores a single key by replacing the whole file, the second opens a new
    // port over whatever is there.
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
    // The round trip starts without a file, so the file found at the end was created by the port
    // itself.
    std::filesystem::remove(fileURL());
    test::expectUserDefaultsRoundTrip(backend);
    EXPECT_TRUE(std::filesystem::exists(fileURL()));
}

// What may stand at the path instead of a readable file. None may end or block the process; each
// but a missing file is reported once and reads as the defaults. A damaged file is kept aside at
// the next change, which is saved; anything else is left as it is, and changes stay with this
// process.
TEST_F(PropertyListUserDefaultsTest, AnythingButAPropertyListFileReadsAsTheDefaults) {
    // The kind selects the expectations. A missing file gives no warning and is created by the
    // first change. A damaged one gives a warning when read and another when it is moved aside.
    // For anything that is not a file there is one warning, and the thing at the path keeps its
    // type.
    enum class Kind { missing, damagedFile, notAFile };
    struct Case {
        const char* name;
        std::function<void()> place;
        Kind kind;
    };
    // This list is valid and sets autoConnectEnabled. Padded with maxFileSize spaces it exceeds
    // the bound by its own length, so the key reading as absent shows that size alone made it
    // unreadable.
    const std::string readable = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                 "<key>autoConnectEnabled</key><false/></dict></plist>\n";
    const std::vector<Case> cases = {
        {"missing", [] {}, Kind::missing},
        {"directory", [this] { std::filesystem::create_directories(fileURL() / "inside"); },
         Kind::notAFile},
        {"FIFO",
         [this] {
             std::filesystem::create_directories(fileURL().parent_path());
             ASSERT_EQ(::mkfifo(fileURL().c_str(), 0600), 0);
         },
         Kind::notAFile},
        {"garbage", [this] { writeBytes("not a property list"); }, Kind::damagedFile},
        {"an array at the root",
         [this] { writeBytes("<?xml version=\"1.0\"?><plist><array/></plist>"); },
         Kind::damagedFile},
        {"empty", [this] { writeBytes(""); }, Kind::damagedFile},
        {"a readable list past the size bound",
         [&] { writeBytes(readable + std::string(PropertyListUserDefaults::maxFileSize, ' ')); },
         Kind::damagedFile},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The whole folder goes, and with it a file kept aside by the previous case; the warnings
        // are shared between cases as well and are cleared next.
        std::filesystem::remove_all(fileURL().parent_path());
        warnings_.clear();
        testCase.place();
        // symlink_status looks at the path without opening it, so a FIFO cannot block here.
        const auto type = std::filesystem::symlink_status(fileURL()).type();
        // Only damaged files are read back, as reading the FIFO would block and a directory has no
        // bytes.
        const std::string before =
            testCase.kind == Kind::damagedFile ? test::readFile(fileURL()) : "";

        const auto defaults = openGuarded();
        // openGuarded has already recorded the failure, so the remaining cases can still run.
        if (!defaults) {
            continue;
        }
        EXPECT_FALSE(defaults->hasObjectForKey("autoConnectEnabled"));
        if (testCase.kind == Kind::missing) {
            EXPECT_TRUE(warnings_.empty()) << warnings_.front();
        } else {
            ASSERT_EQ(warnings_.size(), 1u);
            EXPECT_TRUE(warnings_[0].starts_with("Preferences file \"" + fileURL().string() +
                                                 "\" unreadable"))
                << warnings_[0];
        }

        defaults->setBool(false, "preventDisplaySleep");
        defaults->setString("Lab", "customDeviceKeyword");
        // An absent key also reads as false, so presence is checked first to tell a stored false
        // from nothing stored.
        EXPECT_TRUE(defaults->hasObjectForKey("preventDisplaySleep"));
        EXPECT_FALSE(defaults->boolForKey("preventDisplaySleep"));
        EXPECT_EQ(defaults->stringForKey("customDeviceKeyword"), "Lab");

        if (testCase.kind == Kind::notAFile) {
            EXPECT_EQ(std::filesystem::symlink_status(fileURL()).type(), type);
            // Two changes were made since the first warning, and neither adds another while the
            // path stays unusable.
            EXPECT_EQ(warnings_.size(), 1u);
        } else {
            // A new port sees only what was saved, which shows that both changes reached the disk.
            PropertyListUserDefaults reread(fileURL());
            EXPECT_FALSE(reread.hasObjectForKey("autoConnectEnabled"));
            EXPECT_TRUE(reread.hasObjectForKey("preventDisplaySleep"));
            EXPECT_FALSE(reread.boolForKey("preventDisplaySleep"));
            EXPECT_EQ(reread.stringForKey("customDeviceKeyword"), "Lab");
        }
        if (testCase.kind == Kind::damagedFile) {
            EXPECT_EQ(test::readFile(asideURL()), before);
            ASSERT_EQ(warnings_.size(), 2u);
            EXPECT_NE(warnings_[1].find("\"" + asideURL().string() + "\""), std::string::npos)
                << warnings_[1];
        } else {
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(asideURL())));
        }
    }
}

// Root reads a file whatever its mode bits say, so this shows something only for other users.
TEST_F(PropertyListUserDefaultsTest, AFileWithoutReadPermissionIsKeptAsideAtTheNextChange) {
    writeFile("<key>autoConnectEnabled</key><false/>");
    std::filesystem::permissions(fileURL(), std::filesystem::perms::none);
    // Trying to open the file asks the system directly whether the mode bits bind this user.
    if (const int fd = ::open(fileURL().c_str(), O_RDONLY); fd >= 0) {
        ::close(fd);
        GTEST_SKIP() << "this user reads files without read permission";
    }
    const auto defaults = open();
    EXPECT_FALSE(defaults->hasObjectForKey("autoConnectEnabled"));
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("unreadable"), std::string::npos) << warnings_[0];
    defaults->setBool(true, "preventDisplaySleep");
    // A file can be renamed without read permission on it, because renaming needs rights on the
    // folder instead.
    EXPECT_TRUE(std::filesystem::exists(asideURL()));
    PropertyListUserDefaults reread(fileURL());
    EXPECT_TRUE(reread.boolForKey("preventDisplaySleep"));
    EXPECT_FALSE(reread.hasObjectForKey("autoConnectEnabled"));
}

// One line when the file turns unreadable, none for the reads while it stays so, and a new one
// when it turns unreadable again after it was read.
TEST_F(PropertyListUserDefaultsTest, ReportsEachStretchOfUnreadabilityOnce) {
    std::filesystem::create_directories(fileURL());
    const auto defaults = open();
    // A directory stands at the path, so a and b are held by this port alone; opening it already
    // gave the one warning.
    defaults->setBool(true, "a");
    defaults->setBool(true, "b");
    EXPECT_EQ(warnings_.size(), 1u);

    std::filesystem::remove(fileURL());
    // With the directory gone the path is free again, so c is saved and the stretch of
    // unreadability ends.
    defaults->setBool(true, "c");
    EXPECT_EQ(warnings_.size(), 1u);
    EXPECT_TRUE(PropertyListUserDefaults(fileURL()).boolForKey("c"));

    std::filesystem::remove(fileURL());
    std::filesystem::create_directories(fileURL());
    // The directory is back, which starts a second stretch: d brings the second warning, and
    // removing a adds none.
    defaults->setBool(true, "d");
    defaults->removeObjectForKey("a");
    ASSERT_EQ(warnings_.size(), 2u);
    EXPECT_TRUE(
        warnings_[1].starts_with("Preferences file \"" + fileURL().string() + "\" unreadable"))
        << warnings_[1];
    EXPECT_TRUE(defaults->boolForKey("d"));
    EXPECT_FALSE(defaults->hasObjectForKey("a"));
}

// The file is damaged while the agent runs, then one switch is toggled: the save starts from
// what the agent last read, so every other key survives, and the damaged file is kept aside in
// place of an older one.
TEST_F(PropertyListUserDefaultsTest, AChangeAfterTheFileWasDamagedKeepsEveryOtherKey) {
    writeFile("<key>autoConnectEnabled</key><false/>"
              "<key>customDeviceKeyword</key><string>Lab</string>"
              "<key>hasConfiguredLaunchAgentV2</key><true/>"
              "<key>launchAtLoginUserEnabled</key><false/>");
    const auto defaults = open();
    // The text breaks off inside a key, after the port has read the intact file above.
    writeBytes("<?xml version=\"1.0\"?><plist><dict><key>autoConn");
    std::ofstream(asideURL()) << "an older damaged file";

    defaults->setBool(false, "preventDisplaySleep");

    // Two of the old keys hold false, so their presence is checked as well; a lost key would read
    // as false too.
    PropertyListUserDefaults reread(fileURL());
    EXPECT_TRUE(reread.hasObjectForKey("autoConnectEnabled"));
    EXPECT_FALSE(reread.boolForKey("autoConnectEnabled"));
    EXPECT_EQ(reread.stringForKey("customDeviceKeyword"), "Lab");
    EXPECT_TRUE(reread.boolForKey("hasConfiguredLaunchAgentV2"));
    EXPECT_TRUE(reread.hasObjectForKey("launchAtLoginUserEnabled"));
    EXPECT_FALSE(reread.boolForKey("launchAtLoginUserEnabled"));
    EXPECT_TRUE(reread.hasObjectForKey("preventDisplaySleep"));
    EXPECT_FALSE(reread.boolForKey("preventDisplaySleep"));
    EXPECT_EQ(test::readFile(asideURL()), "<?xml version=\"1.0\"?><plist><dict><key>autoConn");
    // The damage is first met by the change itself, not on opening, so a single line covers it and
    // also names the key being changed.
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_TRUE(
        warnings_[0].starts_with("Preferences file \"" + fileURL().string() + "\" unreadable"))
        << warnings_[0];
    EXPECT_NE(warnings_[0].find("preventDisplaySleep"), std::string::npos) << warnings_[0];
}

// Files no writer of ours makes, but that a damaged disk or another program may leave: none may
// end the process, and each counts as unreadable, like any other malformed file.
TEST_F(PropertyListUserDefaultsTest, FilesTheLibraryCannotHandleCountAsEmpty) {
    // The length 2 is given explicitly, since a text built from the pointer alone would end before
    // the NUL.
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
            // The NUL file names this key, yet both the boolean and the text reading must find
            // nothing.
            EXPECT_FALSE(defaults.boolForKey("autoConnectEnabled"));
            EXPECT_EQ(defaults.stringForKey("autoConnectEnabled"), std::nullopt);
            EXPECT_FALSE(defaults.hasObjectForKey("deep"));
            // A change must still work after such a file, and the port opened below must find it
            // on disk.
            defaults.setBool(true, "launchAtLoginEnabled");
        }
        PropertyListUserDefaults reread(fileURL());
        EXPECT_TRUE(reread.boolForKey("launchAtLoginEnabled"));
    }
}

TEST_F(PropertyListUserDefaultsTest, AKeyNamedTwiceIsSavedOnceWithTheNewValue) {
    test::BinaryPropertyList list;
    const auto key = list.ascii("autoConnectEnabled");
    // The same key object is referenced twice, so the dictionary holds two entries of one name. An
    // old entry left beside the new one could bring back true on the next reading.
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
    // First and last position agree only if the name occurs once; the presence check above rules
    // out that both searches found nothing.
    EXPECT_EQ(saved.find("autoConnectEnabled"), saved.rfind("autoConnectEnabled")) << saved;
}

// A defaults command or a second copy writes the file while this one runs: its change survives
// this one's next write, which changes only its own key.
TEST_F(PropertyListUserDefaultsTest, WritesKeepWhatAnotherWriterStoredMeanwhile) {
    writeFile("<key>customKeyword</key><string>old</string><key>autoConnectEnabled</key><true/>");
    PropertyListUserDefaults agent(fileURL());
    // Both ports have now read the same old content, so each holds a copy that the following
    // writes make stale.
    PropertyListUserDefaults otherCopy(fileURL());
    otherCopy.setBool(false, "preventDisplaySleep");
    // This stands for an outside writer replacing the file; it repeats the value otherCopy has
    // just saved and changes customKeyword.
    writeFile("<key>customKeyword</key><string>typed by hand</string>"
              "<key>autoConnectEnabled</key><true/><key>preventDisplaySleep</key><false/>");
    agent.setBool(false, "autoConnectEnabled");
    // The change to another key has also brought the agent's own view up to date with the file.
    EXPECT_EQ(agent.stringForKey("customKeyword"), "typed by hand");
    otherCopy.removeObjectForKey("customKeyword");
    // The agent still remembers customKeyword from its last write. Saving that memory as it stands
    // would revive the key otherCopy has just removed, which the first check below rules out.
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
            // The writer number is captured by value because the loop goes on changing it; the
            // shared port is captured by reference and outlives the threads, which are joined
            // inside this block.
            writers.emplace_back([&defaults, writer] {
                for (int index = 0; index < 25; ++index) {
                    // Every thread uses names of its own, from key0.0 to key3.24, so 100 keys must
                    // survive. Even indexes store true and odd ones false, so key2.3 holds false.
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
    // The preferences file is the one entry allowed; a leftover temporary file or one kept aside
    // would raise the count.
    EXPECT_EQ(entries, 1u);
}

} // namespace
} // namespace halcyra::platform
