/*
 * Pins down how the platform-neutral Objective-C value converts numbers and tells its kinds apart.
 * A table gives each number with its expected bool, signed and unsigned readings, covering the
 * edges of the 64-bit ranges. The other tests check the type encodings set by the factories and
 * the typed access to nested values.
 */
#include "Platform/ObjCValue.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace halcyra::platform {
namespace {

using Number = ObjCValue::Number;

// One row: a number and the three readings expected of it.
struct Conversion {
    const char* label;
    Number number;
    bool boolValue;
    std::int64_t longLongValue;
    std::uint64_t unsignedLongLongValue;
};

constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();
constexpr auto uint64Max = std::numeric_limits<std::uint64_t>::max();

// Out-of-range doubles must saturate instead of reaching an undefined cast.
TEST(ObjCValueNumber, ConvertsLikeABoxedNumberWithoutUndefinedCasts) {
    // Doubles truncate toward zero, then saturate: 1e19 is above the signed maximum of about
    // 9.22e18 but below the unsigned one of about 1.84e19, so only the signed reading is clamped.
    // Integers wrap instead, so the largest unsigned value reads as -1. The bool tests for
    // non-zero before truncation, so 0.25 is true although it reads as 0.
    const Conversion cases[] = {
        {"true", Number::ofBool(true), true, 1, 1},
        {"negative integer", Number::ofLongLong(-5), true, -5, static_cast<std::uint64_t>(-5)},
        {"fraction truncates", Number::ofDouble(3.7), true, 3, 3},
        {"negative fraction", Number::ofDouble(-3.7), true, -3, static_cast<std::uint64_t>(-3)},
        {"small fraction is true", Number::ofDouble(0.25), true, 0, 0},
        {"above signed range", Number::ofDouble(1e19), true, int64Max, 10000000000000000000ull},
        {"above unsigned range", Number::ofDouble(1e30), true, int64Max, uint64Max},
        {"far below", Number::ofDouble(-1e30), true, int64Min,
         static_cast<std::uint64_t>(int64Min)},
        {"infinity", Number::ofDouble(INFINITY), true, int64Max, uint64Max},
        {"NaN", Number::ofDouble(NAN), true, 0, 0},
        {"unsigned above signed range", Number::ofUnsignedLongLong(uint64Max), true, -1, uint64Max},
        {"zero", Number::ofUnsignedLongLong(0), false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.number.boolValue(), c.boolValue);
        EXPECT_EQ(c.number.longLongValue(), c.longLongValue);
        EXPECT_EQ(c.number.unsignedLongLongValue(), c.unsignedLongLongValue);
    }
}

TEST(ObjCValueNumber, FactoriesCarryTheTypeEncoding) {
    // A bool carries "c", the encoding of a char, so the encoding alone does not tell it from a
    // char.
    EXPECT_EQ(Number::ofBool(false).objCType, "c");
    EXPECT_EQ(Number::ofLongLong(1).objCType, "q");
    EXPECT_EQ(Number::ofUnsignedLongLong(1).objCType, "Q");
    EXPECT_EQ(Number::ofDouble(1).objCType, "d");
}

TEST(ObjCValue, NestsCollectionsAndTellsKindsApart) {
    ObjCValue value =
        ObjCValue::Array{{ObjCValue::Text{"a"}, ObjCValue::Null{},
                          ObjCValue::Dictionary{{{ObjCValue::Text{"k"}, Number::ofLongLong(1)}}}}};
    // Access by the wrong kind gives a null pointer, as the Set lookup below shows, so the result
    // is checked before use.
    const auto* array = value.as<ObjCValue::Array>();
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->elements.size(), 3u);
    EXPECT_EQ(array->elements[0].as<ObjCValue::Text>()->value, "a");
    EXPECT_TRUE(array->elements[1].is<ObjCValue::Null>());
    // Null is an object that can sit in a collection; Nil is the absence of one, and is what a
    // default-constructed value holds.
    EXPECT_FALSE(array->elements[1].is<ObjCValue::Nil>());
    EXPECT_EQ(array->elements[2].as<ObjCValue::Dictionary>()->entries.size(), 1u);
    EXPECT_EQ(value.as<ObjCValue::Set>(), nullptr);
    EXPECT_TRUE(ObjCValue{}.is<ObjCValue::Nil>());
}

} // namespace
} // namespace halcyra::platform
