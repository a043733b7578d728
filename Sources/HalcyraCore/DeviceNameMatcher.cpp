#include "HalcyraCore/DeviceNameMatcher.h"

#include "HalcyraCore/UnicodeText.h"

namespace halcyra {

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace

std::string DeviceNameMatcher::normalize(std::string_view text) {
    // Ill-formed sequences become U+FFFD on the way in, so nothing below sees broken input.
    const std::u16string composed = compatibilityComposed(utf16FromUtf8(text));

    // One pass does the quote and zero-width replacements and the whitespace collapsing: no
    // replacement produces a character another one looks for, so their order cannot matter.
    // Every character these steps look at lies in the Basic Multilingual Plane and no white space
    // is a surrogate, so the pass goes unit by unit and pairs pass through whole.
    std::u16string collapsed;
    collapsed.reserve(composed.size());
    bool pendingSpace = false;
    for (char16_t unit : composed) {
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
        if (pendingSpace && !collapsed.empty()) {
            collapsed.push_back(u' ');
        }
        pendingSpace = false;
        collapsed.push_back(unit);
    }
    return utf8FromUtf16(lowercasedUtf16(collapsed));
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
