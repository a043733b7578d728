#include "Platform/Posix/PropertyList.h"

#include <cstdlib>
#include <limits>
#include <plist/plist.h>
#include <set>
#include <vector>

namespace halcyra::platform {

namespace {

constexpr std::string_view binaryMagic = "bplist";

// Walks the object graph of a binary property list the way the library's parser will, without
// recursion: every container from the top object, each reference followed. Shared objects are
// measured once but counted at every use, as the library copies them at every use.
class BinaryListBounds {
public:
    explicit BinaryListBounds(std::string_view bytes) : bytes_(bytes) {}

    bool withinBounds() {
        constexpr std::size_t trailerSize = 32;
        if (bytes_.size() < binaryMagic.size() + 2 + trailerSize) {
            return false;
        }
        const std::size_t trailer = bytes_.size() - trailerSize;
        offsetSize_ = byteAt(trailer + 6);
        refSize_ = byteAt(trailer + 7);
        const auto count = number(trailer + 8, 8);
        const auto top = number(trailer + 16, 8);
        const auto table = number(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || !count || !top ||
            !table || *count == 0 || *count > bytes_.size() || *top >= *count || *table > trailer ||
            *count * offsetSize_ > trailer - *table) {
            return false;
        }
        count_ = static_cast<std::size_t>(*count);
        table_ = static_cast<std::size_t>(*table);
        objects_.assign(count_, Measure{});
        return measure(static_cast<std::size_t>(*top));
    }

private:
    struct Measure {
        enum class Stage : std::uint8_t { unseen, open, done } stage = Stage::unseen;
        std::size_t depth = 0;
        std::size_t nodes = 0;
    };
    struct Frame {
        std::size_t object;
        std::size_t refs; // where the references start
        std::size_t refCount;
        std::size_t next = 0;
        std::size_t depth = 0; // deepest child so far
        std::size_t nodes = 1;
    };

    std::uint8_t byteAt(std::size_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }

    std::optional<std::uint64_t> number(std::size_t at, std::size_t width) const {
        if (at > bytes_.size() || width > bytes_.size() - at) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value = (value << 8) | byteAt(at + i);
        }
        return value;
    }

    // The count in an object's marker (or in the integer after it) and where its content starts.
    bool countAt(std::size_t at, std::uint64_t& count, std::size_t& content) const {
        const unsigned info = byteAt(at) & 0x0F;
        if (info != 0x0F) {
            count = info;
            content = at + 1;
            return true;
        }
        if (at + 1 >= bytes_.size() || (byteAt(at + 1) >> 4) != 0x1) {
            return false;
        }
        const std::size_t width = std::size_t{1} << (byteAt(at + 1) & 0x0F);
        const auto value = width <= 8 ? number(at + 2, width) : std::nullopt;
        if (!value) {
            return false;
        }
        count = *value;
        content = at + 2 + width;
        return true;
    }

    bool fits(std::size_t content, std::uint64_t count, std::size_t unit) const {
        return content <= bytes_.size() && count <= (bytes_.size() - content) / unit;
    }

