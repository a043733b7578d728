#include "Platform/ObjCValue.h"

#include <cmath>
#include <limits>

namespace halcyra::platform {

namespace {

// Truncates toward zero into [min, max] of T; NaN gives 0. A plain cast of an out-of-range
// double is undefined behaviour.
template <typename T> T saturatingFromDouble(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // Both limits as doubles are exact powers of two (or zero), so the comparisons are exact.
    constexpr double upperBound = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
    constexpr double lowerBound = static_cast<double>(std::numeric_limits<T>::min());
    if (value >= upperBound) {
        return std::numeric_limits<T>::max();
    }
    if (value <= lowerBound) {
        return std::numeric_limits<T>::min();
    }
    return static_cast<T>(value);
}

} // namespace

ObjCValue::Number ObjCValue::Number::ofBool(bool value) {
    return {"c", std::int64_t{value ? 1 : 0}};
}

ObjCValue::Number ObjCValue::Number::ofLongLong(std::int64_t value) {
    return {"q", value};
}

ObjCValue::Number ObjCValue::Number::ofUnsignedLongLong(std::uint64_t value) {
    return {"Q", value};
}

ObjCValue::Number ObjCValue::Number::ofDouble(double value) {
    return {"d", value};
}

bool ObjCValue::Number::boolValue() const {
    return std::visit([](auto stored) { return stored != 0; }, value);
}

double ObjCValue::Number::doubleValue() const {
    return std::visit([](auto stored) { return static_cast<double>(stored); }, value);
}

std::int64_t ObjCValue::Number::longLongValue() const {
    if (const auto* stored = std::get_if<double>(&value)) {
        return saturatingFromDouble<std::int64_t>(*stored);
    }
    if (const auto* stored = std::get_if<std::uint64_t>(&value)) {
        // Wraps like the boxed number's own conversion.
        return static_cast<std::int64_t>(*stored);
    }
    return std::get<std::int64_t>(value);
}

std::uint64_t ObjCValue::Number::unsignedLongLongValue() const {
    if (const auto* stored = std::get_if<double>(&value)) {
        if (*stored < 0) {
            return static_cast<std::uint64_t>(saturatingFromDouble<std::int64_t>(*stored));
        }
        return saturatingFromDouble<std::uint64_t>(*stored);
    }
    if (const auto* stored = std::get_if<std::int64_t>(&value)) {
        return static_cast<std::uint64_t>(*stored);
    }
    return std::get<std::uint64_t>(value);
}

} // namespace halcyra::platform
