/*
 * Checks the shipped Localizable.strings tables, first as they stand in the source tree and then
 * as L10n finds them beside the built executable. The source test compares each supported language
 * with English and with formatArguments, where placeholders reduces a text to the arguments it
 * takes. The fixture tests look texts up through L10n with the Posix ports and use sourceTable as
 * the reference. The override language and the environment belong to the whole process, so the
 * fixture resets them around each test.
 */
#include "HalcyraCore/L10n.h"
#include "HalcyraCore/StringsFileParser.h"
#include "Platform/Posix/PosixPropertyListSerialization.h"
#include "Support/PosixL10n.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>

namespace halcyra {
namespace {

namespace fs = std::filesystem;

// Only the class of an argument is compared, so "%d" and "%lu" count as the same kind, while "%d"
// and "%@" do not.
enum class Kind { text, integer, real };

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Kind.
// It makes a failed comparison of placeholder maps readable.
void PrintTo(Kind kind, std::ostream* out) {
    *out << (kind == Kind::text ? "text" : kind == Kind::integer ? "integer" : "real");
}

// The arguments each format key is called with, in order; every other key takes none.
const std::map<std::string, std::vector<Kind>> formatArguments = {
    {"tooltip.connecting_manual", {Kind::text}},
    {"tooltip.connecting_auto", {Kind::text}},
    {"tooltip.connected", {Kind::text}},
    {"menu.status.connecting_manual", {Kind::integer, Kind::text}},
    {"menu.status.connecting_auto", {Kind::integer, Kind::text}},
    {"menu.status.connected", {Kind::text}},
    {"menu.sensor.connected", {Kind::text}},
    {"menu.sensor.ready", {Kind::text}},
    {"menu.custom_keyword_value", {Kind::text}},
};

// Checked against the English table alone; the other languages are covered because each must have
// every English key. A key that is in the tables but not listed here is still compared between
// languages.
const std::vector<std::string> requiredKeys = {"flash.connected",
                                               "flash.connecting",
                                               "flash.display_not_created",
                                               "flash.no_vision_pro",
                                               "flash.disconnected",
                                               "flash.disconnect_failed",
                                               "sidecar.connect_missing",
                                               "sidecar.connect_timeout",
                                               "sidecar.disconnect_missing",
                                               "sidecar.disconnect_timeout",
                                               "sidecar.cancelled",
                                               "sidecar.unavailable",
                                               "sidecar.timeout_not_found",
                                               "sidecar.not_found",
                                               "sidecar.no_connected_device",
                                               "tooltip.connecting_manual",
                                               "tooltip.connecting_auto",
                                               "tooltip.connected",
                                               "tooltip.cooldown",
                                               "tooltip.disabled",
                                               "tooltip.armed",
                                               "tooltip.suppressed",
                                               "device.searching",
                                               "menu.status.connecting_manual",
                                               "menu.status.connecting_auto",
                                               "menu.status.connected",
                                               "menu.status.waiting_device",
                                               "menu.status.cooldown",
                                               "menu.status.disabled",
                                               "menu.status.armed",
                                               "menu.status.suppressed",
                                               "menu.sensor.connected",
                                               "menu.sensor.ready",
                                               "menu.sensor.none",
                                               "menu.connect_now",
                                               "menu.disconnect_now",
                                               "menu.auto_connect",
                                               "menu.prevent_sleep",
                                               "menu.launch_at_login",
                                               "menu.custom_keyword",
                                               "menu.custom_keyword_value",
                                               "menu.export_diagnostics",
                                               "menu.quit",
                                               "keyword.title",
                                               "keyword.message",
                                               "keyword.placeholder",
                                               "common.save",
                                               "common.cancel"};

// Which argument each placeholder takes and as what; nullopt for a '%' that is no placeholder
// or a mix of numbered and unnumbered placeholders.
std::optional<std::map<std::size_t, Kind>> placeholders(const std::string& format) {
    // Group 1 is the argument number, which cannot start with 0, and group 2 is the conversion. A
    // "*" width does not match, so it ends up as a stray percent sign. Space is a flag, so "50%
    // des" is read as the placeholder "% d"; a literal percent sign in a table has to be written
    // "%%". The regex is static so that it is compiled once for all texts.
    static const std::regex placeholder(
        R"(%(?:([1-9][0-9]*)\$)?[-+ 0#']*[0-9]*(?:\.[0-9]+)?(?:hh|h|ll|l|q|j|z|t)?([@sdiufF%]))");
    std::map<std::size_t, Kind> used;
    std::size_t next = 0;
    bool numbered = false;
    bool unnumbered = false;
    // Offset just behind the last match. Text between matches must hold no percent sign: in "%x
    // %@" the only match starts at offset 3, and the skipped "%x " makes the format malformed.
    std::size_t scanned = 0;
    for (auto it = std::sregex_iterator(format.begin(), format.end(), placeholder);
         it != std::sregex_iterator(); ++it) {
        const auto& match = *it;
        if (format.substr(scanned, static_cast<std::size_t>(match.position()) - scanned)
                .find('%') != std::string::npos) {
            return std::nullopt;
        }
        scanned = static_cast<std::size_t>(match.position() + match.length());
        const char conversion = match[2].str()[0];
        // "%%" takes no argument. It is skipped only after scanned has moved past it, so its two
        // signs are not taken for stray ones.
        if (conversion == '%') {
            continue;
        }
        const Kind kind = conversion == '@' || conversion == 's'   ? Kind::text
                          : conversion == 'f' || conversion == 'F' ? Kind::real
                                                                   : Kind::integer;
        // The counter also advances for numbered placeholders, which has no effect on the result:
        // it is read only for unnumbered ones, and a mix of both is rejected at the end.
        std::size_t index = next++;
        if (match[1].matched) {
            numbered = true;
            // Numbers in the format start at 1 and the map's indexes at 0, so "%2$@" is stored
            // under 1.
            index = std::stoul(match[1].str()) - 1;
        } else {
            unnumbered = true;
        }
        // An argument may be used more than once if the kind stays the same: "%1$@ %1$@" gives one
        // text entry, while "%1$@ %1$d" is malformed.
        if (auto [where, added] = used.emplace(index, kind); !added && where->second != kind) {
            return std::nullopt;
        }
    }
    // Looks at the tail behind the last match, or at the whole text if nothing matched, since
    // scanned is then still 0.
    if (format.find('%', scanned) != std::string::npos || (numbered && unnumbered)) {
        return std::nullopt;
    }
    return used;
}

// Reads a table straight from the source tree, without L10n's search, cache or fallback, so it can
// serve as an independent reference. A file that cannot be opened gives nullopt.
// HALCYRA_SOURCE_DIR has to be defined by the build.
std::optional<L10n::StringsTable> sourceTable(const std::string& code) {
    const fs::path path = fs::path(HALCYRA_SOURCE_DIR) / "Sources/HalcyraCore/Resources" /
                          (code + ".lproj") / "Localizable.strings";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return StringsFileParser::parse(
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
        platform::PosixPropertyListSerialization());
}

TEST(L10nTables, EveryLanguageHasEveryKeyWithMatchingPlaceholders) {
    const auto english = sourceTable("en");
    // Everything below dereferences the English table, so the test stops here without it.
    ASSERT_TRUE(english);
    for (const auto& key : requiredKeys) {
        EXPECT_TRUE(english->count(key)) << "English lacks " << key;
    }
    // English is among the supported languages, so its own placeholders are checked against
    // formatArguments as well.
    for (auto language : L10n::supportedLanguages) {
        const std::string code(language);
        SCOPED_TRACE(code);
        const auto table = sourceTable(code);
        ASSERT_TRUE(table) << "no readable table";
        // This loop finds keys a translation lacks and the next one finds keys English lacks; both
        // together require equal key sets.
        for (const auto& [key, text] : *english) {
            EXPECT_TRUE(table->count(key)) << "lacks " << key;
        }
        for (const auto& [key, text] : *table) {
            SCOPED_TRACE(key);
            EXPECT_TRUE(english->count(key)) << "not in English";
            EXPECT_FALSE(text.empty());
            const auto found = placeholders(text);
            // Fatal because found is dereferenced below. It ends the whole test, so later keys and
            // languages are not checked in that run.
            ASSERT_TRUE(found) << "malformed placeholders in: " << text;
            // Stays empty for a key without an entry in formatArguments, so a placeholder in a
            // plain text is a failure too.
            std::map<std::size_t, Kind> expected;
            if (auto arguments = formatArguments.find(key); arguments != formatArguments.end()) {
                for (std::size_t i = 0; i < arguments->second.size(); ++i) {
                    // For "menu.status.connecting_auto" this gives 0 as integer and 1 as text.
                    // Both "%d: %@" and "%2$@ (%1$d)" match that, so a translation can change the
                    // word order by numbering its placeholders.
                    expected[i] = arguments->second[i];
                }
            }
            EXPECT_EQ(*found, expected) << text;
        }
    }
}

// Runs L10n with the real Posix ports and the shipped tables, starting from no language setting at
// all.
class L10nShippedTables : public ::testing::Test {
protected:
    void SetUp() override {
        // Without this the locale of the machine running the tests would take part in choosing the
        // language.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            unsetenv(name);
        }
        L10n::setOverrideLanguage(std::nullopt);
        test::configureL10nWithPosixPorts();
    }
    void TearDown() override {
        L10n::setOverrideLanguage(std::nullopt);
        // LANGUAGE is the only variable the tests set. The others removed in SetUp stay unset for
        // the rest of the process.
        unsetenv("LANGUAGE");
    }
};

TEST_F(L10nShippedTables, DefaultSearchFindsTheTablesBesideTheExecutable) {
    const fs::path resourceBundle = fs::path(HALCYRA_BIN_DIR) / "Halcyra_HalcyraCore.bundle";
    const auto bundles = L10n::defaultSearchBundles();
    ASSERT_FALSE(bundles.empty());
    EXPECT_EQ(bundles.front()->bundlePath(), platform::PosixBundle::main().bundlePath().string());
    // Paths are compared as strings, so the expected one is normalized first to remove any "." or
    // ".." that came with HALCYRA_BIN_DIR.
    EXPECT_NE(std::find_if(bundles.begin(), bundles.end(),
                           [&](const auto& bundle) {
                               return bundle->bundlePath() ==
                                      resourceBundle.lexically_normal().string();
                           }),
              bundles.end());
    for (auto language : L10n::supportedLanguages) {
        const std::string code(language);
        // Compares a table with an optional one, so a source file that is missing or does not
        // parse fails here instead of passing as an empty table.
        EXPECT_EQ(L10n::allStrings(code), sourceTable(code)) << code;
    }
}

TEST_F(L10nShippedTables, LooksUpInTheUsersLanguage) {
    // The change counts from the next lookup on, without configuring L10n again. The region is
    // dropped, so de_CH uses the German table.
    setenv("LANGUAGE", "de_CH", 1);
    EXPECT_EQ(L10n::t("menu.quit"), "Halcyra beenden");
    EXPECT_EQ(L10n::f("menu.status.connecting_auto", {2, "Vision Pro"}),
              "Automatisches Verbinden (Versuch 2): Vision Pro");
    setenv("LANGUAGE", "zh_TW", 1);
    EXPECT_EQ(L10n::t("common.cancel"), "取消");
    // The override wins over LANGUAGE, which still says zh_TW.
    L10n::setOverrideLanguage("ja");
    EXPECT_EQ(L10n::f("menu.sensor.ready", {"Apple Vision Pro"}),
              "ヘッドセット：Apple Vision Pro（準備完了）");
    // Japanese names the device before the attempt number, against the order of the arguments.
    EXPECT_EQ(L10n::f("menu.status.connecting_manual", {3, "Apple Vision Pro"}),
              "接続中：Apple Vision Pro（3 回目）");
    // An unsupported override leads to English and not back to LANGUAGE.
    L10n::setOverrideLanguage("xx");
    EXPECT_EQ(L10n::t("menu.connect_now"), "Connect Now");
    EXPECT_EQ(L10n::t("no.such.key"), "no.such.key");
}

} // namespace
} // namespace halcyra
