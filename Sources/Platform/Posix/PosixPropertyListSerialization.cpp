/*
 * Converts between property list bytes and PropertyListObject trees, with the library's own tree
 * in between. Reading runs parsePropertyList and then objectOf; writing runs treeOf and then the
 * library's XML or binary writer. Both directions are all or nothing: one text or key that is not
 * UTF-8 empties the whole result. Writing is stricter than reading, since it also refuses an Other
 * value, so a list holding a date can be read but not written back.
 */
#include "Platform/Posix/PosixPropertyListSerialization.h"

#include "Platform/Posix/PropertyList.h"

#include <cstdlib>
#include <plist/plist.h>
#include <type_traits>
#include <utility>

namespace halcyra::platform {

namespace {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        // The range allowed for the second byte; later bytes may be anything from 80 to BF.
        // Narrowing it for some leads shuts out the bad forms: E0 80 80 is overlong and fails as
        // 80 is below A0, and ED A0 80 is a surrogate and fails as A0 is above 9F.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            // A continuation byte without a lead, C0 or C1, which could only begin overlong forms,
            // or F5 and above, which would pass U+10FFFF.
            return false;
        }
        // Comes before the loop below so that a sequence cut off by the end of the text is never
        // read past it. As i is less than the size, the subtraction cannot wrap.
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// The tree of `node`; nothing when a text or key is not UTF-8, which Foundation would neither
// read nor write: such a list would otherwise write back other than it was read. The parse
// bounded the depth, so this recursion is bounded too.
std::optional<PropertyListObject> objectOf(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_ARRAY: {
        PropertyListObject::Array array;
        const uint32_t size = plist_array_get_size(node);
        array.reserve(size);
        for (uint32_t i = 0; i < size; ++i) {
            auto item = objectOf(plist_array_get_item(node, i));
            if (!item) {
                return std::nullopt;
            }
            array.push_back(std::move(*item));
        }
        return array;
    }
    case PLIST_DICT: {
        PropertyListObject::Dictionary dictionary;
        bool readable = true;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        while (readable && iter != nullptr) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            // A null key marks the end of the entries.
            if (key == nullptr) {
                break;
            }
            const std::string name = key;
            // The library allocates each key for the caller, so it is freed as soon as it is
            // copied, before anything can leave the loop.
            std::free(key);
            auto item = isUtf8(name) ? objectOf(value) : std::nullopt;
            // A bad entry ends the loop through its condition instead of returning here, so that
            // iter is still freed below.
            readable = item.has_value();
            if (readable) {
                // The parser removes repeated keys from the top dictionary only; in nested ones
                // this assignment lets the last value win.
                dictionary[name] = std::move(*item);
            }
        }
        std::free(iter);
        if (!readable) {
            return std::nullopt;
        }
        return dictionary;
    }
    default:
        return std::visit(
            [](auto&& value) -> std::optional<PropertyListObject> {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    if (!isUtf8(value)) {
                        return std::nullopt;
                    }
                    return PropertyListObject(std::forward<decltype(value)>(value));
                } else if constexpr (std::is_same_v<T, PropertyListOther>) {
                    // Kinds without a scalar form here, such as dates, become a marker without
                    // their content. Unlike a bad text, they do not make the whole list
                    // unreadable.
                    return PropertyListObject::Other{};
                } else {
                    return PropertyListObject(value);
                }
            },
            propertyListValueOf(node));
    }
}

// The library's tree for `object`; null when a value cannot be written.
PropertyListTree treeOf(const PropertyListObject& object) {
    return std::visit(
        [](const auto& value) -> PropertyListTree {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                // The library takes C strings and would cut the text at a NUL.
                if (value.find('\0') != std::string::npos || !isUtf8(value)) {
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
                    // Returning early frees the array together with the children it already holds.
                    if (!child) {
                        return nullptr;
                    }
                    // The array takes over the child and frees it with itself, so the child's own
                    // pointer must let go or the node would be freed twice.
                    plist_array_append_item(array.get(), child.release());
                }
                return array;
            } else if constexpr (std::is_same_v<T, PropertyListObject::Dictionary>) {
                PropertyListTree dictionary(plist_new_dict());
                for (const auto& [key, item] : value) {
                    PropertyListTree child = treeOf(item);
                    // Keys are handed over as C strings too, so they meet the same conditions as
                    // texts.
                    if (!child || key.find('\0') != std::string::npos || !isUtf8(key)) {
                        return nullptr;
                    }
                    plist_dict_set_item(dictionary.get(), key.c_str(), child.release());
                }
                return dictionary;
            } else {
                // Nothing of an Other's content was kept on reading, so the whole list is refused
                // rather than written with a gap.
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
    // The result is a full copy, so root can free the library's tree on return.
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
    // The writers' return values are not looked at: a null buffer or a zero length is what counts
    // as failure. The length is passed on because a binary list contains zero bytes.
    if (bytes != nullptr && length > 0) {
        data.emplace(bytes, length);
    }
    if (bytes != nullptr) {
        // The buffer belongs to the library and goes back through the function that matches its
        // writer, even when its length was zero.
        if (format == Format::xml) {
            plist_to_xml_free(bytes);
        } else {
            plist_to_bin_free(bytes);
        }
    }
    return data;
}

} // namespace halcyra::platform
