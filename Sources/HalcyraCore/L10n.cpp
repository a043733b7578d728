/*
 * Turns text keys into localized, formatted text. A lookup picks the active language, from the
 * override or else the system's preferred list, takes that language's table, falls back to the
 * English table and finally to the key itself. Tables come from the first search bundle that has a
 * non-empty one and are cached by language code. Shared state sits in one State object behind a
 * mutex, which is released before bundles are searched or files are read. Until configure() has
 * handed in the ports, no table can be loaded.
 */
#include "HalcyraCore/L10n.h"

#include "Dispatch/ThreadSafety.h"
#include "HalcyraCore/TextFormatter.h"
#include "HalcyraCore/UnicodeText.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>

namespace halcyra {

namespace fs = std::filesystem;
using platform::Bundle;
using Bundles = L10n::Bundles;

namespace {

constexpr const char* resourceBundleName = "Halcyra_HalcyraCore.bundle";
// No real table comes near this; anything larger is not read.
constexpr std::uintmax_t maxStringsFileSize = std::uintmax_t{16} * 1024 * 1024;

// Its address lies in the core module, which is all it is for.
struct BundleToken {
    char marker = 0;
};
const BundleToken bundleToken;

// The ports handed in by the entry; all null until then.
struct Ports {
    const platform::PreferredLanguages* languages = nullptr;
    const platform::MainBundle* mainBundle = nullptr;
    const platform::PropertyListSerialization* propertyLists = nullptr;
};

// The lock guards everything but the read counter, which is atomic because files are read without
// the lock. Tables are shared and const, so a caller can go on using one after the cache has
// dropped it.
struct State {
    dispatch::Mutex lock;
    std::optional<std::string> overrideLanguage HALCYRA_GUARDED_BY(lock);
    std::map<std::string, std::shared_ptr<const L10n::StringsTable>>
        cachedTables HALCYRA_GUARDED_BY(lock);
    std::optional<Bundles> searchBundlesForTesting HALCYRA_GUARDED_BY(lock);
    Ports ports HALCYRA_GUARDED_BY(lock);
    std::atomic<std::size_t> stringsFileReads{0};
};

// Never destroyed, so lookups from threads that outlive static destruction stay safe.
State& state() {
    static State* instance = new State;
    return *instance;
}

// Copies the pointers under the lock, so a caller works with one consistent set and can call
// through it without holding the lock.
Ports ports() {
    State& s = state();
    dispatch::MutexLock guard(s.lock);
    return s.ports;
}

// "/a/b/./" and "/a/b" name the same folder.
fs::path standardized(const std::string& path) {
    // Normalizing "/a/b/./" leaves "/a/b/", which has no file name part, so its parent "/a/b" is
    // taken. The root folder has none either and must stay as it is. The work is purely textual:
    // symbolic links are not resolved.
    fs::path result = fs::path(path).lexically_normal();
    if (!result.has_filename() && result != result.root_path()) {
        result = result.parent_path();
    }
    return result;
}

// Changes ASCII letters alone, so the result does not depend on the locale and bytes of multi-byte
// characters pass through.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

// Expects a code already in lower case. The result has the spelling of the supported list, because
// it goes on to name the .lproj folder and the cache entry.
std::optional<std::string> supportedCodeFor(const std::string& lowercaseCode) {
    for (const auto& code : L10n::supportedLanguages) {
        if (lowercased(std::string(code)) == lowercaseCode) {
            return std::string(code);
        }
    }
    return std::nullopt;
}

// Maps one language tag to a supported code, or to nothing so that the caller can try its next
// candidate. "zh_Hant_CN" becomes "zh-hant-cn" and gives "zh-Hant"; "de_AT" is looked up as
// "de-at" and, failing that, as "de".
std::optional<std::string> mappedCode(const std::string& candidate) {
    std::string c = trimmingWhiteSpace(candidate);
    if (c.empty()) {
        return std::nullopt;
    }
    std::replace(c.begin(), c.end(), '_', '-');
    c = lowercased(c);
    // Traditional before Simplified, so zh-hant-cn is Traditional.
    for (const char* prefix : {"zh-hant", "zh-tw", "zh-hk", "zh-mo", "yue-", "zh-yue"}) {
        if (c.starts_with(prefix)) {
            return "zh-Hant";
        }
    }
    // The prefix list holds "yue-" with its hyphen, so the bare code needs its own test.
    if (c == "yue") {
        return "zh-Hant";
    }
    if (c == "zh" || c.starts_with("zh-hans") || c.starts_with("zh-cn") || c.starts_with("zh-sg")) {
        return "zh-Hans";
    }
    if (auto code = supportedCodeFor(c)) {
        return code;
    }
    // The first non-empty part is the language: "de-at" gives first 0 and end 2, hence "de".
    // Leading hyphens are skipped, and a tag made of nothing but hyphens maps to nothing.
    const auto first = c.find_first_not_of('-');
    if (first == std::string::npos) {
        return std::nullopt;
    }
    const auto end = c.find('-', first);
    return supportedCodeFor(c.substr(first, end == std::string::npos ? end : end - first));
}

// The table in one strings file; nullopt when unreadable or not a text-to-text dictionary.
std::optional<L10n::StringsTable>
readStringsFile(const fs::path& path, const platform::PropertyListSerialization& propertyLists) {
    std::error_code error;
    // file_size reports failure as the largest possible value, so a file whose size cannot be read
    // also fails the size test.
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) > maxStringsFileSize ||
        error) {
        return std::nullopt;
    }
    // Counted before the file is opened, so a failed open counts as a read too.
    state().stringsFileReads.fetch_add(1, std::memory_order_relaxed);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return StringsFileParser::parse(bytes, propertyLists);
}

