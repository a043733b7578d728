// The formatter on any format text and arguments; compared with the C library's printf for the
// placeholders whose result both define, flags and positions included; and a format of several
// placeholders compared with its pieces formatted one by one.
#include "Fuzz/FuzzCheck.h"
#include "HalcyraCore/TextFormatter.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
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

// One placeholder built from the input, with its argument and what printf makes of the two, or
// nothing where printf's result is not the formatter's to match.
struct BuiltPlaceholder {
    std::string spec; // without the '%' and any position
    FormatArg argument;
    std::optional<std::string> printed;
};

BuiltPlaceholder buildPlaceholder(InputReader& input) {
    const unsigned flags = input.byte();
    const unsigned widthByte = input.byte();
    const unsigned precisionByte = input.byte();
    const unsigned kind = input.byte();
    const std::uint64_t bits = input.number(8);

    std::string spec;
    // The C locale groups no digits, so "'" changes nothing for printf either.
    constexpr char flagCharacters[] = "-+ 0#'";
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
    const bool alternate = (flags & (1u << 4)) != 0;
    BuiltPlaceholder built{spec, FormatArg(std::int32_t{0}), std::nullopt};
    const auto make = [&](const char* length, char conversion, const auto& argument,
                          const auto& cValue) {
        built.spec += length;
        built.spec += conversion;
        built.argument = FormatArg(argument);
        char printed[256] = {};
        const std::string whole = "%" + built.spec;
        std::snprintf(printed, sizeof printed, whole.c_str(), cValue);
        built.printed = printed;
    };
    switch (kind % 8) {
    case 0:
        make("", 'd', static_cast<std::int32_t>(bits), static_cast<int>(bits));
        break;
    case 1:
        make("l", 'i', static_cast<std::int64_t>(bits), static_cast<long>(bits));
        break;
    case 2:
        make("", 'u', static_cast<std::uint32_t>(bits), static_cast<unsigned>(bits));
        break;
    case 3:
        make("ll", 'u', static_cast<std::uint64_t>(bits), static_cast<unsigned long long>(bits));
        break;
    case 4:
    case 5: {
        double real = 0;
        std::memcpy(&real, &bits, sizeof real);
        // printf writes -nan for a NaN with its sign bit set; the formatter never signs a NaN.
        if (std::isnan(real) || std::fabs(real) > 1e60) {
            real = static_cast<double>(static_cast<std::int32_t>(bits));
        }
        make("", kind % 8 == 4 ? 'f' : 'F', real, real);
        break;
    }
    default: {
        // Printable ASCII, where printf's bytes and the formatter's characters are the same.
        std::string text;
        for (std::uint64_t rest = bits; rest != 0; rest >>= 8) {
            text += static_cast<char>(' ' + (rest & 0xFF) % 95);
        }
        make("", 's', text, text.c_str());
        // What "#" does to a text is printf's own affair.
        if (alternate) {
            built.printed.reset();
        }
        break;
    }
    }
    return built;
}

// Mode 1: one placeholder, formatted by both, sometimes with its position written out.
void againstPrintf(InputReader& input) {
    const BuiltPlaceholder built = buildPlaceholder(input);
    // Last, so that older inputs keep their meaning.
    const bool positioned = input.byte() % 2 != 0;
    if (!built.printed) {
        return;
    }
    const std::string spec = (positioned ? "%1$" : "%") + built.spec;
    const std::string actual = TextFormatter::format(spec, {{built.argument}}, "en");
    HALCYRA_FUZZ_CHECK(actual == *built.printed,
                       spec + ": formatter \"" + actual + "\", printf \"" + *built.printed + "\"");
}

// Mode 2: several placeholders between literal texts, in order or by position in any order, read
// as the literal texts and each placeholder formatted alone: no argument goes to the wrong one.
void severalPlaceholders(InputReader& input) {
    const std::size_t count = 2 + input.byte() % 4;
    const bool positioned = input.byte() % 2 != 0;
    const std::string language = input.byte() % 2 ? "de" : "en";
    std::vector<BuiltPlaceholder> placeholders;
    std::vector<std::string> literals;
    for (std::size_t i = 0; i < count; ++i) {
        std::string literal = input.text();
        std::erase(literal, '%');
        literals.push_back(std::move(literal));
        placeholders.push_back(buildPlaceholder(input));
    }
    literals.push_back(input.text());
    std::erase(literals.back(), '%');

    // Placeholder i takes argument order[i]; in order unless positioned.
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) {
        order[i] = i;
    }
    if (positioned) {
        for (std::size_t i = count - 1; i > 0; --i) {
            std::swap(order[i], order[input.byte() % (i + 1)]);
        }
    }
    std::vector<FormatArg> arguments(count, FormatArg(std::int32_t{0}));
    std::string format;
    std::string expected;
    for (std::size_t i = 0; i < count; ++i) {
        arguments[order[i]] = placeholders[i].argument;
        format += literals[i];
        format += positioned ? "%" + std::to_string(order[i] + 1) + "$" : "%";
        format += placeholders[i].spec;
        expected += literals[i];
        expected += TextFormatter::format("%" + placeholders[i].spec, {{placeholders[i].argument}},
                                          language);
    }
    format += literals.back();
    expected += literals.back();
    const std::string actual = TextFormatter::format(format, arguments, language);
    HALCYRA_FUZZ_CHECK(actual == expected, format + ": formatter \"" + actual +
                                               "\", piece by piece \"" + expected + "\"");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    switch (input.byte() % 3) {
    case 0:
        anyFormat(input);
        break;
    case 1:
        againstPrintf(input);
        break;
    default:
        severalPlaceholders(input);
        break;
    }
    return 0;
}
