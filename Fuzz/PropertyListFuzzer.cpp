// Property lists and the preferences kept in one: the bytes are read as a property list, written
// back in both formats and read again, then put on disk as the preferences file, read, changed,
// saved and read back.
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzFolder.h"
#include "Platform/Posix/PosixPropertyListSerialization.h"
#include "Platform/Posix/PropertyList.h"
#include "Platform/Posix/PropertyListUserDefaults.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using halcyra::platform::PropertyListObject;
using halcyra::platform::PropertyListUserDefaults;

bool holdsOther(const PropertyListObject& object) {
    if (object.getIf<PropertyListObject::Other>()) {
        return true;
    }
    if (const auto* array = object.getIf<PropertyListObject::Array>()) {
        for (const auto& item : *array) {
            if (holdsOther(item)) {
                return true;
            }
        }
    }
    if (const auto* dictionary = object.getIf<PropertyListObject::Dictionary>()) {
        for (const auto& [key, item] : *dictionary) {
            if (holdsOther(item)) {
                return true;
            }
        }
    }
    return false;
}

// The same list, where a NaN read back as a NaN is the same real: NaN equals nothing, not even
// itself, and XML keeps no sign of one.
bool same(const PropertyListObject& a, const PropertyListObject& b) {
    const auto* x = a.getIf<double>();
    const auto* y = b.getIf<double>();
    if (x != nullptr && y != nullptr) {
        return (std::isnan(*x) && std::isnan(*y)) || *x == *y;
    }
    const auto* xs = a.getIf<PropertyListObject::Array>();
    const auto* ys = b.getIf<PropertyListObject::Array>();
    if (xs != nullptr && ys != nullptr) {
        return std::equal(xs->begin(), xs->end(), ys->begin(), ys->end(), same);
    }
    const auto* xd = a.getIf<PropertyListObject::Dictionary>();
    const auto* yd = b.getIf<PropertyListObject::Dictionary>();
    if (xd != nullptr && yd != nullptr) {
        return std::equal(xd->begin(), xd->end(), yd->begin(), yd->end(),
                          [](const auto& p, const auto& q) {
                              return p.first == q.first && same(p.second, q.second);
                          });
    }
    return a == b;
}

// What reads as a list writes, unless it holds what no list is written with, and reads back
// the same in either format.
void checkRoundTrip(const std::string& bytes) {
    using Format = halcyra::platform::PropertyListSerialization::Format;
    static const halcyra::platform::PosixPropertyListSerialization propertyLists{};
    const auto list = propertyLists.propertyListWithData(bytes);
    if (!list) {
        return;
    }
    for (const Format format : {Format::xml, Format::binary}) {
        const auto written = propertyLists.dataWithPropertyList(*list, format);
        HALCYRA_FUZZ_CHECK(written.has_value() != holdsOther(*list), "written");
        if (written) {
            const auto readBack = propertyLists.propertyListWithData(*written);
            HALCYRA_FUZZ_CHECK(readBack && same(*readBack, *list),
                               format == Format::xml ? "XML read back" : "binary read back");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The last byte picks the change; the rest is the file.
    const std::string bytes(reinterpret_cast<const char*>(data), size > 0 ? size - 1 : 0);
    const unsigned change = size > 0 ? data[size - 1] : 0;

    checkRoundTrip(bytes);
    const auto dictionary = halcyra::platform::parsePropertyListDictionary(bytes);
    // A key to change: one the file holds, or a fixed one.
    std::string key = "autoConnectEnabled";
    if (dictionary && !dictionary->empty() && change % 2 == 1) {
        auto entry = dictionary->begin();
        std::advance(entry, static_cast<long>((change / 2) % dictionary->size()));
        key = entry->first;
    }

    const fs::path file = halcyra::fuzz::processFolder() / "com.quorvel.Halcyra.plist";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    {
        PropertyListUserDefaults defaults(file);
        for (const auto& name : {key, std::string("customKeyword")}) {
            const bool present = defaults.hasObjectForKey(name);
            const bool flag = defaults.boolForKey(name);
            const auto text = defaults.stringForKey(name);
            HALCYRA_FUZZ_CHECK(present || (!flag && !text), name);
        }
        switch ((change / 8) % 3) {
        case 0:
            defaults.setBool(change & 4, key);
            HALCYRA_FUZZ_CHECK(defaults.boolForKey(key) == bool(change & 4), key);
            break;
        case 1:
            defaults.setString(bytes.substr(0, 8).c_str(), key);
            break;
        default:
            defaults.removeObjectForKey(key);
            HALCYRA_FUZZ_CHECK(!defaults.hasObjectForKey(key), key);
            break;
        }
    }
    // What was saved reads back, alone of its key.
    PropertyListUserDefaults reread(file);
    switch ((change / 8) % 3) {
    case 0:
        HALCYRA_FUZZ_CHECK(reread.hasObjectForKey(key) &&
                               reread.boolForKey(key) == bool(change & 4),
                           "saved Boolean of " + key);
        break;
    case 1:
        HALCYRA_FUZZ_CHECK(reread.stringForKey(key) == std::string(bytes.substr(0, 8).c_str()),
                           "saved text of " + key);
        break;
    default:
        HALCYRA_FUZZ_CHECK(!reread.hasObjectForKey(key), "removed " + key);
        break;
    }
    return 0;
}