// A missing path, an unreadable file and an empty table all come out as nullopt, so the search
// moves on to the next place.
std::optional<L10n::StringsTable>
nonEmptyTable(const std::optional<std::string>& path,
              const platform::PropertyListSerialization& propertyLists) {
    if (!path) {
        return std::nullopt;
    }
    auto table = readStringsFile(*path, propertyLists);
    if (!table || table->empty()) {
        return std::nullopt;
    }
    return table;
}

std::optional<std::string> lookUp(const L10n::StringsTable& table, const std::string& key) {
    if (auto found = table.find(key); found != table.end()) {
        return found->second;
    }
    return std::nullopt;
}

} // namespace

// The candidates are in order of preference and the first one that maps wins; an empty list gives
// "en".
std::string L10n::normalizedLanguageCode(const std::vector<std::string>& from) {
    for (const auto& candidate : from) {
        if (auto code = mappedCode(candidate)) {
            return *code;
        }
    }
    return "en";
}

std::optional<std::string> L10n::overrideLanguage() {
    State& s = state();
    dispatch::MutexLock guard(s.lock);
    return s.overrideLanguage;
}

// Stored as given and mapped at each lookup. Tables are cached by language, so a switch needs no
// clearing.
void L10n::setOverrideLanguage(std::optional<std::string> language) {
    State& s = state();
    dispatch::MutexLock guard(s.lock);
    s.overrideLanguage = std::move(language);
}

// Keeps the addresses alone, so the three objects must outlive every later lookup.
void L10n::configure(const platform::PreferredLanguages& languages,
                     const platform::MainBundle& mainBundle,
                     const platform::PropertyListSerialization& propertyLists) {
    State& s = state();
    dispatch::MutexLock guard(s.lock);
    s.ports = Ports{&languages, &mainBundle, &propertyLists};
}

std::string L10n::activeLanguageCode() {
    // The override is the sole candidate: one that maps to nothing gives "en", not the system's
    // preferred languages.
    if (auto language = overrideLanguage()) {
        return normalizedLanguageCode({*language});
    }
    const Ports handedIn = ports();
    if (handedIn.languages == nullptr) {
        return normalizedLanguageCode({});
    }
    return normalizedLanguageCode(handedIn.languages->preferredLanguages());
}

// The order of the list is the order of the search: the main bundle, the resource bundle in the
// places around it, then the places around the core bundle and the core bundle itself. A folder
// reached twice keeps its first position.
Bundles L10n::defaultSearchBundles(const platform::MainBundle& mainBundle,
                                   const std::shared_ptr<const Bundle>& coreBundle) {
    Bundles bundles;
    std::vector<fs::path> paths;
    const auto add = [&](std::shared_ptr<const Bundle> bundle) {
        fs::path path = standardized(bundle->bundlePath());
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
            paths.push_back(std::move(path));
            bundles.push_back(std::move(bundle));
        }
    };
    const auto addAt = [&](const std::optional<fs::path>& folder) {
        if (!folder) {
            return;
        }
        if (auto bundle = mainBundle.bundleWithPath((*folder / resourceBundleName).string())) {
            add(std::move(bundle));
        }
    };
    const auto folderOf = [](const std::optional<std::string>& path) -> std::optional<fs::path> {
        if (path) {
            return fs::path(*path);
        }
        return std::nullopt;
    };
    // Listed, not owned: the main bundle outlives every search.
    add(std::shared_ptr<const Bundle>(std::shared_ptr<const void>(), &mainBundle));
    addAt(folderOf(mainBundle.resourcePath()));
    addAt(fs::path(mainBundle.bundlePath()));
    if (const auto executable = mainBundle.executablePath()) {
        addAt(fs::path(*executable).parent_path());
    }
    if (coreBundle) {
        addAt(folderOf(coreBundle->resourcePath()));
        addAt(fs::path(coreBundle->bundlePath()));
        // Without standardizing, the parent of "/a/b/" would be "/a/b" itself instead of "/a".
        addAt(standardized(coreBundle->bundlePath()).parent_path());
        add(coreBundle);
    }
    return bundles;
}

