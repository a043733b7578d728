/*
 * Turns stored texts and real numbers into the agent's readings, without changing any state.
 */
#include "Platform/UserDefaultsReading.h"

#include <cctype>
#include <cstdio>

namespace halcyra::platform {

bool booleanReadingOfText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    while (i < text.size() && text[i] == '0') {
        ++i;
    }
    // The end of the text reads as false: " -007" stops at 7 and is true, while "000" runs out and
    // is false.
    const char first = i < text.size() ? text[i] : '\0';
    return first == 'Y' || first == 'y' || first == 'T' || first == 't' ||
           (first >= '1' && first <= '9');
}

std::string decimalTextOfReal(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return std::string(buffer);
}

} // namespace halcyra::platform
