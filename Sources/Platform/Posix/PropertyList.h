#pragma once

#include <cstdint>
#include <map>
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

// The top-level dictionary of an XML or binary property list; nothing when the bytes are not a
// property list or its root is not a dictionary. Integers are signed 64-bit, as on the Mac.
std::optional<PropertyListDictionary> parsePropertyListDictionary(std::string_view bytes);

} // namespace halcyra::platform
