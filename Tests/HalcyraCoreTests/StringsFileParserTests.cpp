/*
 * Feeds byte strings to the strings-file parser and compares what comes back with an expected
 * table or with nothing at all. The inputs cover the quoted text form, UTF-8 and UTF-16 encodings,
 * and XML and binary property lists, then move on to NUL characters, extreme nesting and random
 * damage. Each test goes through one local helper, which supplies the property-list reader the
 * parser needs. Small builders beside the tests produce the bytes that are awkward to write as
 * literals, using libplist where it can express the content.
 */
#include "HalcyraCore/StringsFileParser.h"
#include "HalcyraCore/UnicodeText.h"
#include "Platform/Posix/PosixPropertyListSerialization.h"
#include "Support/BinaryPropertyList.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <random>

namespace halcyra {
namespace {

using Table = StringsFileParser::Table;

// The reader is a function-local static, so it is built on the first call and shared by all later
// ones. The optional is passed through untouched, because the tests rely on the difference between
// a refused file (nullopt) and an accepted file without entries (an empty table).
std::optional<Table> parse(std::string_view bytes) {
    static const platform::PosixPropertyListSerialization propertyLists{};
    return StringsFileParser::parse(bytes, propertyLists);
}

TEST(StringsFileParser, TextForm) {
    struct Case {
        const char* name;
        std::string input;
        // nullopt means the whole file is refused; one bad entry does not leave a partial table
        // behind.
        std::optional<Table> expected;
    };
    // In the raw literals the backslashes reach the parser, while in ordinary ones the C++
    // compiler consumes them first. The simple-escapes value passes its length, 18, because
    // building a string from a bare pointer would stop at the embedded NUL. Octal \101 is 65, the
    // letter A, and \12 is 10, a line feed. The pair D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = U+1F600. One expected text is split before its A, since \xBDA would otherwise be
    // read as a single hex escape.
    const Case cases[] = {
        {"one pair", R"("menu.quit" = "Quit";)", Table{{"menu.quit", "Quit"}}},
        {"pairs with both comment kinds and blank lines",
         "/* Menu\n * entries */\n\"a\" = \"A\"; // first\n\n\"b\"=\"B\";/**/\n",
         Table{{"a", "A"}, {"b", "B"}}},
        {"comment markers inside a text are text", R"("a" = "x // y /* z */";)",
         Table{{"a", "x // y /* z */"}}},
        {"the later of two equal keys wins", R"("a" = "1"; "a" = "2";)", Table{{"a", "2"}}},
        {"a key alone is its own value", R"("a"; "b" = "B";)", Table{{"a", "a"}, {"b", "B"}}},
        {"bare words", "menu.quit = Quit-1.0; 'k' = 'v \"q\"';",
         Table{{"menu.quit", "Quit-1.0"}, {"k", "v \"q\""}}},
        {"inside braces", "{ \"a\" = \"A\"; }", Table{{"a", "A"}}},
        {"simple escapes", R"("a" = "q\" b\\ n\n t\t r\r z\0!";)",
         Table{{"a", std::string("q\" b\\ n\n t\t r\r z\0!", 18)}}},
        {"other escaped characters stand for themselves", R"("a" = "\'\%\?";)",
         Table{{"a", "'%?"}}},
        {"octal escape", R"("a" = "\101\12";)", Table{{"a", "A\n"}}},
        {"unicode escape", R"("a" = "caf\U00e9 \U65E5";)",
         Table{{"a", "caf\xC3\xA9 \xE6\x97\xA5"}}},
        {"surrogate pair", R"("a" = "\UD83D\UDE00";)", Table{{"a", "\xF0\x9F\x98\x80"}}},
        {"lone high surrogate", R"("a" = "\UD83Dx";)", Table{{"a", "\xEF\xBF\xBDx"}}},
        {"high surrogate before a non-trail escape", R"("a" = "\UD83D\U0041";)",
         Table{{"a", "\xEF\xBF\xBD"
                     "A"}}},
        {"lone low surrogate", R"("a" = "\UDE00";)", Table{{"a", "\xEF\xBF\xBD"}}},
        {"raw UTF-8 and line breaks in texts", "\"日本\" = \"語\nです\";",
         Table{{"日本", "語\nです"}}},
        {"empty file", "", Table{}},
        {"only comments", "// nothing\n/* here */", Table{}},
        {"missing semicolon", R"("a" = "A")", std::nullopt},
        {"missing value", R"("a" = ;)", std::nullopt},
        {"missing equals", R"("a" "A";)", std::nullopt},
        {"unterminated text", R"("a" = "A;)", std::nullopt},
        {"unterminated comment", "\"a\" = \"A\"; /* open", std::nullopt},
        {"backslash at the very end", "\"a\" = \"A\\", std::nullopt},
        {"unicode escape with three digits", R"("a" = "\U00e";)", std::nullopt},
        {"unicode escape with a non-hex digit", R"("a" = "\U00eg";)", std::nullopt},
        {"unicode escape cut by the end", "\"a\" = \"\\U00", std::nullopt},
        {"array value", R"("a" = ("x");)", std::nullopt},
        {"dictionary value", R"("a" = {"x" = "y";};)", std::nullopt},
        {"data value", R"("a" = <0102>;)", std::nullopt},
        {"unclosed braces", "{ \"a\" = \"A\";", std::nullopt},
        {"text after closing brace", "{ \"a\" = \"A\"; } \"b\" = \"B\";", std::nullopt},
        {"stray closing brace", "\"a\" = \"A\"; }", std::nullopt},
    };
    for (const auto& c : cases) {
        // The cases share one assertion, so the trace is what tells a failure's reader which case
        // broke.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.input), c.expected);
    }
}

// Writes the byte-order mark and then each unit in the chosen order: U+00FC becomes 00 FC in
// big-endian and FC 00 in little-endian. Units are copied one at a time without checking surrogate
// pairs, which lets a test pass a lone surrogate through to the parser.
std::string utf16(const std::u16string& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        // The braces matter: they select the constructor that takes a list of characters and give
        // a two-byte string. Parentheses would select the count-and-character constructor.
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// The same table must come out of UTF-8 with a byte-order mark and out of UTF-16 in both byte
// orders. The emoji lies outside the first plane, so the UTF-16 forms also exercise a surrogate
// pair.
TEST(StringsFileParser, Encodings) {
    const Table expected{{"key", "Grüße 😀"}};
    const std::u16string text = u"/* c */ \"key\" = \"Grüße 😀\";";
    EXPECT_EQ(parse("\xEF\xBB\xBF\"key\" = \"Grüße 😀\";"), expected);
    EXPECT_EQ(parse(utf16(text, false)), expected);
    EXPECT_EQ(parse(utf16(text, true)), expected);

    // UTF-16 holding an XML property list rather than the text form.
    EXPECT_EQ(parse(utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
                          u"<plist><dict><key>key</key><string>Grüße 😀"
                          u"</string></dict></plist>",
                          true)),
              expected);

    // A lone surrogate in UTF-16 data becomes U+FFFD rather than broken UTF-8.
    EXPECT_EQ(parse(utf16(u"\"k\" = \"\xD800\";", false)), (Table{{"k", "\xEF\xBF\xBD"}}));
    // Half a UTF-16 unit at the end, or bytes that are not UTF-8, are no table.
    EXPECT_EQ(parse(utf16(text, false) + "x"), std::nullopt);
    // C3 opens a two-byte sequence, but 28 is an ordinary parenthesis and cannot continue it.
    EXPECT_EQ(parse("\"k\" = \"\xC3\x28\";"), std::nullopt);
    // ED A0 80 would spell the surrogate U+D800, which UTF-8 forbids. Unlike the lone surrogate in
    // UTF-16 above, it is refused and not replaced.
    EXPECT_EQ(parse("\"k\" = \"\xED\xA0\x80\";"), std::nullopt);
}

// Serializes the tree and then frees it, so the caller hands over ownership and must not use the
// node afterwards. That is why the tests build a fresh dictionary for each call.
std::string propertyList(plist_t root, bool binary) {
    char* data = nullptr;
    uint32_t length = 0;
    if (binary) {
        plist_to_bin(root, &data, &length);
    } else {
        plist_to_xml(root, &data, &length);
    }
    // The length is needed because binary property lists contain zero bytes. The copy has to be
    // made before the library's buffer is released on the next line.
    std::string bytes(data, length);
    free(data);
    plist_free(root);
    return bytes;
}

// Each new string node becomes the property of the dictionary, so freeing the root releases them
// all. Texts pass through c_str() and would end at their first NUL, which makes this builder
// unsuitable for the NUL cases further down.
plist_t dictionary(const Table& entries) {
    plist_t dict = plist_new_dict();
    for (const auto& [key, value] : entries) {
        plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
    }
    return dict;
}

TEST(StringsFileParser, PropertyLists) {
    const Table entries{{"menu.quit", "Beenden"}, {"flash.connected", "Verbunden ✓"}};
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        EXPECT_EQ(parse(propertyList(dictionary(entries), binary)), entries);
        EXPECT_EQ(parse(propertyList(dictionary({}), binary)), Table{});

        // A single number among the texts must void the whole table; dropping just that entry
        // would not satisfy the test.
        plist_t mixed = dictionary(entries);
        plist_dict_set_item(mixed, "count", plist_new_uint(3));
        EXPECT_EQ(parse(propertyList(mixed, binary)), std::nullopt);

        plist_t array = plist_new_array();
        plist_array_append_item(array, plist_new_string("x"));
        EXPECT_EQ(parse(propertyList(array, binary)), std::nullopt);

        // Cutting the file in half removes the closing tags from the XML form and the trailer,
        // which a reader needs to find the objects, from the binary form.
        const std::string whole = propertyList(dictionary(entries), binary);
        EXPECT_EQ(parse(whole.substr(0, whole.size() / 2)), std::nullopt);
    }
    // XML after blank lines and with a byte-order mark is still XML.
    EXPECT_EQ(parse("\xEF\xBB\xBF\n  " + propertyList(dictionary(entries), false)), entries);
}