Bundles L10n::defaultSearchBundles() {
    const Ports handedIn = ports();
    if (handedIn.mainBundle == nullptr) {
        return {};
    }
    // The token's address leads to the bundle this code was loaded from; a null result just leaves
    // out the core places.
    return defaultSearchBundles(*handedIn.mainBundle,
                                handedIn.mainBundle->bundleContainingAddress(&bundleToken));
}

L10n::StringsTable L10n::loadStringsFromBundles(const std::string& language,
                                                const std::optional<Bundles>& customBundles) {
    const Ports handedIn = ports();
    if (handedIn.mainBundle == nullptr || handedIn.propertyLists == nullptr) {
        return {};
    }
    // An empty custom list searches nothing, while nullopt means the default bundles.
    const Bundles bundles = customBundles ? *customBundles : defaultSearchBundles();
    const auto& propertyLists = *handedIn.propertyLists;
    // The first non-empty table is taken whole and never merged with others, so a key it lacks is
    // not sought in later bundles. In each bundle the language folder at the top level comes
    // before the one under "Localizations".
    for (const auto& bundle : bundles) {
        if (auto folder = bundle->pathForResource(language, "lproj", "")) {
            if (auto languageBundle = handedIn.mainBundle->bundleWithPath(*folder)) {
                if (auto table =
                        nonEmptyTable(languageBundle->pathForResource("Localizable", "strings", ""),
                                      propertyLists)) {
                    return std::move(*table);
                }
            }
        }
        if (auto table =
                nonEmptyTable(bundle->pathForResource("Localizable", "strings",
                                                      "Localizations/" + language + ".lproj"),
                              propertyLists)) {
            return std::move(*table);
        }
    }
    return {};
}

std::shared_ptr<const L10n::StringsTable> L10n::stringsTable(const std::string& forLanguage) {
    State& s = state();
    std::optional<Bundles> customBundles;
    {
        dispatch::MutexLock guard(s.lock);
        if (auto found = s.cachedTables.find(forLanguage); found != s.cachedTables.end()) {
            return found->second;
        }
        customBundles = s.searchBundlesForTesting;
    }
    // Loaded without the lock: two threads that miss together both load the same content.
    auto table =
        std::make_shared<const StringsTable>(loadStringsFromBundles(forLanguage, customBundles));
    // An empty result is not cached, so a lookup made before configure() does not stick and the
    // next one searches again.
    if (table->empty()) {
        return table;
    }
    dispatch::MutexLock guard(s.lock);
    s.cachedTables[forLanguage] = table;
    return table;
}

L10n::StringsTable L10n::allStrings(const std::string& forLanguage) {
    return *stringsTable(forLanguage);
}

std::string L10n::t(const std::string& key) {
    const std::string code = activeLanguageCode();
    // lookUp() returns a copy, so the text stays valid after the temporary hold on the table ends
    // with this condition.
    if (auto text = lookUp(*stringsTable(code), key)) {
        return *text;
    }
    if (code != "en") {
        if (auto text = lookUp(*stringsTable("en"), key)) {
            return *text;
        }
    }
    return key;
}

std::string L10n::f(const std::string& key, std::initializer_list<FormatArg> arguments) {
    return f(key, std::span<const FormatArg>(arguments.begin(), arguments.size()));
}

std::string L10n::f(const std::string& key, std::span<const FormatArg> arguments) {
    const std::string format = t(key);
    // This stays the active language even when t() fell back to the English text.
    const std::string code = activeLanguageCode();
    std::vector<FormatArg> narrowed(arguments.begin(), arguments.end());
    for (auto& argument : narrowed) {
        // On a 64-bit platform a std::int64_t of 3000000000 is word-sized and becomes 2147483647;
        // unsigned and narrower values keep theirs. The new argument is built before the
        // assignment replaces the value that integer points into.
        if (const auto* integer = std::get_if<FormatArg::SignedInteger>(&argument.value());
            integer && integer->wordSized) {
            argument = FormatArg(static_cast<std::int32_t>(
                std::clamp<std::int64_t>(integer->value, std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max())));
        }
    }
    return TextFormatter::format(format, narrowed, code);
}

// Tables already cached stay in use until clearCacheForTesting() drops them.
void L10n::setSearchBundlesForTesting(std::optional<Bundles> bundles) {
    State& s = state();
    dispatch::MutexLock guard(s.lock);
    s.searchBundlesForTesting = std::move(bundles);
}

std::size_t L10n::stringsFileReadCount() {
    return state().stringsFileReads.load(std::memory_order_relaxed);
}

void L10n::clearCacheForTesting() {
    State& s = state();
    dispatch::MutexLock guard(s.lock);
    s.cachedTables.clear();
}

// Cached tables survive this, so languages already loaded can still be looked up.
void L10n::clearConfigurationForTesting() {
    State& s = state();
    dispatch::MutexLock guard(s.lock);
    s.ports = Ports{};
}

} // namespace halcyra
