/*
 * Reads a table of key and value texts from bytes that may be a binary or XML property list or the
 * plain `key = value;` form. The first bytes and then the first visible character decide which
 * reader runs, after UTF-16 input has been converted and a UTF-8 mark removed. The plain form is
 * read by a single-pass parser whose helpers share one position and move it forward as they
 * consume input. All routes are all-or-nothing: a malformed entry gives no table instead of a
 * partial one.
 */
#include "HalcyraCore/StringsFileParser.h"

#include "HalcyraCore/UnicodeText.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace halcyra {

namespace {

// UTF-16 (order given by the byte-order mark, which is dropped) to UTF-8; lone surrogates
// become U+FFFD.
std::optional<std::string> utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    // Each unit takes two bytes, so an odd length means the data is cut off or is not UTF-16.
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        // The cast to an unsigned byte comes before the shift, so bytes from 0x80 up are not
        // sign-extended. In little-endian order the bytes 41 00 give high 0x00 and low 0x41, which
        // is 0x0041, the letter A.
        const auto high = static_cast<uint8_t>(bytes[2 * i + (bigEndian ? 0 : 1)]);
        const auto low = static_cast<uint8_t>(bytes[2 * i + (bigEndian ? 1 : 0)]);
        units[i] = static_cast<char16_t>((high << 8) | low);
    }
    return utf8FromUtf16(units);
}

// A dictionary property list (XML or binary) whose values are all texts.
std::optional<StringsFileParser::Table>
fromPropertyList(std::string_view bytes, const platform::PropertyListSerialization& propertyLists) {
    const auto root = propertyLists.propertyListWithData(bytes);
    const auto* dictionary =
        root ? root->getIf<platform::PropertyListObject::Dictionary>() : nullptr;
    if (dictionary == nullptr) {
        return std::nullopt;
    }
    StringsFileParser::Table table;
    for (const auto& [key, value] : *dictionary) {
        const auto* text = value.getIf<std::string>();
        // A number, a nested dictionary or badly formed UTF-8 in any entry rejects the whole list.
        if (text == nullptr || !isWellFormedUtf8(key) || !isWellFormedUtf8(*text)) {
            return std::nullopt;
        }
        table[key] = *text;
    }
    return table;
}

// The text form: a sequence of `key = value;` (or `key;`, meaning the key is its own value),
// optionally inside braces, with C comments. Keys and values are quoted texts or bare words.
class TextFormParser {
public:
    explicit TextFormParser(std::string_view text) : text_(text) {}

    // Meant to run once per parser, since the position is not reset. Empty input and `{}` both
    // give an empty table, which differs from the nullopt of a syntax error. A repeated key keeps
    // its last value.
    std::optional<StringsFileParser::Table> parse() {
        StringsFileParser::Table table;
        if (!skipSpaceAndComments()) {
            return std::nullopt;
        }
        const bool braced = peek('{');
        if (braced) {
            ++i_;
        }
        while (true) {
            if (!skipSpaceAndComments()) {
                return std::nullopt;
            }
            if (atEnd()) {
                // An opening brace must be closed, whereas without one the end of the text is the
                // normal way to finish.
                if (braced) {
                    return std::nullopt;
                }
                return table;
            }
            if (braced && peek('}')) {
                ++i_;
                // After the closing brace only spaces and comments may follow.
                if (!skipSpaceAndComments() || !atEnd()) {
                    return std::nullopt;
                }
                return table;
            }
            auto key = readString();
            if (!key || !skipSpaceAndComments()) {
                return std::nullopt;
            }
            if (peek(';')) {
                ++i_;
                // The short form `Cancel;` stores "Cancel" under the key "Cancel".
                table[*key] = *key;
                continue;
            }
            if (!peek('=')) {
                return std::nullopt;
            }
            ++i_;
            if (!skipSpaceAndComments()) {
                return std::nullopt;
            }
            auto value = readString();
            // The semicolon is required after the last entry too, so `a = b` at the end of the
            // text fails.
            if (!value || !skipSpaceAndComments() || !peek(';')) {
                return std::nullopt;
            }
            ++i_;
            table[std::move(*key)] = std::move(*value);
        }
    }

private:
    bool atEnd() const { return i_ >= text_.size(); }
    bool peek(char c) const { return i_ < text_.size() && text_[i_] == c; }
    // Looks ahead without moving and is false past the end, so callers need no bounds check of
    // their own.
    bool peekAt(size_t offset, char c) const {
        return i_ + offset < text_.size() && text_[i_ + offset] == c;
    }

    // False for a comment that never ends.
    bool skipSpaceAndComments() {
        // On true, the position is at the end or on the first character that belongs to neither
        // space nor a comment. A slash that opens no comment stops the loop, because it may begin
        // a bare word such as `/usr`.
        while (!atEnd()) {
            const char c = text_[i_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++i_;
            } else if (c == '/' && peekAt(1, '/')) {
                while (!atEnd() && text_[i_] != '\n' && text_[i_] != '\r') {
                    ++i_;
                }
            } else if (c == '/' && peekAt(1, '*')) {
                const auto end = text_.find("*/", i_ + 2);
                if (end == std::string_view::npos) {
                    return false;
                }
                i_ = end + 2;
            } else {
                return true;
            }
        }
        return true;
    }

