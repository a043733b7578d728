#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace halcyra {

namespace detail {
// A bool or a character passed as a format argument is almost surely a mistake; refuse it.
template <typename T>
inline constexpr bool isCharacterLike =
    std::is_same_v<T, bool> || std::is_same_v<T, char> || std::is_same_v<T, wchar_t> ||
    std::is_same_v<T, char8_t> || std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;
} // namespace detail

// One argument of a localized format text. Built implicitly from texts, integers and reals, so
// call sites read L10n::f("menu.status.connecting_auto", {attempt, name}).
class FormatArg {
public:
    struct Text {
        std::string value;
    };
    struct SignedInteger {
        std::int64_t value;
        // The platform's word size; such values are narrowed to 32 bits before formatting.
        bool wordSized;
    };
    struct UnsignedInteger {
        std::uint64_t value;
    };
    struct Real {
        double value;
    };
    using Value = std::variant<Text, SignedInteger, UnsignedInteger, Real>;

    FormatArg(std::string value) : value_(Text{std::move(value)}) {}
    FormatArg(std::string_view value) : value_(Text{std::string(value)}) {}
    FormatArg(const char* value) : value_(Text{value ? value : "(null)"}) {}

    template <typename T>
    requires(std::signed_integral<T> && !detail::isCharacterLike<T>) FormatArg(T value)
        : value_(SignedInteger{static_cast<std::int64_t>(value),
                               sizeof(T) == sizeof(std::intptr_t)}) {}

    template <typename T>
    requires(std::unsigned_integral<T> && !detail::isCharacterLike<T>) FormatArg(T value)
        : value_(UnsignedInteger{static_cast<std::uint64_t>(value)}) {}

    template <std::floating_point T>
    FormatArg(T value) : value_(Real{static_cast<double>(value)}) {}

    const Value& value() const { return value_; }

private:
    Value value_;
};

} // namespace halcyra
