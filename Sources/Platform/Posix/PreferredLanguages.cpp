/*
 * Turns locale variables into an ordered list of language tags without duplicates. The variables
 * are read through a callback, so the same rules serve the process environment and any other
 * source. Each candidate passes through append, which cleans it and drops what names no language
 * or is already listed.
 */
#include "Platform/Posix/PreferredLanguages.h"

#include <algorithm>
#include <cstdlib>

namespace halcyra::platform {

namespace {

// "de_CH.UTF-8@euro" -> "de-CH"; nullopt for the neutral locales and for nothing at all.
std::optional<std::string> languageTag(std::string locale) {
    locale = locale.substr(0, locale.find('@'));
    locale = locale.substr(0, locale.find('.'));
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!locale.empty() && blank(locale.back())) {
        locale.pop_back();
    }
    locale.erase(locale.begin(), std::find_if_not(locale.begin(), locale.end(), blank));
    // Tested after the cuts, so "C.UTF-8" counts as neutral too.
    if (locale.empty() || locale == "C" || locale == "POSIX") {
        return std::nullopt;
    }
    std::replace(locale.begin(), locale.end(), '_', '-');
    return locale;
}

void append(std::vector<std::string>& languages, const std::string& locale) {
    if (auto tag = languageTag(locale);
        tag && std::find(languages.begin(), languages.end(), *tag) == languages.end()) {
        languages.push_back(*tag);
    }
}

} // namespace

std::vector<std::string> preferredLanguages(const EnvironmentReader& environment) {
    std::vector<std::string> languages;
    if (auto list = environment("LANGUAGE")) {
        std::string::size_type start = 0;
        // For "de:en" the pieces are [0,2) and [3,5); start then becomes 6, past the size of 5,
        // and the loop ends. Empty pieces, as in "de::en", are dropped by languageTag.
        while (start <= list->size()) {
            const auto end = std::min(list->find(':', start), list->size());
            append(languages, list->substr(start, end - start));
            start = end + 1;
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto locale = environment(name); locale && !locale->empty()) {
            append(languages, *locale);
            // The first non-empty variable decides even if it is neutral: with LC_ALL=C, a LANG of
            // "de_DE" adds nothing.
            break;
        }
    }
    return languages;
}

std::vector<std::string> preferredLanguages() {
    return preferredLanguages([](const std::string& name) -> std::optional<std::string> {
        // getenv is safe here as long as nobody calls setenv concurrently, which this program
        // does only in single-threaded test setup.
        if (const char* value = std::getenv(name.c_str())) {
            return std::string(value);
        }
        return std::nullopt;
    });
}

} // namespace halcyra::platform
