#pragma once

#include "HalcyraCore/FormatArg.h"
#include "HalcyraCore/StringsFileParser.h"
#include "Platform/Posix/Bundle.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halcyra {

// Text for a key in the user's language, falling back to English, then to the key itself.
// Everything here may be called from any thread.
class L10n {
public:
    using StringsTable = StringsFileParser::Table;

    static constexpr std::array<std::string_view, 20> supportedLanguages = {
        "en", "zh-Hant", "zh-Hans", "ja", "ko", "de", "fr", "es", "pt", "it",
        "nl", "ru",      "ar",      "tr", "pl", "sv", "th", "vi", "id", "hi"};

    static std::string t(const std::string& key);

    // The localized format text of `key` filled with `arguments` (see TextFormatter for the
    // placeholders and what a mismatch prints). Signed integers of the platform's word size are
    // clamped to 32 bits first.
    static std::string f(const std::string& key, std::initializer_list<FormatArg> arguments = {});
    static std::string f(const std::string& key, std::span<const FormatArg> arguments);

    // The supported code for the first candidate that maps to one, else "en".
    static std::string normalizedLanguageCode(const std::vector<std::string>& from);

    // From the override when set, else from the user's preferred languages; never cached.
    static std::string activeLanguageCode();

    static std::optional<std::string> overrideLanguage();
    static void setOverrideLanguage(std::optional<std::string> language);

    // Where string tables are searched, in order, without duplicates.
    static std::vector<platform::Bundle> defaultSearchBundles();
    // The same search for a given main bundle and bundle of the core module.
    static std::vector<platform::Bundle>
    defaultSearchBundles(const platform::Bundle& mainBundle,
                         const std::optional<platform::Bundle>& coreBundle);

    // The table of `forLanguage` (cached once found; empty when none is found).
    static StringsTable allStrings(const std::string& forLanguage);

    // Test seams: searching other bundles than the default ones (nullopt restores them), the
    // number of string files read from disk so far, and forgetting the cached tables.
    static void setSearchBundlesForTesting(std::optional<std::vector<platform::Bundle>> bundles);
    static std::size_t stringsFileReadCount();
    static void clearCacheForTesting();

private:
    // Cache in front of loadStringsFromBundles; the lock is never held while files are read.
    static std::shared_ptr<const StringsTable> stringsTable(const std::string& forLanguage);
    static StringsTable
    loadStringsFromBundles(const std::string& language,
                           const std::optional<std::vector<platform::Bundle>>& customBundles);
};

} // namespace halcyra
