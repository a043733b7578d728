#include "Platform/Posix/PosixPropertyListSerialization.h"

#include "Platform/Posix/PropertyList.h"

#include <cstdlib>
#include <plist/plist.h>

namespace halcyra::platform {

namespace {

// The parse bounded the depth, so this recursion is bounded too.
PropertyListObject objectOf(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return std::string(text ? text : "", text ? length : 0);
    }
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return flag != 0;
    }
    case PLIST_UINT: {
        // Every integer comes out as its 64-bit pattern, negative ones included.
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        return static_cast<std::int64_t>(number);
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return number;
    }
    case PLIST_ARRAY: {
        PropertyListObject::Array array;
        const uint32_t size = plist_array_get_size(node);
        array.reserve(size);
        for (uint32_t i = 0; i < size; ++i) {
            array.push_back(objectOf(plist_array_get_item(node, i)));
        }
        return array;
    }
    case PLIST_DICT: {
        PropertyListObject::Dictionary dictionary;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        while (iter != nullptr) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (key == nullptr) {
                break;
            }
            dictionary[key] = objectOf(value);
            std::free(key);
        }
        std::free(iter);
        return dictionary;
    }
    default:
        return PropertyListObject::Other{};
    }
}

// The library's tree for `object`; null when a value cannot be written.
PropertyListTree treeOf(const PropertyListObject& object) {
    return std::visit(
        [](const auto& value) -> PropertyListTree {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                // The library takes C strings and would cut the text at a NUL.
                if (value.find('\0') != std::string::npos) {
                    return nullptr;
                }
                return PropertyListTree(plist_new_string(value.c_str()));
            } else if constexpr (std::is_same_v<T, bool>) {
                return PropertyListTree(plist_new_bool(value ? 1 : 0));
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return PropertyListTree(plist_new_uint(static_cast<uint64_t>(value)));
            } else if constexpr (std::is_same_v<T, double>) {
                return PropertyListTree(plist_new_real(value));
            } else if constexpr (std::is_same_v<T, PropertyListObject::Array>) {
                PropertyListTree array(plist_new_array());
                for (const auto& item : value) {
                    PropertyListTree child = treeOf(item);
                    if (!child) {
                        return nullptr;
                    }
                    plist_array_append_item(array.get(), child.release());
                }
                return array;
            } else if constexpr (std::is_same_v<T, PropertyListObject::Dictionary>) {
                PropertyListTree dictionary(plist_new_dict());
                for (const auto& [key, item] : value) {
                    PropertyListTree child = treeOf(item);
                    if (!child || key.find('\0') != std::string::npos) {
                        return nullptr;
                    }
                    plist_dict_set_item(dictionary.get(), key.c_str(), child.release());
                }
                return dictionary;
            } else {
                return nullptr;
            }
        },
        object.value);
}

} // namespace

std::optional<PropertyListObject>
PosixPropertyListSerialization::propertyListWithData(std::string_view data) const {
    const PropertyListTree root = parsePropertyList(data);
    if (!root) {
        return std::nullopt;
    }
    return objectOf(static_cast<plist_t>(root.get()));
}

std::optional<std::string>
PosixPropertyListSerialization::dataWithPropertyList(const PropertyListObject& propertyList,
                                                     Format format) const {
    const PropertyListTree root = treeOf(propertyList);
    if (!root) {
        return std::nullopt;
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == Format::xml) {
        plist_to_xml(static_cast<plist_t>(root.get()), &bytes, &length);
    } else {
        plist_to_bin(static_cast<plist_t>(root.get()), &bytes, &length);
    }
    std::optional<std::string> data;
    if (bytes != nullptr && length > 0) {
        data.emplace(bytes, length);
    }
    if (bytes != nullptr) {
        if (format == Format::xml) {
            plist_to_xml_free(bytes);
        } else {
            plist_to_bin_free(bytes);
        }
    }
    return data;
}

} // namespace halcyra::platform
