#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace halcyra::platform {

// An Objective-C object, opaque to the agent. Classes are objects too.
class ObjCObject {
public:
    virtual ~ObjCObject() = default;
};

using ObjCObjectRef = std::shared_ptr<ObjCObject>; // empty stands for nil

// What a message or key-value read returns, sorted into the few kinds the agent inspects.
// Anything that is none of them arrives as an Object.
struct ObjCValue {
    struct Nil {};
    // The null object (NSNull), distinct from nil.
    struct Null {};
    struct Text {
        std::string value;
    };
    // A boxed number: its type encoding ("c" for a boolean, "q", "Q", "d", ...) and the stored
    // value. The accessors convert like the boxed number would, without undefined behaviour.
    struct Number {
        std::string objCType;
        std::variant<std::int64_t, std::uint64_t, double> value;

        static Number ofBool(bool value);
        static Number ofLongLong(std::int64_t value);
        static Number ofUnsignedLongLong(std::uint64_t value);
        static Number ofDouble(double value);

        bool boolValue() const;
        double doubleValue() const;
        // Doubles are truncated toward zero and saturate at the type's limits; NaN gives 0.
        std::int64_t longLongValue() const;
        std::uint64_t unsignedLongLongValue() const;
    };
    struct UUID {
        std::array<std::uint8_t, 16> bytes{};
    };
    struct Array {
        std::vector<ObjCValue> elements;
    };
    struct Set {
        std::vector<ObjCValue> elements;
    };
    struct Dictionary {
        std::vector<std::pair<ObjCValue, ObjCValue>> entries;
    };
    struct Error {
        std::string localizedDescription;
    };
    struct Object {
        ObjCObjectRef ref;
    };

    using Kind = std::variant<Nil, Null, Text, Number, UUID, Array, Set, Dictionary, Error, Object>;
    Kind kind;

    ObjCValue() = default;
    // NOLINTBEGIN(bugprone-forwarding-reference-overload): the constraint excludes ObjCValue
    // itself, so copies and moves still go to their own constructors.
    template <typename T>
    requires std::is_constructible_v<Kind, T&&> &&
        (!std::is_same_v<std::remove_cvref_t<T>, ObjCValue>)ObjCValue(T&& value)
        : kind(std::forward<T>(value)) {}
    // NOLINTEND(bugprone-forwarding-reference-overload)

    template <typename T> bool is() const { return std::holds_alternative<T>(kind); }
    // The case, or nullptr when the value is of another kind.
    template <typename T> const T* as() const { return std::get_if<T>(&kind); }
};

} // namespace halcyra::platform
