// The platform half of the text services over ICU, for every system but Apple's.
#include "HalcyraCore/UnicodeText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <dlfcn.h>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/uvernum.h>

namespace halcyra {

namespace {

// ICU measures strings in int32_t.
constexpr auto maxLength = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

// Runs an ICU call that writes into a buffer, growing the buffer once when the call asks for
// more; nullopt when it fails.
template <typename Call> std::optional<std::u16string> intoBuffer(std::size_t guess, Call call) {
    std::u16string result(std::min(guess, maxLength), u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = call(result.data(), static_cast<int32_t>(result.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
        result.assign(static_cast<std::size_t>(length), u'\0');
        status = U_ZERO_ERROR;
        length = call(result.data(), static_cast<int32_t>(result.size()), &status);
    }
    if (U_FAILURE(status) || length < 0) {
        return std::nullopt;
    }
    result.resize(static_cast<std::size_t>(length));
    return result;
}

// ICU hands out one immutable, thread-safe instance; fetch it once rather than per call.
const UNormalizer2* nfkc() {
    static const UNormalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* normalizer = unorm2_getNFKCInstance(&status);
        return U_SUCCESS(status) ? normalizer : nullptr;
    }();
    return instance;
}

// ICU's number symbols live in its i18n library, which nothing else here needs: no shipped text
// formats a real number, so the library is loaded the first time one is formatted rather than
// at start, where loading and relocating it cost the idle agent about 1 MiB of resident memory.
// Its C entry points carry ICU's version suffix, as the headers name them.
#define HALCYRA_ICU_NAME_TEXT(name) #name
#define HALCYRA_ICU_SYMBOL(name) HALCYRA_ICU_NAME_TEXT(name)

class NumberSymbolsLibrary {
public:
    // Null when the library or one of its functions cannot be found.
    static const NumberSymbolsLibrary* shared() {
        // Loaded once and kept for the life of the process.
        static const std::optional<NumberSymbolsLibrary> library = load();
        return library ? &*library : nullptr;
    }

    decltype(&unum_open) open = nullptr;
    decltype(&unum_getSymbol) getSymbol = nullptr;
    decltype(&unum_close) close = nullptr;

private:
    static std::optional<NumberSymbolsLibrary> load() {
        void* handle = ::dlopen("libicui18n.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return std::nullopt;
        }
        NumberSymbolsLibrary library;
        library.open =
            reinterpret_cast<decltype(&unum_open)>(::dlsym(handle, HALCYRA_ICU_SYMBOL(unum_open)));
        library.getSymbol = reinterpret_cast<decltype(&unum_getSymbol)>(
            ::dlsym(handle, HALCYRA_ICU_SYMBOL(unum_getSymbol)));
        library.close = reinterpret_cast<decltype(&unum_close)>(
            ::dlsym(handle, HALCYRA_ICU_SYMBOL(unum_close)));
        if (library.open == nullptr || library.getSymbol == nullptr || library.close == nullptr) {
            return std::nullopt;
        }
        return library;
    }
};

} // namespace

std::u16string compatibilityComposed(std::u16string text) {
    const UNormalizer2* normalizer = nfkc();
    if (text.empty() || normalizer == nullptr || text.size() > maxLength) {
        return text;
    }
    const auto length = static_cast<int32_t>(text.size());
    UErrorCode status = U_ZERO_ERROR;
    const int32_t normal = unorm2_spanQuickCheckYes(normalizer, text.data(), length, &status);
    if (U_FAILURE(status)) {
        return text;
    }
    if (normal == length) {
        return text;
    }
    // The normal start is kept and only the rest is normalized onto it. Compatibility mappings
    // may lengthen the text; the buffer grows when they do.
    auto result = intoBuffer(text.size() + 8, [&](char16_t* out, int32_t capacity,
                                                  UErrorCode* callStatus) {
        std::copy(text.data(), text.data() + normal, out);
        return unorm2_normalizeSecondAndAppend(normalizer, out, normal, capacity,
                                               text.data() + normal, length - normal, callStatus);
    });
    return result ? std::move(*result) : text;
}

std::u16string lowercasedUtf16(std::u16string text) {
    if (text.empty() || text.size() > maxLength) {
        return text;
    }
    // The empty locale is the root locale.
    auto result =
        intoBuffer(text.size() + 8, [&](char16_t* out, int32_t capacity, UErrorCode* status) {
            return u_strToLower(out, capacity, text.data(), static_cast<int32_t>(text.size()), "",
                                status);
        });
    return result ? std::move(*result) : text;
}

bool isWhiteSpace(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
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

std::string decimalSeparator(const std::string& languageTag) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(languageTag, status);
    if (U_FAILURE(status)) {
        return ".";
    }
    // Latin digits throughout, so their separator is the one that goes with them.
    locale.setKeywordValue("numbers", "latn", status);
    const auto* icu = NumberSymbolsLibrary::shared();
    if (U_FAILURE(status) || icu == nullptr) {
        return ".";
    }
    UNumberFormat* format = icu->open(UNUM_DECIMAL, nullptr, 0, locale.getName(), nullptr, &status);
    std::array<UChar, 16> symbol{};
    const int32_t length = icu->getSymbol(format, UNUM_DECIMAL_SEPARATOR_SYMBOL, symbol.data(),
                                          static_cast<int32_t>(symbol.size()), &status);
    if (format != nullptr) {
        icu->close(format);
    }
    if (U_FAILURE(status) || length <= 0) {
        return ".";
    }
    return utf8FromUtf16(std::u16string_view(
        symbol.data(), std::min(static_cast<std::size_t>(length), symbol.size())));
}

} // namespace halcyra
