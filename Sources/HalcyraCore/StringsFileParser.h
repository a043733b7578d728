#pragma once

#include "Platform/PropertyListSerialization.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace halcyra {

// Reads a string table from the bytes of a .strings file, in any of the three forms such files
// come in: the text form ("key" = "value"; with comments), an XML property list or a binary
// property list. Text may be UTF-8 (with or without a byte-order mark) or UTF-16 with a
// byte-order mark. Property lists are read with the platform's reader.
class StringsFileParser {
public:
    using Table = std::map<std::string, std::string>;

    // The table, or nullopt when the bytes are not a dictionary of texts to texts.
    static std::optional<Table> parse(std::string_view bytes,
                                      const platform::PropertyListSerialization& propertyLists);
};

} // namespace halcyra
