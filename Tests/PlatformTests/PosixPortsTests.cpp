/*
 * Checks the POSIX versions of several platform services: error texts, property lists, preferred
 * languages and bundles. Where a service reads its surroundings, the test supplies them, as a map
 * in place of the process environment or as an app folder built in a temporary directory.
 */
#include "Platform/Posix/ErrorText.h"
#include "Platform/Posix/PosixMainBundle.h"
#include "Platform/Posix/PosixPreferredLanguages.h"
#include "Platform/Posix/PosixPropertyListSerialization.h"
#include "Platform/Posix/PropertyList.h"
#include "Support/PropertyListSerializationContract.h"
#include "Support/TemporaryFolder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace halcyra::platform {
namespace {

namespace fs = std::filesystem;

// Both forms of strerror_r are in use (glibc's returns the text, the POSIX one fills the buffer);
// whichever this system has, the text is strerror's.
TEST(ErrorText, IsTheSystemsDescriptionOfTheNumber) {
    for (const int error : {ENOENT, EACCES, EEXIST, ENOTDIR, EAGAIN}) {
        SCOPED_TRACE(error);
        EXPECT_EQ(errorText(error), std::string(std::strerror(error)));
    }
    // A number the system has no message for: the result must still equal the fallback text of
    // strerror rather than come out empty or fail.
    EXPECT_EQ(errorText(123456), std::string(std::strerror(123456)));
}

TEST(PosixPropertyListSerialization, KeepsTheContractOfEveryBackend) {
    test::expectPropertyListSerializationContract(PosixPropertyListSerialization());
}

TEST(PosixPropertyListSerialization, ListsBeyondTheLibrarysBoundsAreUnreadable) {
    std::string deep;
    // Counting up to and including the bound opens one list too many: with a bound of 3 there
    // would be 4 nested arrays.
    for (std::size_t i = 0; i <= maxPropertyListDepth; ++i) {
        deep += "<array>";
    }
    EXPECT_EQ(PosixPropertyListSerialization().propertyListWithData("<plist>" + deep),
              std::nullopt);
}

class FakeEnvironment final : public Environment {
public:
    std::optional<std::string> value(const std::string& name) const override {
        auto found = values.find(name);
        // A variable that isn't set gives nullopt, which callers can tell from one that is set to
        // an empty string.
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    std::map<std::string, std::string> values;
};

TEST(PosixPreferredLanguages, ReadsTheEnvironmentItIsGivenAtEveryCall) {
    FakeEnvironment environment;
    const PosixPreferredLanguages languages(environment);
    EXPECT_TRUE(languages.preferredLanguages().empty());
    // Set after the object was built and asked once, so a copy or a cached answer from
    // construction would fail below.
    environment.values = {{"LANGUAGE", "pt_BR:ja"}, {"LANG", "de_CH.UTF-8"}};
    // LANGUAGE comes first and is split at the colon, then LANG follows without its encoding.
    // Underscores turn into hyphens, so "de_CH.UTF-8" becomes "de-CH".
    EXPECT_EQ(languages.preferredLanguages(), (std::vector<std::string>{"pt-BR", "ja", "de-CH"}));
}

TEST(PosixMainBundle, AnswersForTheAppAndOpensTheBundlesAroundIt) {
    test::TemporaryFolder root("PosixMainBundle");
    const fs::path app = root.path() / "Halcyra.app";
    const fs::path resources = app / "Contents/Resources";
    fs::create_directories(app / "Contents/MacOS");
    fs::create_directories(resources / "Halcyra_HalcyraCore.bundle/de.lproj");
    std::ofstream(resources / "Halcyra_HalcyraCore.bundle/de.lproj/Localizable.strings") << "x";
    // The executable file itself is never created. The bundle is worked out from the path, with
    // the app folder two levels above the folder's file name.
    const PosixMainBundle main(PosixBundle::forExecutable(app / "Contents/MacOS/Halcyra"));

    EXPECT_EQ(main.bundlePath(), app.string());
    EXPECT_EQ(main.resourcePath(), resources.string());
    EXPECT_EQ(main.executablePath(), (app / "Contents/MacOS/Halcyra").string());
    EXPECT_EQ(main.pathForResource("Halcyra_HalcyraCore", "bundle", ""),
              (resources / "Halcyra_HalcyraCore.bundle").string());
    EXPECT_EQ(main.pathForResource("missing", "bundle", ""), std::nullopt);

    // A flat bundle keeps its resources in its own folder.
    const auto core = main.bundleWithPath((resources / "Halcyra_HalcyraCore.bundle").string());
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->resourcePath(), (resources / "Halcyra_HalcyraCore.bundle").string());
    EXPECT_EQ(core->pathForResource("Localizable", "strings", "de.lproj"),
              (resources / "Halcyra_HalcyraCore.bundle/de.lproj/Localizable.strings").string());
    // The inner bundle holds resources only, so there is no executable to name, and the answer is
    // empty rather than a made-up path.
    EXPECT_EQ(core->executablePath(), std::nullopt);
    EXPECT_EQ(main.bundleWithPath((root.path() / "missing").string()), nullptr);

    // Code of this test program lies in the bundle around it.
    static const int marker = 0;
    const auto own = main.bundleContainingAddress(&marker);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->bundlePath(), PosixBundle::main().bundlePath().string());
}

} // namespace
} // namespace halcyra::platform
