#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halcyra::test {

// Writes binary property lists object by object, so a test can build what no writer produces:
// a text with a NUL character, a key named twice, a nesting thousands of levels deep, one object
// referenced many times. References and offsets are four bytes wide.
class BinaryPropertyList {
public:
    using Ref = std::uint32_t;

    Ref ascii(std::string_view text) { return add(marker(0x5, text.size()) + std::string(text)); }
    Ref utf16(std::u16string_view text) {
        std::string object = marker(0x6, text.size());
        for (char16_t unit : text) {
            object += static_cast<char>(unit >> 8);
            object += static_cast<char>(unit & 0xFF);
        }
        return add(object);
    }
    Ref boolean(bool value) { return add(std::string(1, value ? '\x09' : '\x08')); }
    Ref array(const std::vector<Ref>& items) {
        std::string object = marker(0xA, items.size());
        for (Ref item : items) {
            object += bigEndian(item, 4);
        }
        return add(object);
    }
    Ref dictionary(const std::vector<std::pair<Ref, Ref>>& entries) {
        std::string object = marker(0xD, entries.size());
        for (const auto& entry : entries) {
            object += bigEndian(entry.first, 4);
        }
        for (const auto& entry : entries) {
            object += bigEndian(entry.second, 4);
        }
        return add(object);
    }
    // `levels` arrays, each holding the next; the innermost is empty.
    Ref nestedArrays(std::size_t levels) {
        // Written innermost first, so every array refers to one already written.
        Ref inner = array({});
        for (std::size_t level = 1; level < levels; ++level) {
            inner = array({inner});
        }
        return inner;
    }

    std::string bytes(Ref top) const {
        std::string out = "bplist00" + objects_;
        const std::size_t table = out.size();
        for (std::size_t offset : offsets_) {
            out += bigEndian(offset + 8, 4);
        }
        out += std::string(6, '\0');
        out += '\x04'; // offset size
        out += '\x04'; // reference size
        out += bigEndian(offsets_.size(), 8);
        out += bigEndian(top, 8);
        out += bigEndian(table, 8);
        return out;
    }

private:
    static std::string bigEndian(std::uint64_t value, int width) {
        std::string out;
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
            out += static_cast<char>((value >> shift) & 0xFF);
        }
        return out;
    }
    static std::string marker(unsigned type, std::size_t count) {
        if (count < 15) {
            return std::string(1, static_cast<char>((type << 4) | count));
        }
        return std::string(1, static_cast<char>((type << 4) | 0xF)) + '\x12' + bigEndian(count, 4);
    }
    Ref add(const std::string& object) {
        offsets_.push_back(objects_.size());
        objects_ += object;
        return static_cast<Ref>(offsets_.size() - 1);
    }

    std::string objects_; // every object, in the order written
    std::vector<std::size_t> offsets_;
};

// An XML property list whose top dictionary holds `key` with `levels` nested arrays.
inline std::string deepXmlPropertyList(std::size_t levels, std::string_view key = "deep") {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>";
    out += key;
    out += "</key>";
    out.reserve(out.size() + levels * 15 + 32);
    for (std::size_t level = 0; level < levels; ++level) {
        out += "<array>";
    }
    for (std::size_t level = 0; level < levels; ++level) {
        out += "</array>";
    }
    out += "</dict></plist>\n";
    return out;
}

} // namespace halcyra::test
