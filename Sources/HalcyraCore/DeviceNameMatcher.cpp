#include "HalcyraCore/DeviceNameMatcher.h"

#include "HalcyraCore/TextSearch.h"
#include "HalcyraCore/UnicodeText.h"

#include <algorithm>
#include <utility>

namespace halcyra {

namespace {

bool isAscii(std::u16string_view units) {
    return std::all_of(units.begin(), units.end(), [](char16_t unit) { return unit < 0x80; });
}

} // namespace

std::string DeviceNameMatcher::normalize(std::string_view text) {
    // Ill-formed sequences become U+FFFD on the way in, so nothing below sees broken input.
    std::u16string units = utf16FromUtf8(text);
    // Most names are ASCII, which is its own compatibility composition.
    if (!isAscii(units)) {
        units = compatibilityComposed(std::move(units));
    }

    // One pass in place does the quote and zero-width replacements and the whitespace
    // collapsing: no replacement produces a character another one looks for, so their order
    // cannot matter. Every character these steps look at lies in the Basic Multilingual Plane and
    // no white space is a surrogate, so the pass goes unit by unit and pairs pass through whole.
    // It also lower-cases ASCII letters, whose mapping depends on nothing around them.
    std::size_t written = 0;
    bool pendingSpace = false;
    for (std::size_t read = 0; read < units.size(); ++read) {
        char16_t unit = units[read];
        switch (unit) {
        case 0x2019: // right single quotation mark
        case 0x2018: // left single quotation mark
            unit = u'\'';
            break;
        case 0x200B: // zero-width space
        case 0xFEFF: // zero-width no-break space
            continue;
        default:
            break;
        }
        if (isWhiteSpace(unit)) {
            pendingSpace = true;
            continue;
        }
        // The pending space stands for at least one unit already read and dropped, so the write
        // position never passes the read position.
        if (pendingSpace && written > 0) {
            units[written++] = u' ';
        }
        pendingSpace = false;
        if (unit >= u'A' && unit <= u'Z') {
            unit = static_cast<char16_t>(unit - u'A' + u'a');
        }
        units[written++] = unit;
    }
    units.resize(written);
    if (!isAscii(units)) {
        units = lowercasedUtf16(std::move(units));
    }
    return utf8FromUtf16(units);
}

std::string DeviceNameMatcher::lowercased(std::string_view text) {
    return lowercasedUtf8(text);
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
