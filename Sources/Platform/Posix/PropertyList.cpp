#include "Platform/Posix/PropertyList.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <plist/plist.h>

namespace halcyra::platform {

namespace {

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

PropertyListValue valueOf(plist_t node) {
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
        // The library hands every integer out as its 64-bit pattern, negative ones included.
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        return static_cast<std::int64_t>(number);
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return number;
    }
    default:
        return PropertyListOther{};
    }
}

} // namespace

std::optional<PropertyListDictionary> parsePropertyListDictionary(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
    const std::unique_ptr<void, PlistFree> root(parsed);
    if (parsed == nullptr || plist_get_node_type(parsed) != PLIST_DICT) {
        return std::nullopt;
    }
    PropertyListDictionary dictionary;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(parsed, &iter);
    while (iter != nullptr) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(parsed, iter, &key, &value);
        if (key == nullptr) {
            break;
        }
        dictionary[key] = valueOf(value);
        free(key);
    }
    free(iter);
    return dictionary;
}

} // namespace halcyra::platform
