#pragma once

#include "Platform/PropertyListSerialization.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <string>

namespace halcyra::platform {

// Readable failures: the tree written out, one value after the other.
inline void PrintTo(const PropertyListObject& object, std::ostream* out) {
    std::visit(
        [out](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                *out << '"' << value << '"';
            } else if constexpr (std::is_same_v<T, bool>) {
                *out << (value ? "true" : "false");
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
                *out << value << (std::is_same_v<T, double> ? "d" : "");
            } else if constexpr (std::is_same_v<T, PropertyListObject::Array>) {
                *out << '[';
                for (const auto& item : value) {
                    PrintTo(item, out);
                    *out << ' ';
                }
                *out << ']';
            } else if constexpr (std::is_same_v<T, PropertyListObject::Dictionary>) {
                *out << '{';
                for (const auto& [key, item] : value) {
                    *out << key << '=';
                    PrintTo(item, out);
                    *out << ' ';
                }
                *out << '}';
            } else {
                *out << "other";
            }
        },
        object.value);
}

} // namespace halcyra::platform

namespace halcyra::test {

// What every backend's property-list serialization must do alike, so the core reads and writes
// the same lists whichever one it is handed. `xmlKeepsEveryCharacter` is false only for a
// Foundation known to garble characters beyond U+FFFF in XML; they are then left out of it.
inline void
expectPropertyListSerializationContract(const platform::PropertyListSerialization& propertyLists,
                                        bool xmlKeepsEveryCharacter = true) {
    using Object = platform::PropertyListObject;
    using Format = platform::PropertyListSerialization::Format;
    const Object tree(Object::Dictionary{
        {"text", "Grüße <&> ]]> ✓"},
        {"empty", ""},
        {"yes", true},
        {"no", false},
        {"zero", 0},
        {"one", 1},
        {"negative", -5},
        {"largest", std::numeric_limits<std::int64_t>::max()},
        {"smallest", std::numeric_limits<std::int64_t>::min()},
        {"real", 2.5},
        {"list", Object::Array{"a", 2, Object::Array{}, Object::Dictionary{{"b", false}}}},
        {"nothing", Object::Dictionary{}},
    });
    for (const Format format : {Format::xml, Format::binary}) {
        SCOPED_TRACE(format == Format::xml ? "XML" : "binary");
        Object list = tree;
        if (format == Format::binary || xmlKeepsEveryCharacter) {
            std::get<Object::Dictionary>(list.value)["astral"] = "😀 𝄞";
        }
        const auto data = propertyLists.dataWithPropertyList(list, format);
        ASSERT_TRUE(data.has_value());
        if (format == Format::xml) {
            EXPECT_EQ(data->rfind("<?xml version=\"1.0\"", 0), 0u) << *data;
            EXPECT_NE(data->find("<plist version=\"1.0\">"), std::string::npos) << *data;
        } else {
            EXPECT_EQ(data->rfind("bplist00", 0), 0u);
        }
        EXPECT_EQ(propertyLists.propertyListWithData(*data), list);

        // Nothing is written for what a property list cannot hold, or would cut short.
        for (const Object& unwritable :
             {Object(Object::Other{}), Object(Object::Array{"a", Object::Other{}}),
              Object(Object::Dictionary{{"a", std::string("x\0y", 3)}}),
              Object(Object::Dictionary{{std::string("k\0", 2), "v"}}),
              Object(Object::Array{"caf\xE9"}), Object(Object::Dictionary{{"\xC0\xAF", 1}})}) {
            EXPECT_EQ(propertyLists.dataWithPropertyList(unwritable, format), std::nullopt);
        }
    }

    // Data and dates are present but read as Other; a top level need not be a dictionary.
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array><data>AAEC</data><date>2024-01-02T03:04:05Z</date><string>s</string>
<integer>-7</integer><real>0.5</real><true/></array></plist>)";
    EXPECT_EQ(propertyLists.propertyListWithData(xml),
              Object(Object::Array{Object::Other{}, Object::Other{}, "s", -7, 0.5, true}));

    // Texts that are not UTF-8, where XML names UTF-8, are refused.
    const std::string badText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">"
                                "<dict><key>k</key><string>caf\xE9</string></dict></plist>";
    const std::string badKey = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">"
                               "<dict><key>\xED\xA0\x80</key><string>v</string></dict></plist>";
    for (const std::string& unreadable :
         {std::string(), std::string("<?xml version=\"1.0\"?><plist><dict><key>a</key>"), badText,
          badKey, std::string("bplist00\x01\x02\x03", 11)}) {
        EXPECT_EQ(propertyLists.propertyListWithData(unreadable), std::nullopt) << unreadable;
    }
}

} // namespace halcyra::test
