#pragma once

#include <type_traits>
#include <variant>

namespace halcyra {

namespace detail {
template <typename T, typename Variant> struct IsVariantCase : std::false_type {};
template <typename T, typename... Cases>
struct IsVariantCase<T, std::variant<Cases...>>
    : std::bool_constant<(std::is_same_v<T, Cases> || ...)> {};
} // namespace detail

// True when T is exactly one of the alternatives of Variant; lets the tagged unions accept their
// own case structs implicitly and nothing else.
template <typename T, typename Variant>
concept VariantCase = detail::IsVariantCase<std::remove_cvref_t<T>, Variant>::value;

} // namespace halcyra
