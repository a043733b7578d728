#include "HalcyraCore/UnicodeText.h"

#include <algorithm>

namespace halcyra {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isLeadSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isTrailSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

char32_t encodable(char32_t c) {
    return (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ? replacementCharacter : c;
}

// Each writes its form of an encodable code point at `out` and returns the end of what it wrote.
char* encodeUtf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

char16_t* encodeUtf16(char16_t* out, char32_t c) {
    if (c < 0x10000) {
        *out++ = static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        *out++ = static_cast<char16_t>(0xD800 + (c >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
    return out;
}

} // namespace

std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& index) {
    const auto lead = static_cast<unsigned char>(text[index++]);
    if (lead < 0x80) {
        return lead;
    }
    // The well-formed sequences: the second byte's range depends on the lead (no overlong
    // forms, no surrogates, nothing past U+10FFFF), every later one is 80..BF.
    std::size_t trailing = 0;
    char32_t c = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        c = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        c = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return std::nullopt;
    }
    for (; trailing > 0; --trailing) {
        if (index >= text.size()) {
            return std::nullopt;
        }
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte < low || byte > high) {
            return std::nullopt; // this byte begins whatever comes next
        }
        c = (c << 6) | (byte & 0x3F);
        ++index;
        low = 0x80;
        high = 0xBF;
    }
    return c;
}

bool isWellFormedUtf8(std::string_view text) {
    for (std::size_t index = 0; index < text.size();) {
        if (!nextCodePoint(text, index)) {
            return false;
        }
    }
    return true;
}

void appendUtf8(std::string& out, char32_t c) {
    char buffer[4];
    out.append(buffer, encodeUtf8(buffer, encodable(c)));
}

void appendUtf16(std::u16string& out, char32_t c) {
    char16_t buffer[2];
    out.append(buffer, encodeUtf16(buffer, encodable(c)));
}

void replaceIllFormedUtf8(std::string& text) {
    std::string repaired;
    bool changed = false;
    for (std::size_t index = 0; index < text.size();) {
        const std::size_t start = index;
        if (!nextCodePoint(text, index)) {
            if (!changed) {
                repaired.reserve(text.size() + 2);
                repaired.assign(text, 0, start);
                changed = true;
            }
            appendUtf8(repaired, replacementCharacter);
        } else if (changed) {
            repaired.append(text, start, index - start);
        }
    }
    if (changed) {
        text.swap(repaired);
    }
}

std::u16string utf16FromUtf8(std::string_view text) {
    // No byte yields more than one unit: a pair comes from four bytes.
    std::u16string units(text.size(), u'\0');
    char16_t* out = units.data();
    for (std::size_t index = 0; index < text.size();) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x80) {
            *out++ = byte;
            ++index;
            continue;
        }
        out = encodeUtf16(out, nextCodePoint(text, index).value_or(replacementCharacter));
    }
    units.resize(static_cast<std::size_t>(out - units.data()));
    return units;
}

std::string utf8FromUtf16(std::u16string_view text) {
    // No unit yields more than three bytes: a pair gives four for two.
    std::string bytes(text.size() * 3, '\0');
    char* out = bytes.data();
    for (std::size_t index = 0; index < text.size(); ++index) {
        char32_t c = text[index];
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
            continue;
        }
        if (isLeadSurrogate(c) && index + 1 < text.size() && isTrailSurrogate(text[index + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[index + 1] - 0xDC00);
            ++index;
        }
        out = encodeUtf8(out, encodable(c)); // a lone surrogate writes U+FFFD
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

std::string lowercasedUtf8(std::string_view text) {
    // Most texts the agent lower-cases are ASCII, whose Unicode lower case is the ASCII one.
    if (isAscii(text)) {
        std::string result(text);
        for (char& c : result) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return result;
    }
    return utf8FromUtf16(lowercasedUtf16(utf16FromUtf8(text)));
}

std::string trimmingWhiteSpace(std::string_view text) {
    // One pass forward: the content runs from the first character that is not white space to
    // the end of the last one.
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seenContent = false;
    for (std::size_t index = 0; index < text.size();) {
        const std::size_t start = index;
        const std::optional<char32_t> c = nextCodePoint(text, index);
        if (c && isWhiteSpace(*c)) {
            continue;
        }
        if (!seenContent) {
            begin = start;
            seenContent = true;
        }
        end = index;
    }
    return std::string(text.substr(begin, end - begin));
}

} // namespace halcyra
