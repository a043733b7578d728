#pragma once

#include "Platform/PropertyListSerialization.h"

namespace halcyra::platform {

// Property lists through the property-list library, read within the bounds of PropertyList.h
// beside this file: lists nested too deeply, too large or holding a NUL character in a text
// read as nothing, and so do lists with a text or key that is not UTF-8. A dictionary that names
// a key twice keeps the last value.
class PosixPropertyListSerialization final : public PropertyListSerialization {
public:
    std::optional<PropertyListObject> propertyListWithData(std::string_view data) const override;
    std::optional<std::string> dataWithPropertyList(const PropertyListObject& propertyList,
                                                    Format format) const override;
};

} // namespace halcyra::platform
