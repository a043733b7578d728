// The platform half of the text services over CoreFoundation, for the Mac: the system's ICU is
// private there, and CoreFoundation's strings and locales are its public face.
#include "HalcyraCore/UnicodeText.h"

#include <CoreFoundation/CoreFoundation.h>
#include <algorithm>
#include <utility>
#include <vector>

namespace halcyra {

namespace {

// Releases what a Create or Copy call handed over.
template <typename Ref> class Owned {
public:
    explicit Owned(Ref ref) : ref_(ref) {}
    ~Owned() {
        if (ref_ != nullptr) {
            CFRelease(ref_);
        }
    }
    Owned(Owned&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned& operator=(Owned&&) = delete;

    Ref get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }

private:
    Ref ref_;
};

// UniChar is its own 16-bit type, so units are copied across rather than aliased.
Owned<CFMutableStringRef> mutableString(std::u16string_view text) {
    Owned<CFMutableStringRef> string(CFStringCreateMutable(nullptr, 0));
    if (string && !text.empty()) {
        const std::vector<UniChar> units(text.begin(), text.end());
        CFStringAppendCharacters(string.get(), units.data(), static_cast<CFIndex>(units.size()));
    }
    return string;
}

std::u16string unitsOf(CFStringRef string) {
    const CFIndex length = CFStringGetLength(string);
    if (length <= 0) {
        return {};
    }
    std::vector<UniChar> units(static_cast<std::size_t>(length));
    CFStringGetCharacters(string, CFRange{0, length}, units.data());
    return std::u16string(units.begin(), units.end());
}

Owned<CFStringRef> stringFromUtf8(std::string_view text) {
    return Owned<CFStringRef>(
        CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

bool isTagCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

} // namespace

std::u16string compatibilityComposed(std::u16string text) {
    Owned<CFMutableStringRef> string = mutableString(text);
    if (!string) {
        return text;
    }
    CFStringNormalize(string.get(), kCFStringNormalizationFormKC);
    return unitsOf(string.get());
}

std::u16string lowercasedUtf16(std::u16string text) {
    Owned<CFMutableStringRef> string = mutableString(text);
    if (!string) {
        return text;
    }
    // The system locale is the root one, so no language's special rules apply.
    CFStringLowercase(string.get(), CFLocaleGetSystem());
    return unitsOf(string.get());
}

bool isWhiteSpace(char32_t c) {
    if (c < 0x80) {
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    }
    // Documented as general category Z* with U+000A..U+000D and U+0085. White_Space is that set
    // and U+0009, which the ASCII test above covers; the predefined whitespace-only set would
    // lack the line and paragraph separators and U+0085.
    static const CFCharacterSetRef whiteSpace =
        CFCharacterSetGetPredefined(kCFCharacterSetWhitespaceAndNewline);
    return whiteSpace != nullptr &&
           CFCharacterSetIsLongCharacterMember(whiteSpace, static_cast<UTF32Char>(c));
}

std::string prefixOfGraphemeClusters(std::string_view text, std::size_t count) {
    if (count == 0 || text.empty()) {
        return {};
    }
    // The text as UTF-16 with, for every unit, the byte offset of the character it belongs to,
    // so a boundary found in the units maps back to the bytes.
    std::u16string units;
    std::vector<std::size_t> offsets;
    units.reserve(text.size());
    offsets.reserve(text.size() + 1);
    for (std::size_t index = 0; index < text.size();) {
        const std::size_t start = index;
        appendUtf16(units, nextCodePoint(text, index).value_or(replacementCharacter));
        offsets.resize(units.size(), start);
    }
    offsets.push_back(text.size());
    const std::vector<UniChar> characters(units.begin(), units.end());
    const auto length = static_cast<CFIndex>(characters.size());
    // The string reads the vector in place, which outlives it.
    Owned<CFStringRef> string(
        CFStringCreateWithCharactersNoCopy(nullptr, characters.data(), length, kCFAllocatorNull));
    if (!string) {
        return std::string(text);
    }
    CFIndex at = 0;
    for (std::size_t taken = 0; taken < count && at < length; ++taken) {
        const CFRange cluster = CFStringGetRangeOfComposedCharactersAtIndex(string.get(), at);
        const CFIndex next = cluster.location + cluster.length;
        at = next > at ? std::min(next, length) : at + 1;
    }
    return std::string(text.substr(0, offsets[static_cast<std::size_t>(at)]));
}

std::string decimalSeparator(const std::string& languageTag) {
    // Such a tag names no language, though CoreFoundation would still make a locale of it.
    if (languageTag.empty() ||
        !std::all_of(languageTag.begin(), languageTag.end(), isTagCharacter)) {
        return ".";
    }
    const Owned<CFStringRef> tag = stringFromUtf8(languageTag);
    if (!tag) {
        return ".";
    }
    const Owned<CFStringRef> canonical(
        CFLocaleCreateCanonicalLocaleIdentifierFromString(nullptr, tag.get()));
    if (!canonical) {
        return ".";
    }
    // Latin digits throughout, so their separator is the one that goes with them; any keyword
    // the tag carried gives way.
    std::string identifier = utf8FromUtf16(unitsOf(canonical.get()));
    identifier = identifier.substr(0, identifier.find('@')) + "@numbers=latn";
    const Owned<CFStringRef> identifierString = stringFromUtf8(identifier);
    if (!identifierString) {
        return ".";
    }
    const Owned<CFLocaleRef> locale(CFLocaleCreate(nullptr, identifierString.get()));
    if (!locale) {
        return ".";
    }
    const Owned<CFNumberFormatterRef> formatter(
        CFNumberFormatterCreate(nullptr, locale.get(), kCFNumberFormatterDecimalStyle));
    if (!formatter) {
        return ".";
    }
    const Owned<CFTypeRef> value(
        CFNumberFormatterCopyProperty(formatter.get(), kCFNumberFormatterDecimalSeparator));
    if (!value || CFGetTypeID(value.get()) != CFStringGetTypeID()) {
        return ".";
    }
    std::string separator = utf8FromUtf16(unitsOf(static_cast<CFStringRef>(value.get())));
    return separator.empty() ? "." : separator;
}

} // namespace halcyra
