// The headset framework's device objects as the agent reads them, on the simulated runtime:
// a manager whose device list and devices are built from the input, with properties of every
// kind of value (nil, null, odd types, numbers of any encoding, huge texts, bytes that are no
// UTF-8), getters that are missing, only claimed or refused. The read never fails: a list that
// is no array of objects gives nothing, and each device gives a snapshot whose texts are what
// the object held when it held text and empty otherwise. The Vision Pro is then picked from
// those snapshots as the agent does.
#include "Fuzz/FuzzCheck.h"
#include "HalcyraCore/SidecarDeviceSnapshot.h"
#include "HalcyraCore/SidecarRuntimeSafety.h"
#include "SimulatedMac/SimClass.h"
#include "SimulatedMac/SimObject.h"
#include "SimulatedMac/SimRuntime.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <uuid/uuid.h>

namespace {

using halcyra::SidecarDeviceSnapshot;
using halcyra::SidecarRuntimeSafety;
using halcyra::fuzz::InputReader;
using halcyra::platform::ObjCObjectRef;
using halcyra::platform::ObjCValue;
using halcyra::sim::SimClass;
using halcyra::sim::SimObject;

const std::array<const char*, 6> keys = {
    "identifier", "name", "model", "isRealityDevice", "offersAdditionalDisplay", "status"};

ObjCValue::Number number(InputReader& in) {
    static const std::array<const char*, 8> types = {"c", "B", "q", "Q", "d", "f", "i", "?"};
    ObjCValue::Number n;
    n.objCType = types[in.byte() % types.size()];
    const std::uint64_t bits = in.number(8);
    switch (in.byte() % 3) {
    case 0:
        n.value = static_cast<std::int64_t>(bits);
        break;
    case 1:
        n.value = bits;
        break;
    default: {
        double d = 0;
        std::memcpy(&d, &bits, sizeof d); // NaN, infinities and subnormals included
        n.value = d;
    }
    }
    return n;
}

ObjCValue value(InputReader& in, const std::shared_ptr<SimClass>& deviceClass, int depth) {
    switch (in.byte() % 12) {
    case 0:
        return ObjCValue::Nil{};
    case 1:
        return ObjCValue::Null{};
    case 2:
        return ObjCValue::Text{in.text()};
    case 3: {
        // A huge text: the input's text many times over, up to a MiB.
        const std::string piece = in.text();
        std::string huge;
        const std::size_t times =
            piece.empty() ? 0 : std::min<std::size_t>(1 + in.number(2), (1u << 20) / piece.size());
        for (std::size_t i = 0; i < times; ++i) {
            huge += piece;
        }
        return ObjCValue::Text{std::move(huge)};
    }
    case 4:
        return number(in);
    case 5: {
        ObjCValue::UUID uuid;
        for (auto& b : uuid.bytes) {
            b = in.byte();
        }
        return uuid;
    }
    case 6:
    case 7: {
        ObjCValue::Array array;
        for (int i = in.byte() % 4; i > 0 && depth < 3; --i) {
            array.elements.push_back(value(in, deviceClass, depth + 1));
        }
        if (in.byte() % 2 == 0) {
            return array;
        }
        return ObjCValue::Set{std::move(array.elements)};
    }
    case 8: {
        ObjCValue::Dictionary dictionary;
        for (int i = in.byte() % 3; i > 0 && depth < 3; --i) {
            dictionary.entries.emplace_back(ObjCValue::Text{in.text()},
                                            value(in, deviceClass, depth + 1));
        }
        return dictionary;
    }
    case 9:
        return ObjCValue::Error{in.text()};
    case 10:
        return ObjCValue::Object{nullptr};
    default:
        // Another device, or a class object where an instance was expected.
        return ObjCValue::Object{in.byte() % 2 == 0 ? ObjCObjectRef(deviceClass->makeInstance())
                                                    : ObjCObjectRef(deviceClass)};
    }
}

// How the object answers one key, and what the agent should read from it.
struct Property {
    enum class Kind { absent, readableOnly, claimedOnly, refused, answered } kind;
    ObjCValue value;
};

Property property(InputReader& in, const std::shared_ptr<SimClass>& deviceClass) {
    const auto kind = static_cast<Property::Kind>(in.byte() % 5);
    Property p{kind, {}};
    if (kind == Property::Kind::answered || kind == Property::Kind::readableOnly ||
        kind == Property::Kind::refused) {
        p.value = value(in, deviceClass, 0);
    }
    return p;
}

std::string expectedText(const Property& p, bool identifier) {
    if (p.kind != Property::Kind::answered) {
        return {};
    }
    if (const auto* text = p.value.as<ObjCValue::Text>()) {
        return text->value;
    }
    if (const auto* uuid = p.value.as<ObjCValue::UUID>(); uuid && identifier) {
        char canonical[37];
        uuid_unparse_upper(uuid->bytes.data(), canonical);
        return canonical;
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static halcyra::sim::SimRuntime runtime;
    InputReader in(data, size);

    // Objects among the values are of a class of their own: one that a getter of its own class
    // answered would keep itself alive.
    const auto spareClass = std::make_shared<SimClass>("SidecarDevice");
    // One class per device: each property's getter answers the input's value.
    const std::size_t count = in.byte() % 5;
    std::vector<std::array<Property, keys.size()>> properties;
    ObjCValue::Array list;
    for (std::size_t d = 0; d < count; ++d) {
        auto deviceClass = std::make_shared<SimClass>("SidecarDevice");
        std::array<Property, keys.size()> device;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            device[k] = property(in, spareClass);
            const ObjCValue answer = device[k].value;
            const auto getter = [answer](const SimObject&) { return answer; };
            switch (device[k].kind) {
            case Property::Kind::absent:
                break;
            case Property::Kind::readableOnly:
                deviceClass->addReadableKey(keys[k], getter);
                break;
            case Property::Kind::claimedOnly:
                deviceClass->addRespondedSelector(keys[k]);
                break;
            case Property::Kind::refused:
                deviceClass->addProperty(keys[k], getter);
                deviceClass->addRefusedSelector(keys[k]);
                break;
            case Property::Kind::answered:
                deviceClass->addProperty(keys[k], getter);
                break;
            }
        }
        properties.push_back(device);
        list.elements.push_back(ObjCValue::Object{deviceClass->makeInstance()});
    }
    // The list itself may hold what is no device, or be no list at all.
    const unsigned char shape = in.byte();
    ObjCValue answer = list;
    bool wellFormed = true;
    bool ours = true; // the list holds the devices built above, in order
    switch (shape % 6) {
    case 0:
        list.elements.push_back(value(in, spareClass, 1));
        answer = list;
        wellFormed = list.elements.back().as<ObjCValue::Object>() != nullptr &&
                     list.elements.back().as<ObjCValue::Object>()->ref != nullptr;
        break;
    case 1:
        answer = value(in, spareClass, 0);
        wellFormed = false;
        ours = false;
        break;
    default:
        break;
    }
    if (const auto* array = answer.as<ObjCValue::Array>(); array && !wellFormed) {
        // A list that happens to hold only objects still reads.
        wellFormed = std::all_of(array->elements.begin(), array->elements.end(), [](const auto& e) {
            const auto* object = e.template as<ObjCValue::Object>();
            return object != nullptr && object->ref != nullptr;
        });
    }
    const std::size_t listed =
        answer.as<ObjCValue::Array>() ? answer.as<ObjCValue::Array>()->elements.size() : 0;

    auto managerClass = std::make_shared<SimClass>("SidecarDisplayManager");
    const bool answers = shape % 7 != 3;
    if (answers) {
        managerClass->addInstanceMethod(
            "devices", [answer](const ObjCObjectRef&, const auto&) { return answer; });
    } else {
        managerClass->addRespondedSelector("devices");
    }
    const auto manager = managerClass->makeInstance();

    const auto pairs = SidecarRuntimeSafety::readManagerDevices(runtime, manager, "devices");
    HALCYRA_FUZZ_CHECK(pairs.size() == (answers && wellFormed ? listed : 0), "device count");
    std::vector<SidecarDeviceSnapshot> snapshots;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        HALCYRA_FUZZ_CHECK(pairs[i].device != nullptr, "a pair without its device");
        snapshots.push_back(pairs[i].snapshot);
        if (!ours || i >= properties.size()) {
            continue;
        }
        const auto& device = properties[i];
        const auto& snapshot = pairs[i].snapshot;
        HALCYRA_FUZZ_CHECK(snapshot.id == expectedText(device[0], true), snapshot.id);
        HALCYRA_FUZZ_CHECK(snapshot.name == expectedText(device[1], false), snapshot.name);
        HALCYRA_FUZZ_CHECK(snapshot.model == expectedText(device[2], false), snapshot.model);
        const auto numberOf = [](const Property& p) {
            return p.kind == Property::Kind::answered ? p.value.as<ObjCValue::Number>() : nullptr;
        };
        HALCYRA_FUZZ_CHECK(numberOf(device[3]) || !snapshot.isRealityDevice, "isRealityDevice");
        HALCYRA_FUZZ_CHECK(numberOf(device[4]) || !snapshot.offersAdditionalDisplay,
                           "offersAdditionalDisplay");
        HALCYRA_FUZZ_CHECK(numberOf(device[5]) || snapshot.status == 0, "status");
    }
    // Straight from an object, also from nil, a class or a device of another list.
    SidecarRuntimeSafety::snapshot(runtime, nullptr);
    SidecarRuntimeSafety::snapshot(runtime, managerClass);
    SidecarRuntimeSafety::snapshot(runtime, manager);

    std::optional<std::string> keyword;
    if (in.byte() % 2 == 0) {
        keyword = in.text();
    }
    if (const auto picked = SidecarDeviceSnapshot::selectVisionPro(snapshots, keyword)) {
        HALCYRA_FUZZ_CHECK(std::find(snapshots.begin(), snapshots.end(), *picked) !=
                               snapshots.end(),
                           "picked a device that was not listed");
    }
    return 0;
}
