#pragma once

#include "Platform/PropertyListObject.h"

#include <optional>
#include <string>
#include <string_view>

namespace halcyra::platform {

// Property lists to and from their serialized forms. Safe from any thread.
class PropertyListSerialization {
public:
    enum class Format {
        xml,    // XML, format version 1.0
        binary, // binary, format version 1.0
    };

    virtual ~PropertyListSerialization() = default;

    // The property list in `data` (XML or binary); nothing when the bytes are not one, or hold a
    // text that is not UTF-8.
    virtual std::optional<PropertyListObject> propertyListWithData(std::string_view data) const = 0;
    // `propertyList` serialized in `format`; nothing when it holds a value of kind Other, or a
    // text that is not UTF-8 or has a NUL character.
    virtual std::optional<std::string> dataWithPropertyList(const PropertyListObject& propertyList,
                                                            Format format) const = 0;
};

} // namespace halcyra::platform
