#include "HalcyraCore/DeviceNameMatcher.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <utility>

namespace halcyra {

namespace {

// ICU hands out one immutable, thread-safe instance; fetch it once rather than per name.
const icu::Normalizer2* nfkc() {
    static const icu::Normalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
        return U_SUCCESS(status) ? normalizer : nullptr;
    }();
    return instance;
}

// ICU measures strings in int32_t; a longer text (far beyond any device name) is cut there so the
// length handed to ICU never wraps.
icu::UnicodeString fromUTF8(std::string_view text) {
    constexpr auto limit = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
    const auto length = static_cast<int32_t>(text.size() < limit ? text.size() : limit);
    // Ill-formed sequences become U+FFFD here, so nothing below ever sees broken input.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace

std::string DeviceNameMatcher::normalize(std::string_view text) {
    icu::UnicodeString composed = fromUTF8(text);
    if (const icu::Normalizer2* normalizer = nfkc()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString result = normalizer->normalize(composed, status);
        if (U_SUCCESS(status)) {
            composed = std::move(result);
        }
    }

    // One pass does the quote and zero-width replacements and the whitespace collapsing: no
    // replacement produces a character another one looks for, so their order cannot matter.
    // Nothing here lengthens the text, so a buffer of the input's length holds the result.
    const char16_t* units = composed.getBuffer();
    const int32_t length = composed.length();
    icu::UnicodeString collapsed;
    char16_t* out = collapsed.getBuffer(length);
    if (out == nullptr) {
        return {};
    }
    int32_t written = 0;
    bool pendingSpace = false;
    for (int32_t index = 0; index < length;) {
        UChar32 c;
        U16_NEXT(units, index, length, c);
        switch (c) {
        case 0x2019: // right single quotation mark
        case 0x2018: // left single quotation mark
            c = u'\'';
            break;
        case 0x200B: // zero-width space
        case 0xFEFF: // zero-width no-break space
            continue;
        default:
            break;
        }
        if (u_isUWhiteSpace(c)) {
            pendingSpace = true;
            continue;
        }
        // The pending space stands for at least one whitespace unit already read, so the write
        // position never passes the read position.
        if (pendingSpace && written > 0) {
            out[written++] = u' ';
        }
        pendingSpace = false;
        U16_APPEND_UNSAFE(out, written, c);
    }
    collapsed.releaseBuffer(written);

    collapsed.toLower(icu::Locale::getRoot());
    return toUTF8(collapsed);
}

std::string DeviceNameMatcher::lowercased(std::string_view text) {
    // Most device names are ASCII, whose root-locale lowercase is the ASCII one: skip ICU.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string result(text);
        for (char& c : result) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return result;
    }
    icu::UnicodeString unicode = fromUTF8(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUTF8(unicode);
}

bool DeviceNameMatcher::isExplicitVisionName(std::string_view normalized) {
    for (std::string_view marker : explicitVisionMarkers) {
        if (contains(normalized, marker)) {
            return true;
        }
    }
    return false;
}

bool DeviceNameMatcher::containsKnownNonVisionWord(std::string_view normalized) {
    for (std::string_view word : knownNonVisionWords) {
        if (contains(normalized, word)) {
            return true;
        }
    }
    return false;
}

bool DeviceNameMatcher::isKnownNonVisionNormalized(std::string_view normalized) {
    return !normalized.empty() && !isExplicitVisionName(normalized) &&
           containsKnownNonVisionWord(normalized);
}

bool DeviceNameMatcher::matchesVisionProNormalized(std::string_view normalized,
                                                   std::string_view normalizedKeyword) {
    if (normalized.empty()) {
        return false;
    }
    const bool isExplicit = isExplicitVisionName(normalized);
    if (!isExplicit && containsKnownNonVisionWord(normalized)) {
        return false;
    }
    if (normalizedKeyword.empty()) {
        return isExplicit;
    }
    // A keyword replaces the marker test rather than adding to it.
    return contains(normalized, normalizedKeyword);
}

bool DeviceNameMatcher::isKnownNonVisionDevice(std::string_view name) {
    return isKnownNonVisionNormalized(normalize(name));
}

bool DeviceNameMatcher::matchesVisionPro(std::string_view name,
                                         const std::optional<std::string>& customKeyword) {
    const std::string normalized = normalize(name);
    if (normalized.empty()) {
        return false;
    }
    return matchesVisionProNormalized(normalized,
                                      customKeyword ? normalize(*customKeyword) : std::string());
}

} // namespace halcyra
