/*
 * Pins down the control protocol's parser and encoder, and the rules for where the control socket
 * lives. The protocol tests feed lines to parseRequest, take either a Request or an Error out of
 * the returned variant, and often send what they get through the matching encoder and parser
 * again, so both directions must agree. Malformed, mutated and deeply nested lines must all end in
 * an ordinary error value. The path tests pass the environment and user in as arguments, while the
 * folder test works on real folders and checks their modes and owners.
 */
#include "ControlSurfaceFixture.h"
#include "SimulatedMacControl/ControlProtocol.h"
#include "SimulatedMacControl/ControlSocketPath.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace halcyra::sim {
namespace {

using nlohmann::json;
using testsupport::MapEnvironment;

TEST(ControlProtocol, RefusesEveryMalformedRequestWithItsCode) {
    struct Case {
        std::string line;
        const char* code;
    };
    // The expected codes show the order of the checks. Length comes first: a line of maxLineBytes
    // + 1 spaces is no JSON either, yet it must give tooLong. Broken JSON gives parseError, and
    // valid JSON that is not an object gives badRequest. The version is judged by type as well as
    // value, so "1" as a string is refused. The command and the arguments are looked at under a
    // supported version.
    const std::vector<Case> cases = {
        {"hello", ControlProtocol::parseError},
        {"{\"v\":1,\"cmd\":", ControlProtocol::parseError},
        {std::string("{\"v\":1,\"cmd\":\"st\xff\"}"), ControlProtocol::parseError},
        {"[1,2,3]", ControlProtocol::badRequest},
        {"\"status\"", ControlProtocol::badRequest},
        {R"({"cmd":"status"})", ControlProtocol::unsupportedVersion},
        {R"({"v":2,"cmd":"status"})", ControlProtocol::unsupportedVersion},
        {R"({"v":"1","cmd":"status"})", ControlProtocol::unsupportedVersion},
        {R"({"v":1})", ControlProtocol::badRequest},
        {R"({"v":1,"cmd":""})", ControlProtocol::badRequest},
        {R"({"v":1,"cmd":7})", ControlProtocol::badRequest},
        {R"({"v":1,"cmd":"status","args":[1]})", ControlProtocol::badRequest},
        {std::string(ControlProtocol::maxLineBytes + 1, ' '), ControlProtocol::tooLong},
    };
    for (const auto& c : cases) {
        const auto parsed = ControlProtocol::parseRequest(c.line);
        const auto* error = std::get_if<ControlProtocol::Error>(&parsed);
        // This has to be an ASSERT because the pointer is dereferenced next. The message shows 60
        // characters at most, which keeps the over-long line out of the output.
        ASSERT_NE(error, nullptr) << c.line.substr(0, 60);
        EXPECT_EQ(error->code, c.code) << c.line.substr(0, 60);
        // The refusal is itself a well-formed answer.
        const auto answer = ControlProtocol::parseAnswer(ControlProtocol::encodeError(*error));
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->ok);
        EXPECT_EQ(answer->errorCode, c.code);
    }
    // A version refusal still repeats the request's identifier and lists the versions that would
    // work, so a client can match the answer to its request and adapt.
    const auto versionError =
        json::parse(ControlProtocol::encodeError(std::get<ControlProtocol::Error>(
            ControlProtocol::parseRequest(R"({"v":9,"id":"x","cmd":"a"})"))));
    EXPECT_EQ(versionError["id"], "x");
    EXPECT_EQ(versionError["error"]["supported"], json::array({1}));
}

TEST(ControlProtocol, CarriesTheIdentifierAndIgnoresFieldsItDoesNotKnow) {
    const auto parsed = ControlProtocol::parseRequest(
        R"({"v":1,"id":{"n":[1]},"cmd":"click","args":{"entry":4},"later":true})");
    const auto* request = std::get_if<ControlProtocol::Request>(&parsed);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->command, "click");
    EXPECT_EQ(request->args, json({{"entry", 4}}));
    // A braced list of pairs that start with a string becomes an object in nlohmann::json, and {1}
    // becomes an array, so this compares with {"n":[1]}. An identifier may be any JSON value and
    // comes back unchanged.
    EXPECT_EQ(request->id, json({{"n", {1}}}));

    // Null arguments read as an empty object, so command code can look up keys without a null
    // check. A missing identifier stays null.
    const auto bare = ControlProtocol::parseRequest(R"({"v":1,"cmd":"status","args":null})");
    ASSERT_TRUE(std::holds_alternative<ControlProtocol::Request>(bare));
    EXPECT_EQ(std::get<ControlProtocol::Request>(bare).args, json::object());
    EXPECT_TRUE(std::get<ControlProtocol::Request>(bare).id.is_null());

    const std::string line = ControlProtocol::encodeResult(7, {{"title", "caf\xc3\xa9 \xff"}});
    ASSERT_EQ(line.back(), '\n');
    // The first line feed found must also be the last byte. One inside the text would split the
    // answer in two for a reader that works line by line.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line per answer";
    const auto answer = ControlProtocol::parseAnswer(line);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->id, 7);
    // Bytes that are no UTF-8 are replaced, never thrown on.
    EXPECT_EQ(answer->result["title"], "caf\xc3\xa9 \xef\xbf\xbd");

    // What encodeRequest writes, parseRequest must accept, line feed included.
    const auto request2 = ControlProtocol::parseRequest(
        ControlProtocol::encodeRequest("headset-add", {{"name", "Studio"}}, 3));
    ASSERT_TRUE(std::holds_alternative<ControlProtocol::Request>(request2));
    EXPECT_EQ(std::get<ControlProtocol::Request>(request2).id, 3);
}

