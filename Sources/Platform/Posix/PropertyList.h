#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace halcyra::platform {

// What the agent reads out of a property list's top-level dictionary. Arrays, dictionaries,
// dates and data are kept as `Other`, so a reader can tell "present but not a scalar" apart.
struct PropertyListOther {
    friend bool operator==(const PropertyListOther&, const PropertyListOther&) = default;
};
using PropertyListValue = std::variant<std::string, bool, std::int64_t, double, PropertyListOther>;
using PropertyListDictionary = std::map<std::string, PropertyListValue>;

// The property-list library parses, writes and frees a tree by recursion, one call per level,
// and follows every reference of a binary list anew. No file of ours comes near these bounds;
// deeper or larger lists are unreadable rather than a stack overflow or an endless parse.
inline constexpr std::size_t maxPropertyListDepth = 256;
inline constexpr std::size_t maxPropertyListNodes = 1 << 18;

struct PropertyListTreeFree {
    void operator()(void* node) const;
};
// An owned plist_t of the property-list library.
using PropertyListTree = std::unique_ptr<void, PropertyListTreeFree>;

// The tree of an XML or binary property list; null when the bytes are not a property list,
// nest deeper than maxPropertyListDepth, expand to more than maxPropertyListNodes, or hold a
// text with a NUL character (the library's text getters abort on those). A dictionary that
// names a key twice at the top keeps the last value, in the place of the first.
PropertyListTree parsePropertyList(std::string_view bytes);

// One node of such a tree (a plist_t) as a value: a text, boolean, integer (signed 64-bit, as on
// the Mac) or real; arrays, dictionaries, dates and data are Other.
PropertyListValue propertyListValueOf(void* node);

// The top-level dictionary of a property list as parsePropertyList reads it; nothing when the
// bytes are unreadable or the root is not a dictionary. Integers are signed 64-bit, as on the
// Mac.
std::optional<PropertyListDictionary> parsePropertyListDictionary(std::string_view bytes);

} // namespace halcyra::platform
