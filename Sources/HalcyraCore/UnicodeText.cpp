#include "HalcyraCore/UnicodeText.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace halcyra {

std::string trimmingWhiteSpace(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // ICU indexes with 32-bit integers; nothing the agent trims comes near that.
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        end = previous;
    }
    return std::string(
        text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string prefixOfGraphemeClusters(std::string_view text, std::size_t count) {
    UErrorCode status = U_ZERO_ERROR;
    // Over the UTF-8 bytes directly, so the boundaries come back as byte offsets.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) {
        utext_close(utext);
        return std::string(text);
    }
    characters->setText(utext, status);
    std::size_t end = text.size();
    if (U_SUCCESS(status)) {
        std::size_t taken = 0;
        for (int32_t boundary = characters->next(); boundary != icu::BreakIterator::DONE;
             boundary = characters->next()) {
            if (++taken == count) {
                end = static_cast<std::size_t>(boundary);
                break;
            }
        }
        if (count == 0) {
            end = 0;
        }
    }
    characters.reset();
    utext_close(utext);
    return std::string(text.substr(0, end));
}

} // namespace halcyra