// Mutated and random lines: whatever comes, the parser answers and never throws.
TEST(ControlProtocol, SurvivesMutatedAndRandomInput) {
    // The seed is a valid request, so a few edits leave lines that are nearly right and reach
    // deeper into the parser than pure noise does.
    const std::string seed = R"({"v":1,"id":[1,{"a":null}],"cmd":"click","args":{"entry":"Quit"}})";
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 20000; ++round) {
        std::string line = seed;
        // Gives 1 to 8 edits: round 7 makes 8, round 8 makes 1 again.
        const int edits = 1 + round % 8;
        for (int e = 0; e < edits; ++e) {
            // The position may equal the length. An insert there appends, while the other two
            // edits find no byte and are skipped. Adding 1 also keeps the divisor above zero once
            // a line has been emptied.
            const auto at = static_cast<std::size_t>(random() % (line.size() + 1));
            switch (random() % 3) {
            case 0:
                line.insert(at, 1, static_cast<char>(byte(random)));
                break;
            case 1:
                if (at < line.size()) {
                    line.erase(at, 1);
                }
                break;
            default:
                if (at < line.size()) {
                    line[at] = static_cast<char>(byte(random));
                }
            }
        }
        // Every fifth round throws the edits away and uses 0 to 199 random bytes instead, the
        // empty line included.
        if (round % 5 == 0) {
            line.assign(static_cast<std::size_t>(random() % 200), '\0');
            for (auto& c : line) {
                c = static_cast<char>(byte(random));
            }
        }
        const auto parsed = ControlProtocol::parseRequest(line);
        if (const auto* error = std::get_if<ControlProtocol::Error>(&parsed)) {
            EXPECT_FALSE(ControlProtocol::encodeError(*error).empty());
        }
        // Either outcome is fine here, so nothing is compared; an exception would fail the test.
        ControlProtocol::parseAnswer(line);
    }
    // Deep nesting stays within the line limit and within the stack.
    const std::string deep = std::string(30000, '[') + std::string(30000, ']');
    EXPECT_TRUE(
        std::holds_alternative<ControlProtocol::Error>(ControlProtocol::parseRequest(deep)));
}

