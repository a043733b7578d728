// The formatter on any format text and arguments, and compared with the C library's printf for
// the placeholders whose result both define.
#include "Fuzz/FuzzCheck.h"
#include "HalcyraCore/TextFormatter.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using halcyra::FormatArg;
using halcyra::TextFormatter;
using halcyra::fuzz::InputReader;

// Mode 0: a format text (up to a NUL byte), then typed arguments.
void anyFormat(InputReader& input) {
    const std::string format = input.text();
    std::vector<FormatArg> arguments;
    while (!input.atEnd() && arguments.size() < 16) {
        switch (input.byte() % 5) {
        case 0:
            arguments.emplace_back(input.text());
            break;
        case 1:
            arguments.emplace_back(static_cast<std::int32_t>(input.number(4)));
            break;
        case 2:
            arguments.emplace_back(static_cast<std::int64_t>(input.number(8)));
            break;
        case 3:
            arguments.emplace_back(input.number(8));
            break;
        default: {
            const std::uint64_t bits = input.number(8);
            double real = 0;
            std::memcpy(&real, &bits, sizeof real);
            arguments.emplace_back(real);
        }
        }
    }
    const std::string language = input.byte() % 2 ? "de" : "en";
    const std::string out = TextFormatter::format(format, arguments, language);
    // Widths and precisions are bounded, so no placeholder yields more than a few kilobytes.
    std::size_t textArguments = 0;
    for (const auto& argument : arguments) {
        if (const auto* text = std::get_if<FormatArg::Text>(&argument.value())) {
            textArguments += text->value.size();
        }
    }
    HALCYRA_FUZZ_CHECK(out.size() <= format.size() * (2048 + textArguments) + 1, format);
}

// Mode 1: one placeholder built from the input, formatted by both.
void againstPrintf(InputReader& input) {
    const unsigned flags = input.byte();
    const unsigned widthByte = input.byte();
    const unsigned precisionByte = input.byte();
    const unsigned kind = input.byte();
    const std::uint64_t bits = input.number(8);

    std::string spec = "%";
    constexpr char flagCharacters[] = "-+ 0";
    for (unsigned i = 0; i + 1 < sizeof flagCharacters; ++i) {
        if (flags & (1u << i)) {
            spec += flagCharacters[i];
        }
    }
    if (widthByte & 0x80) {
        spec += std::to_string(widthByte % 64);
    }
    if (precisionByte & 0x80) {
        spec += "." + std::to_string(precisionByte % 40);
    }
    char expected[256] = {};
    std::string actual;
    const auto format = [&](const char* length, char conversion, const auto& argument,
                            const auto& cValue) {
        spec += length;
        spec += conversion;
        std::snprintf(expected, sizeof expected, spec.c_str(), cValue);
        actual = TextFormatter::format(spec, {{FormatArg(argument)}}, "en");
    };
    switch (kind % 8) {
    case 0:
        format("", 'd', static_cast<std::int32_t>(bits), static_cast<int>(bits));
        break;
    case 1:
        format("l", 'i', static_cast<std::int64_t>(bits), static_cast<long>(bits));
        break;
    case 2:
        format("", 'u', static_cast<std::uint32_t>(bits), static_cast<unsigned>(bits));
        break;
    case 3:
        format("ll", 'u', static_cast<std::uint64_t>(bits), static_cast<unsigned long long>(bits));
        break;
    case 4:
    case 5: {
        double real = 0;
        std::memcpy(&real, &bits, sizeof real);
        // printf writes -nan for a NaN with its sign bit set; the formatter never signs a NaN.
        if (std::isnan(real) || std::fabs(real) > 1e60) {
            return;
        }
        format("", kind % 8 == 4 ? 'f' : 'F', real, real);
        break;
    }
    default: {
        // Printable ASCII, where printf's bytes and the formatter's characters are the same.
        std::string text;
        for (std::uint64_t rest = bits; rest != 0; rest >>= 8) {
            text += static_cast<char>(' ' + (rest & 0xFF) % 95);
        }
        format("", 's', text, text.c_str());
        break;
    }
    }
    HALCYRA_FUZZ_CHECK(actual == expected,
                       spec + ": formatter \"" + actual + "\", printf \"" + expected + "\"");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    if (input.byte() % 2 == 0) {
        anyFormat(input);
    } else {
        againstPrintf(input);
    }
    return 0;
}