    static bool isBareWordCharacter(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    // Expects the position on the first character of a key or value and leaves it just after the
    // text. For `a/b//note` it returns `a/b` and stays on the comment, which the caller then
    // skips.
    std::optional<std::string> readString() {
        if (peek('"') || peek('\'')) {
            // The opening quote is consumed and passed on, so only the same kind ends the text and
            // the other kind can appear inside unescaped.
            return readQuoted(text_[i_++]);
        }
        const size_t start = i_;
        while (!atEnd() && isBareWordCharacter(text_[i_])) {
            // A comment right after a bare word ends the word.
            if (text_[i_] == '/' && (peekAt(1, '/') || peekAt(1, '*'))) {
                break;
            }
            ++i_;
        }
        // No characters means no word, so `a = ;` fails. An empty value has to be written as `""`.
        if (i_ == start) {
            return std::nullopt;
        }
        return std::string(text_.substr(start, i_ - start));
    }

    static int hexValue(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    // "\U" followed by exactly four hex digits; `i_` is on the 'U'.
    std::optional<char16_t> readUnicodeEscape() {
        // The last digit sits at i_ + 4, so that index must exist. The position moves only on
        // success, past the U and its four digits.
        if (i_ + 4 >= text_.size()) {
            return std::nullopt;
        }
        unsigned unit = 0;
        for (size_t k = 1; k <= 4; ++k) {
            const int digit = hexValue(text_[i_ + k]);
            if (digit < 0) {
                return std::nullopt;
            }
            // For the digits 00e9 the value runs 0, 0, 14, 233, which is U+00E9.
            unit = unit * 16 + static_cast<unsigned>(digit);
        }
        i_ += 5;
        return static_cast<char16_t>(unit);
    }

    // Starts just after the opening quote and ends just after the closing one. Text that runs out
    // first, even right after a backslash, gives nullopt.
    std::optional<std::string> readQuoted(char quote) {
        std::string out;
        while (true) {
            if (atEnd()) {
                return std::nullopt;
            }
            const char c = text_[i_];
            if (c == quote) {
                ++i_;
                return out;
            }
            if (c != '\\') {
                // Copying byte by byte keeps multi-byte characters whole, because in UTF-8 their
                // bytes are never equal to a quote or a backslash.
                out.push_back(c);
                ++i_;
                continue;
            }
            ++i_;
            if (atEnd()) {
                return std::nullopt;
            }
            const char e = text_[i_];
            if (e == 'U') {
                auto unit = readUnicodeEscape();
                if (!unit) {
                    return std::nullopt;
                }
                char32_t codePoint = *unit;
                if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                    // A pair written as two escapes is one character.
                    const size_t save = i_;
                    std::optional<char16_t> trail;
                    if (peek('\\') && peekAt(1, 'U')) {
                        ++i_;
                        trail = readUnicodeEscape();
                    }
                    if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
                        // Each half carries ten bits. For D83D and DE00, 0x3D shifted by 10 is
                        // 0xF400 and the second half adds 0x200, which with 0x10000 gives U+1F600.
                        codePoint = static_cast<char32_t>(0x10000 + ((*unit - 0xD800) << 10) +
                                                          (*trail - 0xDC00));
                    } else {
                        // Goes back so that whatever follows the lone half is read again on its
                        // own: `\UD83D\U0041` gives U+FFFD and then A. A malformed second escape
                        // therefore still fails on the next round.
                        i_ = save;
                        codePoint = replacementCharacter;
                    }
                } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
                    codePoint = replacementCharacter;
                }
                appendUtf8(out, codePoint);
                continue;
            }
            if (e >= '0' && e <= '7') {
                unsigned value = 0;
                // Takes one to three octal digits, and the position is still on the first. `\1012`
                // gives 65, the letter A, and leaves the 2 as ordinary text.
                for (int k = 0; k < 3 && !atEnd() && text_[i_] >= '0' && text_[i_] <= '7'; ++k) {
                    value = value * 8 + static_cast<unsigned>(text_[i_] - '0');
                    ++i_;
                }
                // The number is treated as a code point, not a raw byte, so `\351` (233) is
                // written as the two UTF-8 bytes of U+00E9.
                appendUtf8(out, static_cast<char32_t>(value));
                continue;
            }
            ++i_;
            switch (e) {
            case 'a':
                out.push_back('\a');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'v':
                out.push_back('\v');
                break;
            default:
                // Any other escaped character stands for itself (\" \' \\ and the rest).
                out.push_back(e);
                break;
            }
        }
    }

    // A view that does not own its bytes, so the caller's buffer must outlive the parser.
    std::string_view text_;
    size_t i_ = 0;
};

} // namespace

std::optional<StringsFileParser::Table>
StringsFileParser::parse(std::string_view bytes,
                         const platform::PropertyListSerialization& propertyLists) {
    // Comes first because binary data would not pass the UTF-8 check further down.
    if (bytes.starts_with("bplist")) {
        return fromPropertyList(bytes, propertyLists);
    }
    std::string converted;
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        auto utf8 = utf16ToUtf8(bytes.substr(2), bytes[0] == '\xFE');
        if (!utf8) {
            return std::nullopt;
        }
        converted = std::move(*utf8);
        // From here the view points into `converted`, which is declared outside this block so that
        // it lives until the function returns.
        bytes = converted;
    } else if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    if (!isWellFormedUtf8(bytes)) {
        return std::nullopt;
    }
    const auto first = bytes.find_first_not_of(" \t\r\n");
    // No key in the text form can start with `<`, so this character marks XML. Leading space is
    // cut off, since an XML declaration has to be at the very start.
    if (first != std::string_view::npos && bytes[first] == '<') {
        return fromPropertyList(bytes.substr(first), propertyLists);
    }
    return TextFormParser(bytes).parse();
}

} // namespace halcyra