    // Opens the object: a container gets a frame; anything else is measured at once. False for
    // an object the library would choke on or that breaks the bounds.
    bool open(std::size_t object, std::vector<Frame>& frames) {
        const auto offset = number(table_ + object * offsetSize_, offsetSize_);
        if (!offset || *offset < binaryMagic.size() || *offset >= table_) {
            return false;
        }
        const auto at = static_cast<std::size_t>(*offset);
        const unsigned type = byteAt(at) >> 4;
        std::uint64_t count = 0;
        std::size_t content = 0;
        switch (type) {
        case 0x5: // ASCII
        case 0x6: // UTF-16, big-endian
        case 0x7: // UTF-8
        {
            const std::size_t unit = type == 0x6 ? 2 : 1;
            if (!countAt(at, count, content) || !fits(content, count, unit)) {
                return false;
            }
            for (std::size_t i = 0; i < count; ++i) {
                if (*number(content + i * unit, unit) == 0) {
                    return false;
                }
            }
            break;
        }
        case 0xA: // array
        case 0xB: // ordered set
        case 0xC: // set
        case 0xD: // dictionary: the keys' references, then the values'
            if (!countAt(at, count, content) || (type == 0xD && count > UINT64_MAX / 2)) {
                return false;
            }
            if (type == 0xD) {
                count *= 2;
            }
            if (!fits(content, count, refSize_)) {
                return false;
            }
            // The frames are the containers open around this one: its depth so far.
            if (frames.size() >= maxPropertyListDepth) {
                return false;
            }
            objects_[object].stage = Measure::Stage::open;
            frames.push_back(Frame{object, content, static_cast<std::size_t>(count)});
            return true;
        default:
            break;
        }
        objects_[object] = Measure{Measure::Stage::done, 0, 1};
        return true;
    }

    bool measure(std::size_t top) {
        std::vector<Frame> frames;
        if (!open(top, frames)) {
            return false;
        }
        while (!frames.empty()) {
            Frame& frame = frames.back();
            if (frame.next == frame.refCount) {
                Measure& done = objects_[frame.object];
                done = Measure{Measure::Stage::done, frame.depth + 1, frame.nodes};
                if (done.depth > maxPropertyListDepth) {
                    return false;
                }
                frames.pop_back();
                if (!frames.empty()) {
                    fold(frames.back(), done);
                    if (frames.back().nodes > maxPropertyListNodes) {
                        return false;
                    }
                }
                continue;
            }
            const auto child = number(frame.refs + frame.next * refSize_, refSize_);
            ++frame.next;
            if (!child || *child >= count_) {
                return false;
            }
            const Measure& known = objects_[static_cast<std::size_t>(*child)];
            if (known.stage == Measure::Stage::open) {
                return false; // a cycle
            }
            if (known.stage == Measure::Stage::done) {
                fold(frame, known);
                if (frame.nodes > maxPropertyListNodes) {
                    return false;
                }
                continue;
            }
            // May grow `frames`, so `frame` is not used past this point.
            const std::size_t before = frames.size();
            if (!open(static_cast<std::size_t>(*child), frames)) {
                return false;
            }
            if (frames.size() == before) {
                Frame& parent = frames.back();
                fold(parent, objects_[static_cast<std::size_t>(*child)]);
            }
        }
        return true;
    }

    static void fold(Frame& parent, const Measure& child) {
        parent.depth = std::max(parent.depth, child.depth);
        parent.nodes = std::min(parent.nodes + child.nodes, maxPropertyListNodes + 1);
    }