// Tables that would end the process inside the property-list library are unreadable instead.
TEST(StringsFileParser, NulCharactersAndDeepNestingMakeATableUnreadable) {
    // Takes views and not C strings, so a NUL inside a key or value survives into the binary list.
    // Each call starts a new list, so no objects carry over between cases.
    const auto binaryTable = [](std::u16string_view key, std::u16string_view value) {
        test::BinaryPropertyList list;
        return list.bytes(list.dictionary({{list.utf16(key), list.utf16(value)}}));
    };
    // The explicit length of 2 keeps the trailing U+0000, which a constructor taking a bare
    // pointer would treat as the end.
    const std::u16string nul(u"\u00e9\0", 2);
    // A control: if the builder's ordinary output were unreadable, the nullopt results below would
    // prove nothing about NUL characters.
    ASSERT_EQ(parse(binaryTable(u"menu.quit", u"Quit")), (Table{{"menu.quit", "Quit"}}));
    test::BinaryPropertyList deep;
    const std::string deepBinary =
        deep.bytes(deep.dictionary({{deep.ascii("k"), deep.nestedArrays(200'000)}}));
    // U+0000 in a UTF-16 XML table, little-endian with its byte-order mark.
    std::string utf16Xml = "\xFF\xFE";
    // Widens ASCII to little-endian UTF-16 by adding a zero byte after each character. The letter
    // a occurs just once in this markup, as the string's content, so swapping it for zero yields
    // U+0000 there and leaves the tags intact.
    for (char c : std::string("<plist><dict><key>k</key><string>a</string></dict></plist>")) {
        utf16Xml += c == 'a' ? '\0' : c;
        utf16Xml += '\0';
    }
    for (const auto& [name, bytes] : std::vector<std::pair<const char*, std::string>>{
             {"NUL in a key", binaryTable(nul, u"x")},
             {"NUL in a value", binaryTable(u"menu.quit", nul)},
             {"NUL in UTF-16 XML", utf16Xml},
             {"200,000 levels, binary", deepBinary},
             {"200,000 levels, XML", test::deepXmlPropertyList(200'000, "k")},
         }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(parse(bytes), std::nullopt);
    }
}

// Odd input must give a table or nothing, never a crash, a hang or broken UTF-8.
TEST(StringsFileParser, SurvivesRandomAndDamagedInput) {
    // Packs comments, escapes, a surrogate pair, single quotes, a bare word, braces and a lone key
    // into one short text, so that cuts and edits land in many parser states.
    const std::string valid = "/* c */ \"a\" = \"x\\U00e9\\UD83D\\UDE00\\n\\\"\"; // d\n"
                              "'b' = bare; { } \"c\";";
    // A fixed seed repeats the generator's sequence on each run. The standard leaves the
    // distribution's algorithm open, so the bytes may still differ between standard libraries.
    std::mt19937 random(20240611);
    // Either outcome is accepted, and a returned table must hold well-formed UTF-8. A failed
    // ASSERT leaves just this lambda, so the loops below carry on with further inputs.
    const auto check = [](const std::string& bytes) {
        if (auto table = parse(bytes)) {
            for (const auto& [key, value] : *table) {
                ASSERT_TRUE(isWellFormedUtf8(key) && isWellFormedUtf8(value)) << bytes;
            }
        }
    };
    // Tries each prefix from the empty string to the full text, so the input also ends in the
    // middle of escapes, comments and quotes.
    for (std::size_t length = 0; length <= valid.size(); ++length) {
        check(valid.substr(0, length));
    }
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 5000; ++round) {
        std::string damaged = valid;
        // Rounds 0, 1, 2, 3 make 1, 2, 3 and 4 edits, and round 4 starts again at 1. Two edits may
        // hit the same position.
        for (int edits = 1 + round % 4; edits > 0; --edits) {
            damaged[static_cast<std::size_t>(random() % damaged.size())] =
                static_cast<char>(byte(random));
        }
        check(damaged);
        std::string noise(static_cast<std::size_t>(random() % 200), '\0');
        for (auto& c : noise) {
            c = static_cast<char>(byte(random));
        }
        // Plain noise seldom starts like a known format, so the same bytes are tried again behind
        // a UTF-16 mark, a binary property-list header and an XML opening tag to get past format
        // detection.
        check(noise);
        check("\xFF\xFE" + noise);
        check("bplist00" + noise);
        check("<plist>" + noise);
    }
}

} // namespace
} // namespace halcyra