// Nesting is counted while parsing, so a deep line, well under the length limit, is refused
// before anything walks it; an identifier outside the deep part is still repeated.
TEST(ControlProtocol, RefusesNestingPastTheLimitWithoutWalkingIt) {
    // For example, nested(2, "1") gives [[1]].
    const auto nested = [](std::size_t depth, const std::string& inner) {
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    // The request object and "args" are two levels; the rest is in the value.
    const std::size_t fits = ControlProtocol::maxNestingDepth - 2;
    struct Case {
        std::string line;
        bool accepted;
        json id;
    };
    // The identifier must survive a refusal whether it stands before the deep part ("x") or after
    // it ([7]). It comes back as null when it is too deep itself.
    const std::vector<Case> cases = {
        {R"({"v":1,"id":)" + nested(10000, "1") + R"(,"cmd":"status"})", false, nullptr},
        {R"({"v":1,"id":"x","cmd":"status","args":{"a":)" + nested(30000, "1") + "}}", false, "x"},
        {R"({"v":1,"cmd":"status","args":{"a":)" + nested(30000, "1") + R"(},"id":[7]})", false,
         json::array({7})},
        {R"({"v":1,"cmd":"status","args":)" + nested(100, "") + R"(,"id":)" + nested(100, "") + "}",
         false, nullptr},
        {R"({"v":1,"id":5,"cmd":"status","args":{"a":)" + nested(fits, "1") + "}}", true, 5},
        {R"({"v":1,"id":5,"cmd":"status","args":{"a":)" + nested(fits + 1, "1") + "}}", false, 5},
        {"{\"v\":1,\"cmd\":\"status\",\"later\":" + nested(20000, ""), false, nullptr},
    };
    for (const auto& c : cases) {
        // Keeps the cases honest: a line over the length limit would be refused for its length and
        // say nothing about nesting.
        ASSERT_LT(c.line.size(), ControlProtocol::maxLineBytes);
        const auto parsed = ControlProtocol::parseRequest(c.line);
        if (c.accepted) {
            ASSERT_TRUE(std::holds_alternative<ControlProtocol::Request>(parsed))
                << c.line.substr(0, 80);
            EXPECT_EQ(std::get<ControlProtocol::Request>(parsed).id, c.id);
            continue;
        }
        const auto* error = std::get_if<ControlProtocol::Error>(&parsed);
        ASSERT_NE(error, nullptr) << c.line.substr(0, 80);
        // Only the last case lacks its closing brace; it ends in ']'. Broken syntax wins over
        // depth there, so parseError is expected although the line is also nested too deeply.
        const bool unfinished = c.line.back() != '}';
        EXPECT_EQ(error->code,
                  unfinished ? ControlProtocol::parseError : ControlProtocol::badRequest)
            << c.line.substr(0, 80);
        // badRequest has other causes too, so the message must show that nesting was the reason.
        if (!unfinished) {
            EXPECT_NE(error->message.find("nested"), std::string::npos) << error->message;
        }
        EXPECT_EQ(error->id, c.id) << c.line.substr(0, 80);
        const auto answer = ControlProtocol::parseAnswer(ControlProtocol::encodeError(*error));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->errorCode, error->code);
    }
    // An answer from a server is read with the same bound.
    EXPECT_FALSE(
        ControlProtocol::parseAnswer(R"({"v":1,"ok":true,"result":)" + nested(30000, "1") + "}")
            .has_value());
}

TEST(ControlSocketPath, PrefersTheNamedSocketThenTheRuntimeFolderThenTmp) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    // An empty variable counts as unset, so the search goes on to the next choice. The 5 in the
    // /tmp paths is the user number handed to resolve below, not that of the user running the
    // test.
    const std::vector<Case> cases = {
        {{{"HALCYRA_SIM_SOCKET", "/x/s.sock"}, {"XDG_RUNTIME_DIR", "/run/user/5"}}, "/x/s.sock"},
        {{{"HALCYRA_SIM_SOCKET", ""}, {"XDG_RUNTIME_DIR", "/run/user/5"}},
         "/run/user/5/halcyra-sim.sock"},
        {{{"XDG_RUNTIME_DIR", ""}}, "/tmp/halcyra-sim-5/control.sock"},
        // A relative runtime folder is no runtime folder; a relative socket named outright is
        // taken as given.
        {{{"XDG_RUNTIME_DIR", "run/user/5"}}, "/tmp/halcyra-sim-5/control.sock"},
        {{{"HALCYRA_SIM_SOCKET", "s.sock"}, {"XDG_RUNTIME_DIR", "/run/user/5"}}, "s.sock"},
        {{}, "/tmp/halcyra-sim-5/control.sock"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ControlSocketPath::resolve(MapEnvironment(c.environment), 5), c.expected);
    }
}

TEST(ControlSocketPath, MakesMissingFoldersPrivateAndRefusesOnesOthersCanEnter) {
    test::TemporaryFolder folder("halcyra-socket-folder");
    const uid_t uid = ::getuid();
    std::string error;
    // Neither a nor b exists yet, so one call has to create both levels, and each must come out
    // private.
    const auto nested = folder.path() / "a" / "b" / "control.sock";
    ASSERT_TRUE(ControlSocketPath::prepareFolder(nested, uid, error)) << error;
    for (const auto& made : {folder.path() / "a", folder.path() / "a" / "b"}) {
        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }

    // The mode is set by chmod after creation because the umask would otherwise decide what the
    // folder gets.
    const auto open = folder.path() / "open";
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0755);
    EXPECT_FALSE(ControlSocketPath::prepareFolder(open / "control.sock", uid, error));
    EXPECT_NE(error.find("open to other users"), std::string::npos) << error;
    struct stat info {};
    ::stat(open.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0755u) << "an existing folder is never changed";

    // The link leads to the folder a, which was just made private and belongs to this user, so the
    // link itself is the only thing left to refuse.
    const auto link = folder.path() / "link";
    std::filesystem::create_directory_symlink(folder.path() / "a", link);
    EXPECT_FALSE(ControlSocketPath::prepareFolder(link / "control.sock", uid, error));

    // The folders are in order, but the expected owner is now a different user number, so the
    // check of the owner must fail.
    EXPECT_FALSE(ControlSocketPath::prepareFolder(nested, uid + 1, error));
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
}

} // namespace
} // namespace halcyra::sim
