#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace halcyra::platform {

// One entry of a system dictionary (a session dictionary, a screen's device description). The
// system may put anything there, so the readers see a Boolean, a number, or "something else".
struct BooleanValue {
    bool value = false;
    friend bool operator==(const BooleanValue&, const BooleanValue&) = default;
};

struct NumberValue {
    // Integers and floating-point numbers stay apart: they convert differently.
    std::variant<std::int64_t, double> value = std::int64_t{0};
    friend bool operator==(const NumberValue&, const NumberValue&) = default;
};

struct OtherValue {
    std::string kind; // e.g. "string", "data"; for diagnostics only
    friend bool operator==(const OtherValue&, const OtherValue&) = default;
};

using DictionaryValue = std::variant<BooleanValue, NumberValue, OtherValue>;
using Dictionary = std::map<std::string, DictionaryValue>;

} // namespace halcyra::platform
