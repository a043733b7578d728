/*
 * Checks the decisions behind a launch agent: which executable paths are too short-lived to
 * register, which candidate gets picked, what property list is built and when installing happens
 * on launch. Tables of inputs go to static functions and the results are compared. File existence
 * and serialization are passed in, so one test answers from a set of paths and another records
 * what the serializer receives. The other property list tests use the real serializer, and two of
 * them read its XML back with libplist.
 */
#include "HalcyraCore/LaunchAgentPolicy.h"
#include "Platform/Posix/PosixPropertyListSerialization.h"
#include "Support/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <set>

namespace halcyra {
namespace {

TEST(LaunchAgentPolicyTest, TransientPathsAreRejectedAfterTrimmingStandardizingAndLowerCasing) {
    // Expands the tilde case below to /Volumes/External/home/Halcyra.app/Contents/MacOS/Halcyra,
    // so it matches as a mounted volume.
    setenv("HOME", "/Volumes/External/home", 1);
    struct Case {
        std::string path;
        bool transient;
    };
    // A blank path counts as transient. /Volumes and /tmp match only as leading whole folders with
    // something below them, so /Volumesque, /tmpfiles and /Users/x/tmp pass, and so does /Volumes/
    // on its own. DerivedData and AppTranslocation match deeper in the path. Parent steps are
    // resolved before matching: five of them from four folders deep stop at the root and leave
    // /tmp/Halcyra. The relative Volumes/Disk/Halcyra lacks the leading slash and does not match.
    const std::vector<Case> cases = {
        {"", true},
        {" \n\t\u3000", true},
        {"/Applications/Halcyra.app/Contents/MacOS/Halcyra", false},
        {"/Volumes/Halcyra/Halcyra.app/Contents/MacOS/Halcyra", true},
        {"/VOLUMES/ÜBER/Halcyra", true},
        {"/Volumes", false},
        {"/Volumes/", false},
        {"/Volumesque/Halcyra", false},
        {"/private/var/folders/ab/T/AppTranslocation/1F2E/d/Halcyra.app/Contents/MacOS/Halcyra",
         true},
        {"/tmp/Halcyra.app/Contents/MacOS/Halcyra", true},
        {"/TMP/Halcyra", true},
        {"/private/tmp/Halcyra", true},
        {"/tmpfiles/Halcyra", false},
        {"/Users/x/tmp/Halcyra", false},
        {"/Users/x/Library/Developer/Xcode/DerivedData/Halcyra-abc/Build/Products/Debug/"
         "Halcyra.app/Contents/MacOS/Halcyra",
         true},
        {"/Users/x/DERIVEDDATA/Halcyra", true},
        {"  /Volumes/Disk/Halcyra \n", true},
        {"//Volumes//Disk/./Halcyra", true},
        {"/Applications/../Volumes/Disk/Halcyra", true},
        {"/Volumes/../Applications/Halcyra.app/Contents/MacOS/Halcyra", false},
        {"/Applications/Halcyra.app/Contents/MacOS/../../../../../tmp/Halcyra", true},
        {"~/Halcyra.app/Contents/MacOS/Halcyra", true}, // the home is on a mounted volume
        {"Volumes/Disk/Halcyra", false},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(LaunchAgentPolicy::isTransientExecutablePath(testCase.path), testCase.transient)
            << '"' << testCase.path << '"';
    }
}

TEST(LaunchAgentPolicyTest, StandardizingDropsALeadingPrivateOnlyWhenTheRestExists) {
    const test::TemporaryFolder folder("halcyra-policy");
    const std::string existing = folder.path().string();
    struct Case {
        std::string path;
        std::string standardized;
    };
    // The first case loses both /private and its trailing slash, which needs the temporary folder
    // to be on disk at that moment. The relative path loses its doubled slash, its dot and its
    // trailing slash but keeps the parent step, while /.. stops at the root.
    for (const Case& testCase : std::vector<Case>{
             {"/private" + existing + "/", existing},
             {"/private/halcyra-no-such-item", "/private/halcyra-no-such-item"},
             {"/private", "/private"},
             {"a//./b/../c/", "a/b/../c"},
             {"/..", "/"},
         }) {
        EXPECT_EQ(LaunchAgentPolicy::standardizedPath(testCase.path), testCase.standardized)
            << testCase.path;
    }
}

TEST(LaunchAgentPolicyTest, ResolvesTheBundleExecutableThenTheFallbackThenNothing) {
    const std::string bundle = "/Users/x/Applications/Halcyra.app/Contents/MacOS/Halcyra";
    const std::string fallback = LaunchAgentPolicy::defaultFallbackBinaryPath;
    struct Case {
        std::optional<std::string> bundlePath;
        std::string fallbackPath;
        std::set<std::string> existing;
        std::optional<std::string> expected;
    };
    // A candidate must be both lasting and present, and the bundle path is tried first. In the
    // third case the mounted bundle exists but is passed over for the fallback. The fallback gets
    // the same tests: /private/tmp/Halcyra and the empty path are refused even though the set
    // lists them.
    const std::vector<Case> cases = {
        {bundle, fallback, {bundle, fallback}, bundle},
        {" \t" + bundle + "\n", fallback, {bundle}, bundle},
        {"/Volumes/Halcyra/Halcyra.app/Contents/MacOS/Halcyra",
         fallback,
         {"/Volumes/Halcyra/Halcyra.app/Contents/MacOS/Halcyra", fallback},
         fallback},
        {bundle, fallback, {fallback}, fallback},
        {std::nullopt, fallback, {fallback}, fallback},
        {"   ", " " + fallback + " ", {fallback}, fallback},
        {"/tmp/Halcyra", fallback, {"/tmp/Halcyra"}, std::nullopt},
        {std::nullopt, "/private/tmp/Halcyra", {"/private/tmp/Halcyra"}, std::nullopt},
        {std::nullopt, "", {""}, std::nullopt},
    };
    for (const Case& testCase : cases) {
        // Matches exact text, so the padded inputs succeed only if they are trimmed before the
        // lookup.
        const auto exists = [&](const std::string& path) {
            return testCase.existing.count(path) != 0;
        };
        EXPECT_EQ(LaunchAgentPolicy::resolveInstallableExecutablePath(
                      testCase.bundlePath, testCase.fallbackPath, exists),
                  testCase.expected)
            << testCase.bundlePath.value_or("(none)") << " / " << testCase.fallbackPath;
    }
}

// The property list read back: key -> node, owned by `root`.
struct ParsedPlist {
    // Stays null until parsing succeeds. Freeing it releases the whole tree, so nodes looked up
    // from it are borrowed and must not be freed or used after this object ends.
    plist_t root = nullptr;
    ~ParsedPlist() {
        if (root) {
            plist_free(root);
        }
    }
    // libplist hands out an allocated copy that the caller frees. The pointer stays null when no
    // string is found, and the placeholder text then fails the comparison visibly.
    std::string string(const char* key) const {
        char* value = nullptr;
        plist_get_string_val(plist_dict_get_item(root, key), &value);
        std::string result = value ? value : "<none>";
        std::free(value);
        return result;
    }
};

std::string asText(const std::vector<std::uint8_t>& data) {
    return {data.begin(), data.end()};
}

const platform::PosixPropertyListSerialization propertyLists{};

// A serializer that keeps what it was given and answers as told.
class RecordingSerialization final : public platform::PropertyListSerialization {
public:
    std::optional<platform::PropertyListObject>
    propertyListWithData(std::string_view) const override {
        return std::nullopt;
    }
    std::optional<std::string>
    dataWithPropertyList(const platform::PropertyListObject& propertyList,
                         Format format) const override {
        given.emplace_back(propertyList, format);
        return answer;
    }
    std::optional<std::string> answer;
    mutable std::vector<std::pair<platform::PropertyListObject, Format>> given;
};

TEST(LaunchAgentPolicyTest, BuildsAnXMLPropertyListWithExactlyTheFiveEntries) {
    // Both values carry outer whitespace on purpose; the checks on Label and the program path
    // expect it gone.
    const auto data = LaunchAgentPolicy::buildPlistData(
        " com.quorvel.Halcyra\n", "\t/Applications/Halcyra.app/Contents/MacOS/Halcyra  ",
        propertyLists);
    ASSERT_TRUE(data.has_value());
    const std::string xml = asText(*data);
    // Searching backwards from position 0 can match only at the very start, so nothing may come
    // before the declaration.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\"", 0), 0u) << xml;
    EXPECT_NE(xml.find("<plist version=\"1.0\">"), std::string::npos) << xml;

    ParsedPlist parsed;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &parsed.root);
    ASSERT_NE(parsed.root, nullptr);
    ASSERT_EQ(plist_get_node_type(parsed.root), PLIST_DICT);
    // The exact count catches an extra entry that the lookups by key would miss.
    EXPECT_EQ(plist_dict_get_size(parsed.root), 5u);
    EXPECT_EQ(parsed.string("Label"), "com.quorvel.Halcyra");
    EXPECT_EQ(parsed.string("ProcessType"), "Interactive");