    std::string_view bytes_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::size_t count_ = 0;
    std::size_t table_ = 0;
    std::vector<Measure> objects_;
};

bool isContainerTag(std::string_view tag) {
    for (std::string_view name : {"<array", "<dict"}) {
        if (tag.starts_with(name) &&
            (tag.size() == name.size() || tag[name.size()] == '>' || tag[name.size()] == '/' ||
             tag[name.size()] == ' ' || tag[name.size()] == '\t' || tag[name.size()] == '\n' ||
             tag[name.size()] == '\r')) {
            return true;
        }
    }
    return false;
}

// Whether the XML text nests within bounds, told the way a tag-by-tag reader sees it. With
// `markup` comments, CDATA sections and double-quoted attribute values are honoured, as the
// library does; without, every tag counts as written. Both readings must stay in bounds, so no
// spelling that one of them misreads hides a deep nesting. Containers (array, dict) are bounded
// as in a binary list; all elements together (<plist> around them, a leaf inside) two deeper.
bool xmlNestingWithinBounds(std::string_view text, bool markup) {
    std::vector<bool> open; // per open element: whether it is a container
    std::size_t containers = 0;
    std::size_t i = text.find('<');
    while (i != std::string_view::npos) {
        const std::string_view rest = text.substr(i);
        std::size_t end = std::string_view::npos;
        if (markup && rest.starts_with("<!--")) {
            end = text.find("-->", i + 4);
            end = end == std::string_view::npos ? end : end + 2;
        } else if (markup && rest.starts_with("<![CDATA[")) {
            end = text.find("]]>", i + 9);
            end = end == std::string_view::npos ? end : end + 2;
        } else if (rest.starts_with("<?") || rest.starts_with("<!")) {
            end = text.find('>', i + 2);
        } else if (rest.starts_with("</")) {
            if (!open.empty()) {
                containers -= open.back() ? 1 : 0;
                open.pop_back();
            }
            end = text.find('>', i + 2);
        } else {
            bool quoted = false;
            for (std::size_t j = i + 1; j < text.size(); ++j) {
                if (markup && text[j] == '"') {
                    quoted = !quoted;
                } else if (!quoted && text[j] == '>') {
                    end = j;
                    break;
                }
            }
            if (end != std::string_view::npos && text[end - 1] != '/') {
                const bool container = isContainerTag(rest);
                open.push_back(container);
                containers += container ? 1 : 0;
                if (containers > maxPropertyListDepth || open.size() > maxPropertyListDepth + 2) {
                    return false;
                }
            }
        }
        if (end == std::string_view::npos) {
            return true; // unterminated: the parser refuses it
        }
        i = text.find('<', end + 1);
    }
    return true;
}

bool withinBounds(std::string_view bytes) {
    if (bytes.starts_with(binaryMagic)) {
        return BinaryListBounds(bytes).withinBounds();
    }
    // XML has no NUL character, and the library would hand one on inside a text.
    return bytes.find('\0') == std::string_view::npos && xmlNestingWithinBounds(bytes, true) &&
           xmlNestingWithinBounds(bytes, false);
}

// One entry per key: a later value replaces the earlier one in its place. Writing back both
// copies would let a reader take either, and a change made to one be lost.
void keepOneEntryPerKey(plist_t& root) {
    if (plist_get_node_type(root) != PLIST_DICT) {
        return;
    }
    std::set<std::string> seen;
    bool repeated = false;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(root, &iter);
    std::vector<std::pair<std::string, plist_t>> entries;
    while (iter != nullptr) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, iter, &key, &value);
        if (key == nullptr) {
            break;
        }
        repeated = !seen.insert(key).second || repeated;
        entries.emplace_back(key, value);
        std::free(key);
    }
    std::free(iter);
    if (!repeated) {
        return;
    }
    plist_t unique = plist_new_dict();
    for (const auto& [key, value] : entries) {
        plist_dict_set_item(unique, key.c_str(), plist_copy(value));
    }
    plist_free(root);
    root = unique;
}

} // namespace

void PropertyListTreeFree::operator()(void* node) const {
    plist_free(static_cast<plist_t>(node));
}

PropertyListValue propertyListValueOf(void* node) {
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

PropertyListTree parsePropertyList(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max() ||
        !withinBounds(bytes)) {
        return nullptr;
    }
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
    if (parsed != nullptr) {
        keepOneEntryPerKey(parsed);
    }
    return PropertyListTree(parsed);
}

std::optional<PropertyListDictionary> parsePropertyListDictionary(std::string_view bytes) {
    const PropertyListTree root = parsePropertyList(bytes);
    const auto node = static_cast<plist_t>(root.get());
    if (node == nullptr || plist_get_node_type(node) != PLIST_DICT) {
        return std::nullopt;
    }
    PropertyListDictionary dictionary;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    while (iter != nullptr) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iter, &key, &value);
        if (key == nullptr) {
            break;
        }
        dictionary[key] = propertyListValueOf(value);
        std::free(key);
    }
    std::free(iter);
    return dictionary;
}

} // namespace halcyra::platform
