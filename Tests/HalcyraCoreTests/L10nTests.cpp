/*
 * Checks how L10n chooses a language, finds and caches string tables in an ordered list of
 * bundles, and falls back to English and then to the key. L10n's state is shared by the whole
 * process, so the L10nTest fixture hands it fake languages and bundles in a temporary folder and
 * puts the Posix ports back afterwards. A typical test writes tables into that folder, sets a
 * language and looks up a text. Tables that were found stay cached, so tests that change files
 * depend on the order of writes, lookups and cache clearing.
 */
#include "HalcyraCore/L10n.h"
#include "Platform/Posix/PosixMainBundle.h"
#include "Platform/Posix/PosixPropertyListSerialization.h"
#include "Support/PosixL10n.h"
#include "Support/TemporaryFolder.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

namespace halcyra {
namespace {

namespace fs = std::filesystem;
using platform::PosixBundle;
using platform::PosixMainBundle;

// Pins both the set and its order, so adding or moving a language has to be matched here.
TEST(L10nLanguage, SupportedLanguagesInOrder) {
    const std::vector<std::string_view> expected = {
        "en", "zh-Hant", "zh-Hans", "ja", "ko", "de", "fr", "es", "pt", "it",
        "nl", "ru",      "ar",      "tr", "pl", "sv", "th", "vi", "id", "hi"};
    EXPECT_EQ(std::vector<std::string_view>(L10n::supportedLanguages.begin(),
                                            L10n::supportedLanguages.end()),
              expected);
}

TEST(L10nLanguage, NormalizesPreferredLanguages) {
    // Candidates stand in order of preference. The first one that maps to a supported language
    // wins, and if none does the result is English.
    struct Case {
        std::vector<std::string> candidates;
        std::string expected;
    };
    // Case is ignored, underscore and hyphen are equal, and a region is dropped, so "es_419" gives
    // "es". Blank candidates and ones made of hyphens are passed over. The escaped bytes around
    // "vi" are a no-break space and a line separator in UTF-8, so trimming has to cover more than
    // ASCII white space.
    const Case cases[] = {
        {{"de-CH"}, "de"},
        {{"pt-BR"}, "pt"},
        {{"en-GB"}, "en"},
        {{"es_419"}, "es"},
        {{"FR"}, "fr"},
        {{"zh-Hant-TW"}, "zh-Hant"},
        {{"zh_TW"}, "zh-Hant"},
        {{"zh-HK"}, "zh-Hant"},
        {{"zh-MO"}, "zh-Hant"},
        {{"yue-Hant-HK"}, "zh-Hant"},
        {{"yue"}, "zh-Hant"},
        {{"zh-yue"}, "zh-Hant"},
        {{"ZH-HANT"}, "zh-Hant"},
        // Traditional wins over Simplified, and the prefixes are plain text prefixes.
        {{"zh-Hant-CN"}, "zh-Hant"},
        {{"zh-twx"}, "zh-Hant"},
        {{"zh-Hans-CN"}, "zh-Hans"},
        {{"zh"}, "zh-Hans"},
        {{"zh-SG"}, "zh-Hans"},
        {{"zh_CN"}, "zh-Hans"},
        // Other Chinese forms and look-alikes map to nothing and the next candidate is tried.
        {{"zh-Latn", "ko"}, "ko"},
        {{"yuex", "it"}, "it"},
        {{"sr-Latn", "ja-JP"}, "ja"},
        {{"xx", "yy"}, "en"},
        {{}, "en"},
        {{"   ", "\t\n", "", "-", "--", "nl"}, "nl"},
        {{"  ru-RU \n"}, "ru"},
        {{"\xC2\xA0vi\xE2\x80\xA8"}, "vi"},
        {{"-tr-"}, "tr"},
        {{"de-AT", "fr"}, "de"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.candidates));
        EXPECT_EQ(L10n::normalizedLanguageCode(c.candidates), c.expected);
    }
    // A supported code must map to itself, or choosing that language by its own code would lead to
    // another table.
    for (auto code : L10n::supportedLanguages) {
        EXPECT_EQ(L10n::normalizedLanguageCode({std::string(code)}), code);
    }
}

// The languages a test sets, read afresh on every call as the platform's are.
class FakeLanguages final : public platform::PreferredLanguages {
public:
    // Returns a copy made under the lock, so a caller never holds a reference to a list that set
    // is replacing.
    std::vector<std::string> preferredLanguages() const override {
        std::lock_guard guard(mutex_);
        return languages_;
    }
    void set(std::vector<std::string> languages) {
        std::lock_guard guard(mutex_);
        languages_ = std::move(languages);
    }

private:
    // Mutable because the const getter has to lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> languages_ = {"en"};
};

// Every test gets its own folder of bundles and languages of its own.
class L10nTest : public ::testing::Test {
protected:
    // Clears the override and the cache first, so nothing an earlier test loaded can answer a
    // lookup in this one. The bundle folders are created before bundles are made from their paths.
    void SetUp() override {
        L10n::setOverrideLanguage(std::nullopt);
        L10n::clearCacheForTesting();
        L10n::configure(languages_, mainBundle_, propertyLists_);
        fs::create_directories(root_.path() / "First.bundle");
        fs::create_directories(root_.path() / "Second.bundle");
        useBundles({"First.bundle", "Second.bundle"});
    }

