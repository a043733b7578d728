#include "Platform/Posix/PropertyList.h"
#include "Support/BinaryPropertyList.h"

#include <gtest/gtest.h>

namespace halcyra::platform {
namespace {

using test::BinaryPropertyList;

std::string oneEntry(bool utf16Key, std::u16string_view key, std::u16string_view value) {
    BinaryPropertyList list;
    std::string asciiKey(key.begin(), key.end());
    const auto keyRef = utf16Key ? list.utf16(key) : list.ascii(asciiKey);
    return list.bytes(list.dictionary({{keyRef, list.utf16(value)}}));
}

// The library's text getters abort on a NUL inside a text; such a list is unreadable instead.
TEST(PropertyList, TextsWithANulCharacterMakeTheListUnreadable) {
    const std::string clean = oneEntry(false, u"autoConnectEnabled", u"\u00e9");
    ASSERT_TRUE(parsePropertyListDictionary(clean));
    EXPECT_EQ(parsePropertyListDictionary(clean)->at("autoConnectEnabled"),
              PropertyListValue(std::string("\xC3\xA9")));

    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"UTF-16 value", oneEntry(false, u"autoConnectEnabled", std::u16string(u"\u00e9\0", 2))},
        {"UTF-16 key", oneEntry(true, std::u16string(u"\u00e9\0", 2), u"x")},
        {"ASCII key", oneEntry(false, std::u16string(u"a\0b", 3), u"x")},
        {"XML text", std::string("<?xml version=\"1.0\"?><plist><dict><key>k</key><string>a\0b"
                                 "</string></dict></plist>",
                                 68)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsePropertyList(c.bytes), nullptr);
        EXPECT_EQ(parsePropertyListDictionary(c.bytes), std::nullopt);
    }
}

// The library recurses per level when it parses, writes and frees a tree.
TEST(PropertyList, NestingBeyondTheBoundIsUnreadable) {
    for (std::size_t levels :
         {maxPropertyListDepth - 1, maxPropertyListDepth, maxPropertyListDepth + 1,
          std::size_t{50'000}, std::size_t{200'000}}) {
        SCOPED_TRACE(levels);
        // The top dictionary is one level, the arrays inside it the others.
        const bool readable = levels + 1 <= maxPropertyListDepth;
        BinaryPropertyList list;
        const auto deep = list.nestedArrays(levels);
        const std::string binary = list.bytes(list.dictionary({{list.ascii("deep"), deep}}));
        EXPECT_EQ(parsePropertyListDictionary(binary).has_value(), readable);
        EXPECT_EQ(parsePropertyListDictionary(test::deepXmlPropertyList(levels)).has_value(),
                  readable);
    }
}

// Each reference of a binary list is parsed anew, so 40 arrays of two references to the next
// would make a tree of 2^40 nodes.
TEST(PropertyList, SharedReferencesThatExpandBeyondTheBoundAreUnreadable) {
    for (std::size_t levels : {std::size_t{10}, std::size_t{40}}) {
        SCOPED_TRACE(levels);
        BinaryPropertyList list;
        auto inner = list.array({});
        for (std::size_t level = 0; level < levels; ++level) {
            inner = list.array({inner, inner});
        }
        const std::string bytes = list.bytes(list.dictionary({{list.ascii("k"), inner}}));
        EXPECT_EQ(parsePropertyListDictionary(bytes).has_value(), levels == 10);
    }
    BinaryPropertyList cyclic;
    // Object 0 is an array that holds itself.
    const auto self = cyclic.array({0});
    EXPECT_EQ(parsePropertyList(cyclic.bytes(self)), nullptr);
}

TEST(PropertyList, AKeyNamedTwiceKeepsTheLastValue) {
    BinaryPropertyList list;
    const auto key = list.ascii("k");
    const std::string bytes = list.bytes(list.dictionary({{key, list.boolean(false)},
                                                          {list.ascii("other"), list.boolean(true)},
                                                          {key, list.boolean(true)}}));
    const auto dictionary = parsePropertyListDictionary(bytes);
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(dictionary->size(), 2u);
    EXPECT_EQ(dictionary->at("k"), PropertyListValue(true));
}

} // namespace
} // namespace halcyra::platform
