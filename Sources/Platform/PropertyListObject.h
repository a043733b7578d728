#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace halcyra::platform {

// One value of a property list, with everything below it. Data and dates are kept as `Other`:
// present, but nothing the agent reads or writes. Integers are signed 64-bit, as on the Mac.
struct PropertyListObject {
    using Array = std::vector<PropertyListObject>;
    using Dictionary = std::map<std::string, PropertyListObject>;
    struct Other {
        friend bool operator==(const Other&, const Other&) = default;
    };
    using Value = std::variant<std::string, bool, std::int64_t, double, Array, Dictionary, Other>;

    Value value;

    PropertyListObject() : value(Other{}) {}
    PropertyListObject(std::string text) : value(std::move(text)) {}
    PropertyListObject(const char* text) : value(std::string(text)) {}
    PropertyListObject(bool flag) : value(flag) {}
    PropertyListObject(std::int64_t number) : value(number) {}
    PropertyListObject(int number) : value(std::int64_t{number}) {}
    PropertyListObject(double number) : value(number) {}
    PropertyListObject(Array array) : value(std::move(array)) {}
    PropertyListObject(Dictionary dictionary) : value(std::move(dictionary)) {}
    PropertyListObject(Other other) : value(other) {}

    template <class T> const T* getIf() const { return std::get_if<T>(&value); }

    friend bool operator==(const PropertyListObject&, const PropertyListObject&) = default;
};

} // namespace halcyra::platform
