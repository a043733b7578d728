#pragma once

#include "Platform/PropertyListSerialization.h"

namespace halcyra::platform {

// Property lists through NSPropertyListSerialization, converted to and from Foundation's
// objects: texts, numbers, Booleans, arrays and dictionaries with text keys; data and dates
// read as Other. A list nested deeper than maxDepth, or a dictionary with a key that is not a
// text, reads as nothing. Thread-safe.
class MacPropertyListSerialization final : public PropertyListSerialization {
public:
    static constexpr int maxDepth = 256;

    std::optional<PropertyListObject> propertyListWithData(std::string_view data) const override;
    std::optional<std::string> dataWithPropertyList(const PropertyListObject& propertyList,
                                                    Format format) const override;
};

} // namespace halcyra::platform
