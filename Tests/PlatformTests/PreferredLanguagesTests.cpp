/*
 * Checks how locale variables become an ordered list of language tags. A table drives the function
 * through a reader over a map, and a last case lets it read the real process environment. Entries
 * of LANGUAGE come first, followed by one messages locale, taken from the first non-empty of
 * LC_ALL, LC_MESSAGES and LANG.
 */
#include "Platform/Posix/PreferredLanguages.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>

namespace halcyra::platform {
namespace {

TEST(PreferredLanguages, FromLanguageListThenTheMessagesLocale) {
    using Environment = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        Environment environment;
        std::vector<std::string> expected;
    };
    // In the last row LANGUAGE yields sv and sv-SE; the second sv and the sv-SE from LANG are
    // already listed and add nothing.
    const Case cases[] = {
        {"nothing set", {}, {}},
        {"LANG alone", {{"LANG", "de_CH.UTF-8"}}, {"de-CH"}},
        {"codeset and modifier dropped", {{"LANG", "ca_ES.ISO-8859-15@valencia"}}, {"ca-ES"}},
        {"modifier without codeset", {{"LANG", "sr_RS@latin"}}, {"sr-RS"}},
        {"LANGUAGE list first, in order",
         {{"LANGUAGE", "pt_BR:ja:en_GB"}, {"LANG", "fr_FR.UTF-8"}},
         {"pt-BR", "ja", "en-GB", "fr-FR"}},
        {"empty entries and C skipped", {{"LANGUAGE", ":C:it::POSIX:"}}, {"it"}},
        {"LC_ALL governs over LC_MESSAGES and LANG",
         {{"LC_ALL", "ko_KR.UTF-8"}, {"LC_MESSAGES", "ja_JP"}, {"LANG", "de_DE"}},
         {"ko-KR"}},
        {"LC_MESSAGES over LANG", {{"LC_MESSAGES", "ja_JP"}, {"LANG", "de_DE"}}, {"ja-JP"}},
        {"empty LC_ALL does not count", {{"LC_ALL", ""}, {"LANG", "nl_NL"}}, {"nl-NL"}},
        // A C messages locale means no language, not "look further".
        {"C locale", {{"LC_ALL", "C.UTF-8"}, {"LANG", "de_DE"}}, {}},
        {"POSIX", {{"LANG", "POSIX"}}, {}},
        {"duplicates keep their first place",
         {{"LANGUAGE", "sv:sv_SE:sv"}, {"LANG", "sv_SE"}},
         {"sv", "sv-SE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reader returns an empty text for a variable set to nothing and nullopt for an unset
        // one, so the empty LC_ALL row really tests the former.
        const auto reader = [&](const std::string& name) -> std::optional<std::string> {
            auto found = c.environment.find(name);
            if (found == c.environment.end()) {
                return std::nullopt;
            }
            return found->second;
        };
        EXPECT_EQ(preferredLanguages(reader), c.expected);
    }
}

TEST(PreferredLanguages, ReadsTheProcessEnvironment) {
    setenv("LANGUAGE", "zh_TW", 1);
    // Either of these two would take precedence over LANG if the test were started with it set.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "es_ES.UTF-8", 1);
    EXPECT_EQ(preferredLanguages(), (std::vector<std::string>{"zh-TW", "es-ES"}));
}

} // namespace
} // namespace halcyra::platform