    // Runs before the fixture's members are destroyed, so L10n is given other ports while
    // languages_, mainBundle_ and propertyLists_ still exist.
    void TearDown() override {
        L10n::setSearchBundlesForTesting(std::nullopt);
        L10n::setOverrideLanguage(std::nullopt);
        L10n::clearCacheForTesting();
        test::configureL10nWithPosixPorts();
    }

    // Replaces the default search with these folders under root_. The order of the names is the
    // search order.
    void useBundles(const std::vector<std::string>& names) {
        L10n::Bundles bundles;
        for (const auto& name : names) {
            bundles.push_back(mainBundle_.bundleWithPath((root_.path() / name).string()));
        }
        L10n::setSearchBundlesForTesting(bundles);
    }

    // Overwrites an existing file, which the cache tests rely on. If the path passed in is
    // absolute, it replaces root_ when the two are joined, so a full path works as well. The
    // stream is a temporary, so the file is flushed and closed by the end of the statement and the
    // next lookup sees all of it.
    void write(const fs::path& relative, const std::string& contents) {
        const fs::path path = root_.path() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    }

    // Declared first because mainBundle_ is built from its path; members are initialized in order
    // of declaration and destroyed in reverse.
    test::TemporaryFolder root_{"L10nTest"};
    FakeLanguages languages_;
    // The fixture creates no such executable; only its path is needed, and the bundle of a plain
    // program is the folder around it.
    const PosixMainBundle mainBundle_{PosixBundle::forExecutable(root_.path() / "bin/tool")};
    const platform::PosixPropertyListSerialization propertyLists_{};
};

TEST_F(L10nTest, ActiveLanguageFromOverrideElseFromThePreferences) {
    // The first supported preference decides, so "ja" is not reached.
    languages_.set({"de_CH", "ja"});
    EXPECT_EQ(L10n::overrideLanguage(), std::nullopt);
    EXPECT_EQ(L10n::activeLanguageCode(), "de");

    L10n::setOverrideLanguage("fr-CA");
    // The override is kept as it was written; only activeLanguageCode reduces it to a supported
    // code, here from "fr-CA" to "fr".
    EXPECT_EQ(L10n::overrideLanguage(), "fr-CA");
    EXPECT_EQ(L10n::activeLanguageCode(), "fr");
    // An unsupported override does not fall back to the preferences.
    L10n::setOverrideLanguage("xx");
    EXPECT_EQ(L10n::activeLanguageCode(), "en");

    // The preferences are read again at every use.
    L10n::setOverrideLanguage(std::nullopt);
    // "sr" is not supported, so the second preference is used, and Hong Kong maps to Traditional
    // Chinese.
    languages_.set({"sr", "zh-HK"});
    EXPECT_EQ(L10n::activeLanguageCode(), "zh-Hant");
    languages_.set({});
    EXPECT_EQ(L10n::activeLanguageCode(), "en");
}

TEST_F(L10nTest, FindsTheTablesOfTheMainBundleHandedIn) {
    // No test bundles: the default search from the main bundle, as the agent searches.
    L10n::setSearchBundlesForTesting(std::nullopt);
    // The executable lies in Contents/MacOS and the tables in Contents/Resources, so they are
    // found only if the search works from the app folder and not just from the folder of the
    // executable.
    const fs::path resources = root_.path() / "Halcyra.app/Contents/Resources";
    fs::create_directories(root_.path() / "Halcyra.app/Contents/MacOS");
    write(resources / "Halcyra_HalcyraCore.bundle/de.lproj/Localizable.strings",
          R"("a" = "A de";)");
    write(resources / "Halcyra_HalcyraCore.bundle/en.lproj/Localizable.strings",
          R"("a" = "A en"; "b" = "B en";)");
    const PosixMainBundle app(
        PosixBundle::forExecutable(root_.path() / "Halcyra.app/Contents/MacOS/Halcyra"));
    // Replaces the bundle given in SetUp. The variable app ends with this test, and the
    // configuration that uses it is cleared further down, before that happens.
    L10n::configure(languages_, app, propertyLists_);
    languages_.set({"de-CH"});
    EXPECT_EQ(L10n::t("a"), "A de");
    // The German table has no "b", so the English table of the same resource bundle supplies it.
    EXPECT_EQ(L10n::t("b"), "B en");
    languages_.set({"ko"});
    EXPECT_EQ(L10n::t("a"), "A en");

    // Nothing handed in: no preferences and no bundle, so English and then the key.
    L10n::clearConfigurationForTesting();
    // Clearing the configuration is not enough here: tables already read could still answer from
    // the cache and hide that there is no bundle left to search.
    L10n::clearCacheForTesting();
    EXPECT_EQ(L10n::activeLanguageCode(), "en");
    EXPECT_TRUE(L10n::defaultSearchBundles().empty());
    EXPECT_EQ(L10n::t("a"), "a");
}

TEST_F(L10nTest, FallsBackToEnglishThenToTheKey) {
    // Only "a" has a Japanese text and "c" is in neither table, so the three lookups below stop at
    // Japanese, at English and at the key itself.
    write("First.bundle/en.lproj/Localizable.strings", R"("a" = "A en"; "b" = "B en";)");
    write("First.bundle/ja.lproj/Localizable.strings", R"("a" = "A ja";)");

    L10n::setOverrideLanguage("ja");
    EXPECT_EQ(L10n::t("a"), "A ja");
    EXPECT_EQ(L10n::t("b"), "B en");
    EXPECT_EQ(L10n::t("c"), "c");
    // A language without a table uses English throughout.
    L10n::setOverrideLanguage("ko");
    EXPECT_EQ(L10n::t("a"), "A en");
    // The override takes effect at the next lookup, with the other table still cached.
    const auto reads = L10n::stringsFileReadCount();
    L10n::setOverrideLanguage("ja");
    EXPECT_EQ(L10n::t("a"), "A ja");
    // The Japanese table was loaded before the switch to Korean, so returning to it must not touch
    // the disk.
    EXPECT_EQ(L10n::stringsFileReadCount(), reads);
}

TEST_F(L10nTest, EnglishIsConsultedOnceWhenItIsActive) {
    // An unreadable table is read again on every lookup, which makes each search visible.
    write("First.bundle/en.lproj/Localizable.strings", "\"a\" = ");
    write("First.bundle/ja.lproj/Localizable.strings", "\"x\" = \"X\";");
    L10n::setOverrideLanguage("en");
    // The counter keeps running across tests, so only differences from a starting value mean
    // anything.
    const auto before = L10n::stringsFileReadCount();
    EXPECT_EQ(L10n::t("missing"), "missing");
    // One read, not two: a key missing in English is not looked up in English a second time as the
    // fallback.
    EXPECT_EQ(L10n::stringsFileReadCount(), before + 1);
    // With another active language English is the second search.
    L10n::setOverrideLanguage("ja");
    EXPECT_EQ(L10n::t("missing"), "missing");
    // Three reads in all: one from the lookup above, one for the Japanese table, and one for
    // English, which is still unreadable and therefore not cached.
    EXPECT_EQ(L10n::stringsFileReadCount(), before + 3);
}

TEST_F(L10nTest, FoundTableIsReadOnceAndMissingOneIsSearchedAgain) {
    write("First.bundle/de.lproj/Localizable.strings", R"("a" = "A de";)");
    const auto before = L10n::stringsFileReadCount();
    EXPECT_EQ(L10n::allStrings("de"), (L10n::StringsTable{{"a", "A de"}}));
    // Changed on disk, yet the cached table stays.
    write("First.bundle/de.lproj/Localizable.strings", R"("a" = "changed";)");
    EXPECT_EQ(L10n::allStrings("de").at("a"), "A de");
    EXPECT_EQ(L10n::stringsFileReadCount(), before + 1);

    // A search without a result is not remembered. First there is no file, then one with nothing
    // but a comment, and both give an empty table; once the file has an entry it is picked up
    // without clearing the cache. From then on the table is kept, and the last change on disk goes
    // unseen.
    EXPECT_TRUE(L10n::allStrings("fr").empty());
    write("Second.bundle/fr.lproj/Localizable.strings", "/* nothing yet */");
    EXPECT_TRUE(L10n::allStrings("fr").empty());
    write("Second.bundle/fr.lproj/Localizable.strings", R"("a" = "A fr";)");
    EXPECT_EQ(L10n::allStrings("fr").at("a"), "A fr");
    write("Second.bundle/fr.lproj/Localizable.strings", R"("a" = "changed";)");
    EXPECT_EQ(L10n::allStrings("fr").at("a"), "A fr");
}

TEST_F(L10nTest, SearchesBundlesInOrderAndSkipsUnusableTables) {
    // Each row lists files relative to the temporary folder and the value that "a" should have in
    // German once both bundles have been searched.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string expected;
    };
    // Builds a one-entry table, so that the value found tells which file it came from:
    // with("first") gives "a" = "first";
    const auto with = [&](const char* text) { return std::string(R"("a" = ")") + text + "\";"; };
    // Within a bundle the direct lproj folder comes before the one in Localizations, and the whole
    // first bundle comes before the second. A table that cannot be used does not end the search.
    // The last row needs a file system that tells DE.lproj from de.lproj.
    const Case cases[] = {
        {"first bundle wins",
         {{"First.bundle/Localizations/de.lproj/Localizable.strings", with("first")},
          {"Second.bundle/de.lproj/Localizable.strings", with("second")}},
         "first"},
        {"lproj folder before Localizations/ in one bundle",
         {{"First.bundle/de.lproj/Localizable.strings", with("direct")},
          {"First.bundle/Localizations/de.lproj/Localizable.strings", with("nested")}},
         "direct"},
        {"broken, empty or missing tables fall through",
         {{"First.bundle/de.lproj/Localizable.strings", "\"a\" = (\"x\");"},
          {"First.bundle/Localizations/de.lproj/Localizable.strings", ""},
          {"Second.bundle/Localizations/de.lproj/Localizable.strings", with("second")}},
         "second"},
        {"a non-text dictionary counts as missing",
         {{"First.bundle/de.lproj/Localizable.strings",
           "<?xml version=\"1.0\"?><plist><dict><key>a</key><integer>1</integer></dict></plist>"},
          {"Second.bundle/de.lproj/Localizable.strings", with("second")}},
         "second"},
        {"exact code only",
         {{"First.bundle/DE.lproj/Localizable.strings", with("upper")},
          {"First.bundle/de-CH.lproj/Localizable.strings", with("regional")},
          {"Second.bundle/de.lproj/Localizable.strings", with("second")}},
         "second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Files from the previous row would otherwise remain and could win the search. The bundles
        // set in SetUp refer to the same paths, so recreating the folders is enough.
        fs::remove_all(root_.path() / "First.bundle");
        fs::remove_all(root_.path() / "Second.bundle");
        fs::create_directories(root_.path() / "First.bundle");
        fs::create_directories(root_.path() / "Second.bundle");
        for (const auto& [path, contents] : c.files) {
            write(path, contents);
        }
        // Without this the German table found for the first row would be returned for all the
        // others.
        L10n::clearCacheForTesting();
        const auto found = L10n::allStrings("de");
        EXPECT_EQ(found.count("a") ? found.at("a") : "(none)", c.expected);
    }
}

TEST_F(L10nTest, FormatsTheLocalizedTextWithClampedWordSizedIntegers) {
    write("First.bundle/en.lproj/Localizable.strings",
          R"x("status" = "Connecting (attempt %d) to %@"; "wide" = "%ld|%lu|%d";
             "real" = "%.1f"; "swap" = "%2$@ %1$d";)x");
    // The raw strings use the delimiter x because this text contains a closing parenthesis
    // directly followed by a quote, which would end a plain raw string early.
    write("First.bundle/de.lproj/Localizable.strings",
          R"x("status" = "Verbinde mit %2$@ (Versuch %1$d)";)x");
    // Above the signed 32-bit maximum of 2147483647 but below the unsigned one of 4294967295.
    // L10n::f clamps it even for "%ld", whereas TextFormatter::format on its own prints a value of
    // this type in full.
    const std::int64_t tooBig = 3'000'000'000;
    L10n::setOverrideLanguage("en");
    EXPECT_EQ(L10n::f("status", {2, "Vision Pro"}), "Connecting (attempt 2) to Vision Pro");
    // Word-sized signed integers are narrowed to 32 bits whatever the placeholder; unsigned and
    // 32-bit values pass unchanged.
    EXPECT_EQ(L10n::f("wide", {tooBig, std::size_t{3'000'000'000}, -tooBig}),
              "2147483647|3000000000|-2147483648");
    // Arguments may also come in a vector built beforehand. The numbered placeholders then pick
    // them out of order: the text is second in the list but first in the result.
    std::vector<FormatArg> arguments{7, "x"};
    EXPECT_EQ(L10n::f("swap", arguments), "x 7");

    L10n::setOverrideLanguage("de");
    EXPECT_EQ(L10n::f("status", {3, "Pro"}), "Verbinde mit Pro (Versuch 3)");
    // The English format, filled for the active language.
    EXPECT_EQ(L10n::f("real", {2.5}), "2,5");
    EXPECT_EQ(L10n::f("no.such.key"), "no.such.key");
    // An unknown key is itself used as the format, so a placeholder in it is filled like one from
    // a table.
    EXPECT_EQ(L10n::f("no.such.key %d", {1}), "no.such.key 1");
}

TEST_F(L10nTest, LookupsFromManyThreadsWhileTheOverrideChanges) {
    write("First.bundle/en.lproj/Localizable.strings", R"("a" = "A en"; "n" = "%d en";)");
    write("First.bundle/fr.lproj/Localizable.strings", R"("a" = "A fr"; "n" = "%d fr";)");
    std::vector<std::thread> threads;
    // Four threads may set this at once, hence the atomic. The workers only record a problem, and
    // the check is made once on the test's own thread after they have ended.
    std::atomic<bool> wrong{false};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&wrong] {
            for (int k = 0; k < 200; ++k) {
                const std::string a = L10n::t("a");
                const std::string n = L10n::f("n", {k});
                const std::string k1 = std::to_string(k);
                // The override may change between the two lookups, so the two texts can be in
                // different languages. Each of them must still be complete, and the number must be
                // the one this thread passed in.
                if ((a != "A en" && a != "A fr") || (n != k1 + " en" && n != k1 + " fr")) {
                    wrong = true;
                }
            }
        });
    }
    threads.emplace_back([] {
        for (int k = 0; k < 200; ++k) {
            L10n::setOverrideLanguage(k % 2 ? "fr" : "en");
            // Dropping the cache at every step makes the readers load tables again while other
            // threads are using them.
            L10n::clearCacheForTesting();
        }
    });
    // All threads must end before the flag they refer to goes out of scope and before TearDown
    // changes the shared state of L10n.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(wrong);
}

TEST_F(L10nTest, DefaultSearchOrderForAnAppAndForAPlainFolder) {
    const std::string name = "Halcyra_HalcyraCore.bundle";
    // Puts a resource bundle in every place the search may look, so the results below show the
    // full order and not just the first hit.
    for (const char* folder : {"Halcyra.app/Contents/Resources/", "Halcyra.app/",
                               "Halcyra.app/Contents/MacOS/", "lib/", "", "bin/"}) {
        fs::create_directories(root_.path() / folder / name);
    }
    fs::create_directories(root_.path() / "Halcyra.app/Contents/Resources");
    const auto paths = [](const L10n::Bundles& bundles) {
        std::vector<fs::path> result;
        for (const auto& bundle : bundles) {
            result.push_back(bundle->bundlePath());
        }
        return result;
    };

    // For a path of this shape the bundle is the Halcyra.app folder, while for bin/tool it is the
    // folder that holds the executable.
    const PosixMainBundle app(
        PosixBundle::forExecutable(root_.path() / "Halcyra.app/Contents/MacOS/Halcyra"));
    const auto core = std::make_shared<const PosixMainBundle>(
        PosixBundle::forExecutable(root_.path() / "lib/libHalcyraCore.so"));
    // The app itself comes first, then the resource bundles in and around it, then those near the
    // core library. The library's own folder comes last, behind every resource bundle.
    EXPECT_EQ(paths(L10n::defaultSearchBundles(app, core)),
              (std::vector<fs::path>{
                  root_.path() / "Halcyra.app",
                  root_.path() / "Halcyra.app/Contents/Resources" / name,
                  root_.path() / "Halcyra.app" / name,
                  root_.path() / "Halcyra.app/Contents/MacOS" / name,
                  root_.path() / "lib" / name,
                  root_.path() / name,
                  root_.path() / "lib",
              }));

    // The core linked into a plain-folder executable: its own bundle adds nothing new.
    const auto tool = std::make_shared<const PosixMainBundle>(
        PosixBundle::forExecutable(root_.path() / "bin/tool"));
    // The same bundle is passed as main and as core, yet each path is listed once.
    EXPECT_EQ(paths(L10n::defaultSearchBundles(*tool, tool)),
              (std::vector<fs::path>{root_.path() / "bin", root_.path() / "bin" / name,
                                     root_.path() / name}));
    // Resource bundles are listed only if they exist, so removing this one shortens the list by
    // one entry. The null core in the next call is allowed and adds nothing.
    fs::remove_all(root_.path() / name);
    EXPECT_EQ(paths(L10n::defaultSearchBundles(*tool, nullptr)),
              (std::vector<fs::path>{root_.path() / "bin", root_.path() / "bin" / name}));
}

} // namespace
} // namespace halcyra
