#pragma once

#include "HalcyraCore/FormatArg.h"
#include "HalcyraCore/StringsFileParser.h"
#include "Platform/Bundle.h"
#include "Platform/MainBundle.h"
#include "Platform/PreferredLanguages.h"
#include "Platform/PropertyListSerialization.h"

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
// Everything here may be called from any thread. The user's languages, the main bundle and the
// property-list reader are the platform's, handed in once by the entry (configure); until then
// there are no preferred languages and no bundle to search, so every text is its key.
class L10n {
public:
    using StringsTable = StringsFileParser::Table;
    using Bundles = std::vector<std::shared_ptr<const platform::Bundle>>;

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

    // Before anything is looked up. The ports must stay alive for as long as L10n is used; the
    // entry's live until the process ends. Cached tables stay.
    static void configure(const platform::PreferredLanguages& languages,
                          const platform::MainBundle& mainBundle,
                          const platform::PropertyListSerialization& propertyLists);

    static std::optional<std::string> overrideLanguage();
    static void setOverrideLanguage(std::optional<std::string> language);

    // Where string tables are searched, in order, without duplicates (by the standardized path
    // of the bundle folder).
    static Bundles defaultSearchBundles();
    // The same search for a given main bundle and bundle of the core module (null: none). The
    // main bundle is listed without being owned.
    static Bundles defaultSearchBundles(const platform::MainBundle& mainBundle,
                                        const std::shared_ptr<const platform::Bundle>& coreBundle);

    // The table of `forLanguage` (cached once found; empty when none is found).
    static StringsTable allStrings(const std::string& forLanguage);

    // Test seams: searching other bundles than the default ones (nullopt restores them), the
    // number of string files read from disk so far, forgetting the cached tables, and forgetting
    // the ports handed in.
    static void setSearchBundlesForTesting(std::optional<Bundles> bundles);
    static std::size_t stringsFileReadCount();
    static void clearCacheForTesting();
    static void clearConfigurationForTesting();

private:
    // Cache in front of loadStringsFromBundles; the lock is never held while files are read.
    static std::shared_ptr<const StringsTable> stringsTable(const std::string& forLanguage);
    static StringsTable loadStringsFromBundles(const std::string& language,
                                               const std::optional<Bundles>& customBundles);
};

} // namespace halcyra