    plist_t arguments = plist_dict_get_item(parsed.root, "ProgramArguments");
    ASSERT_EQ(plist_get_node_type(arguments), PLIST_ARRAY);
    ASSERT_EQ(plist_array_get_size(arguments), 1u);
    char* program = nullptr;
    plist_get_string_val(plist_array_get_item(arguments, 0), &program);
    EXPECT_STREQ(program, "/Applications/Halcyra.app/Contents/MacOS/Halcyra");
    std::free(program);

    for (const auto& [key, expected] : {std::pair{"RunAtLoad", true}, {"KeepAlive", false}}) {
        plist_t node = plist_dict_get_item(parsed.root, key);
        ASSERT_EQ(plist_get_node_type(node), PLIST_BOOLEAN) << key;
        // Starts at 2 so that a getter that writes nothing makes the KeepAlive check fail, as 2
        // counts as true.
        uint8_t value = 2;
        plist_get_bool_val(node, &value);
        EXPECT_EQ(value != 0, expected) << key;
    }
}

TEST(LaunchAgentPolicyTest, PathsWithMarkupCharactersStayWellFormedAndReadBackUnchanged) {
    // Mixes markup characters, both kinds of quote, a CDATA end and non-ASCII letters. The part
    // that already looks like an escaped ampersand must be escaped again, or it would read back as
    // a plain ampersand.
    const std::string path = "/Users/a&b/<x>/\"q\" 'n'/]]>/&amp;/Ünï/Halcyra.app/Contents/"
                             "MacOS/Halcyra";
    const auto data = LaunchAgentPolicy::buildPlistData("com.quorvel.Halcyra", path, propertyLists);
    ASSERT_TRUE(data.has_value());
    const std::string xml = asText(*data);
    EXPECT_EQ(xml.find("<x>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("a&b"), std::string::npos) << xml;

    ParsedPlist parsed;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &parsed.root);
    ASSERT_NE(parsed.root, nullptr);
    char* program = nullptr;
    plist_get_string_val(
        plist_array_get_item(plist_dict_get_item(parsed.root, "ProgramArguments"), 0), &program);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(std::string(program), path);
    std::free(program);
}

TEST(LaunchAgentPolicyTest, GivesNothingForBlankValuesOrTextXMLCannotCarry) {
    const std::string label = "com.quorvel.Halcyra";
    const std::string path = "/Applications/Halcyra.app/Contents/MacOS/Halcyra";
    struct Case {
        std::string label;
        std::string path;
    };
    // The first four are blank once trimmed, counting U+2028 as whitespace. The rest hold
    // characters XML 1.0 excludes, an invalid UTF-8 byte, or a carriage return, which a parser
    // would turn into a line feed. Literals are split after a hex escape because the following b
    // would be read as another hex digit. The length 9 keeps the text after the embedded NUL;
    // without it the path would be the acceptable /Apps/a.
    const std::vector<Case> cases = {
        {"", path},
        {label, ""},
        {" \n ", path},
        {label, "\t\u2028"},
        {label, "/Apps/a\x01"
                "b"},
        {label, "/Apps/a\rb"},
        {label, "/Apps/a\xff"
                "b"},
        {label, std::string("/Apps/a\0b", 9)},
        {label, "/Apps/a\xef\xbf\xbe"
                "b"}, // U+FFFE
        {"com.quorvel\x1b", path},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(LaunchAgentPolicy::buildPlistData(testCase.label, testCase.path, propertyLists),
                  std::nullopt)
            << testCase.label << " / " << testCase.path;
    }
}

TEST(LaunchAgentPolicyTest, HandsTheSerializerTheTrimmedTreeAsXMLAndReportsItsFailure) {
    RecordingSerialization serializer;
    serializer.answer = "<plist/>";
    const auto data =
        LaunchAgentPolicy::buildPlistData(" com.quorvel.Halcyra ", " /bin/agent\n", serializer);
    EXPECT_EQ(data, (std::vector<std::uint8_t>{'<', 'p', 'l', 'i', 's', 't', '/', '>'}));
    using Object = platform::PropertyListObject;
    const Object expected(Object::Dictionary{{"Label", "com.quorvel.Halcyra"},
                                             {"ProgramArguments", Object::Array{"/bin/agent"}},
                                             {"RunAtLoad", true},
                                             {"KeepAlive", false},
                                             {"ProcessType", "Interactive"}});
    ASSERT_EQ(serializer.given.size(), 1u);
    EXPECT_EQ(serializer.given[0].first, expected);
    EXPECT_EQ(serializer.given[0].second, platform::PropertyListSerialization::Format::xml);

    // A missing result and an empty one both count as failure, so empty text is not returned as
    // data.
    for (const std::optional<std::string>& failure :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        serializer.answer = failure;
        EXPECT_EQ(
            LaunchAgentPolicy::buildPlistData("com.quorvel.Halcyra", "/bin/agent", serializer),
            std::nullopt);
    }
}

TEST(LaunchAgentPolicyTest, AutoInstallFollowsTheChoiceOrAFirstRunWhateverTheFile) {
    // The third argument must not matter, so each combination runs with both values. The result is
    // false only when the first argument is true and the second is false.
    for (bool plistExists : {false, true}) {
        EXPECT_TRUE(LaunchAgentPolicy::shouldAutoInstallOnLaunch(false, false, plistExists));
        EXPECT_TRUE(LaunchAgentPolicy::shouldAutoInstallOnLaunch(false, true, plistExists));
        EXPECT_TRUE(LaunchAgentPolicy::shouldAutoInstallOnLaunch(true, true, plistExists));
        EXPECT_FALSE(LaunchAgentPolicy::shouldAutoInstallOnLaunch(true, false, plistExists));
    }
}

} // namespace
} // namespace halcyra
