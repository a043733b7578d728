/*
 * Checks how loosely typed values from the framework turn into lists and snapshots with fixed
 * types. The usual path puts raw values into a simulated device, adds it to the world, reads the
 * manager's list through SidecarRuntimeSafety and compares the snapshot. Where the world cannot
 * give an answer odd enough, a test builds its own class, adds methods, registers it and reads
 * from that. Throughout, a value of the wrong kind must end in a fallback: empty text, false, zero
 * or an empty list.
 */
#include "HalcyraCore/SidecarRuntimeSafety.h"
#include "Support/StandInOnRuntime.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace halcyra {
namespace {

using platform::ObjCObjectRef;
using platform::ObjCValue;
using Number = ObjCValue::Number;
using sim::SidecarWorld;
using sim::SimSidecarDevice;

// The same identifier in two spellings: devices are created with the lower-case one, and snapshots
// are expected to hold the upper-case one.
constexpr const char* uuidLower = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* uuidUpper = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// Makes a method that ignores its receiver and arguments and gives back its own copy of the value,
// so it serves as an instance or a class method.
platform::ObjCImplementation returning(ObjCValue value) {
    return
        [value](const ObjCObjectRef&, const std::vector<platform::ObjCArgument>&) { return value; };
}

class SidecarRuntimeSafetyReads : public testsupport::StandInOnRuntime {
protected:
    // The snapshot the core reads from a device with these raw values.
    SidecarDeviceSnapshot read(const SimSidecarDevice& values) {
        // Tests call this in loops, and the reset keeps the list at exactly one device per call.
        world.reset();
        world.addDevice(values);
        const auto pairs = SidecarRuntimeSafety::readManagerDevices(runtime(), manager, "devices");
        EXPECT_EQ(pairs.size(), 1u);
        // An empty list has already been recorded as a failure above; the default snapshot only
        // avoids indexing into nothing.
        return pairs.empty() ? SidecarDeviceSnapshot{} : pairs[0].snapshot;
    }
    // Varies the status alone and leaves the other values valid, so a caller can also check that
    // an odd status does not spoil them.
    SidecarDeviceSnapshot readStatus(ObjCValue status) {
        auto values = SimSidecarDevice::visionPro(uuidLower);
        values.status = std::move(status);
        return read(values);
    }
};

TEST_P(SidecarRuntimeSafetyReads, ListsKeepTheFrameworksOrderAndObjects) {
    world.addDevice(SimSidecarDevice::iPad("7c9e6679-7425-40de-944b-e07fc1f90ae7", "Studio iPad"));
    world.addDevice(
        SimSidecarDevice::make(uuidLower, "Vision", "RealityDevice14,1", true, true, 5));
    const auto pairs = SidecarRuntimeSafety::readManagerDevices(runtime(), manager, "devices");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].snapshot.name, "Studio iPad");
    EXPECT_EQ(pairs[1].snapshot,
              (SidecarDeviceSnapshot{uuidUpper, "Vision", "RealityDevice14,1", true, true, 5}));
    // Asks the manager directly, to compare object identity with what the guarded read returned.
    const auto devices = send(manager, "devices");
    const auto* framework = devices.as<ObjCValue::Array>();
    ASSERT_NE(framework, nullptr);
    EXPECT_EQ(pairs[1].device, objectOf(framework->elements[1]))
        << "the pair holds the framework's own object, to hand back later";
    // Neither device was connected, so this list exists but has nothing in it. The unknown
    // selector after it must look the same to the caller.
    EXPECT_TRUE(
        SidecarRuntimeSafety::readManagerDevices(runtime(), manager, "connectedDevices").empty());
    EXPECT_TRUE(SidecarRuntimeSafety::readManagerDevices(runtime(), manager, "noSuchList").empty());
}

// One bad element empties the whole list and is not skipped: an array of a valid object and the
// text "x" gives no pairs, not one.
TEST_P(SidecarRuntimeSafetyReads, AnythingButAnArrayOfObjectsReadsAsEmpty) {
    auto plain = makeClass("SafetyReads_Plain");
    ASSERT_TRUE(plain->registerClass());
    // A valid element, so that the mixed arrays below can be rejected only because of their other
    // element.
    const ObjCValue object = ObjCValue::Object{plain->makeInstance()};
    auto odd = makeClass("SafetyReads_OddManager");
    // Used twice: first to install one method per row, then to read each of them back by the same
    // selector.
    const std::pair<const char*, ObjCValue> results[] = {
        {"asSet", ObjCValue::Set{{object}}},
        {"asDictionary", ObjCValue::Dictionary{{{ObjCValue::Text{"a"}, object}}}},
        {"asNil", ObjCValue{}},
        {"asNull", ObjCValue::Null{}},
        {"asText", ObjCValue::Text{"devices"}},
        {"withText", ObjCValue::Array{{object, ObjCValue::Text{"x"}}}},
        {"withNull", ObjCValue::Array{{object, ObjCValue::Null{}}}},
        {"withNilObject", ObjCValue::Array{{object, ObjCValue::Object{}}}},
        {"empty", ObjCValue::Array{}},
    };
    for (const auto& [selector, result] : results) {
        odd->addInstanceMethod(selector, returning(result));
    }
    // The manager says it responds, but there is no method to run.
    odd->addRespondedSelector("forwarded");
    // The counterpart to the table: a proper array from the same manager must yield both objects,
    // so the empty results are not due to the manager itself.
    odd->addInstanceMethod("plainObjects", returning(ObjCValue::Array{{object, object}}));
    ASSERT_TRUE(odd->registerClass());
    const auto oddManager = odd->makeInstance();

    for (const auto& [selector, result] : results) {
        SCOPED_TRACE(selector);
        EXPECT_TRUE(
            SidecarRuntimeSafety::readManagerDevices(runtime(), oddManager, selector).empty());
    }
    EXPECT_TRUE(
        SidecarRuntimeSafety::readManagerDevices(runtime(), oddManager, "forwarded").empty());
    EXPECT_TRUE(SidecarRuntimeSafety::readManagerDevices(runtime(), nullptr, "devices").empty());

    // Objects that know none of the keys read with every fallback, and no read raises.
    const auto undefinedBefore = under().undefinedKeyReads();
    const auto pairs =
        SidecarRuntimeSafety::readManagerDevices(runtime(), oddManager, "plainObjects");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].snapshot, SidecarDeviceSnapshot{});
    // Key-value coding raises for a key the object does not define. The unchanged count shows that
    // such keys are not even tried, rather than tried and caught.
    EXPECT_EQ(under().undefinedKeyReads(), undefinedBefore);
}

TEST_P(SidecarRuntimeSafetyReads, StatusReadsAsAnUnsignedNumberWithFixedFallbacks) {
    constexpr auto uint64Max = std::numeric_limits<std::uint64_t>::max();
    // Unsigned values pass unchanged, even 9223372036854775813, which is above the signed maximum.
    // Negative integers become 0, and fractions are cut, so 3.7 gives 3. The double 1e19 would fit
    // an unsigned 64-bit number but still stops at 9223372036854775807. Infinities and NaN give 0
    // instead of saturating, and the text "12" is not parsed.
    const std::pair<ObjCValue, std::uint64_t> cases[] = {
        {Number::ofUnsignedLongLong(7), 7},
        {Number::ofUnsignedLongLong(9223372036854775813ull), 9223372036854775813ull},
        {Number::ofUnsignedLongLong(uint64Max), uint64Max},
        {Number::ofLongLong(42), 42},
        {Number::ofLongLong(-5), 0},
        {Number::ofLongLong(std::numeric_limits<std::int64_t>::max()), 9223372036854775807ull},
        {Number::ofDouble(3.7), 3},
        {Number::ofDouble(-0.5), 0},
        // Doubles read through the signed value, which saturates past its range.
        {Number::ofDouble(1e19), 9223372036854775807ull},
        {Number::ofDouble(1e30), 9223372036854775807ull},
        {Number::ofDouble(18446744073709551616.0), 9223372036854775807ull},
        {Number::ofDouble(INFINITY), 0},
        {Number::ofDouble(-INFINITY), 0},
        {Number::ofDouble(NAN), 0},
        {Number::ofBool(true), 1},
        {ObjCValue::Text{"12"}, 0},
        {ObjCValue::Null{}, 0},
        {ObjCValue{}, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The rows have no label, so the index identifies a failing one.
        SCOPED_TRACE("status case " + std::to_string(i));
        const auto snapshot = readStatus(cases[i].first);
        EXPECT_EQ(snapshot.status, cases[i].second);
        // A status that falls back must not cost the other fields.
        EXPECT_EQ(snapshot.name, "Apple Vision Pro");
    }
}

TEST_P(SidecarRuntimeSafetyReads, IdentifierNameModelAndFlagsCoerceToFixedTypes) {
    struct Case {
        const char* label;
        // Edits the raw device before it is read, while expected holds the resulting snapshot, so
        // a row shows input and outcome side by side.
        std::function<void(SimSidecarDevice&)> change;
        SidecarDeviceSnapshot expected;
    };
    // The snapshot of an untouched device. Rows state only how they differ from it.
    const SidecarDeviceSnapshot plain{
        uuidUpper, "Apple Vision Pro", "RealityDevice14,1", true, true, 0};
    // Edits a copy, so plain stays the same for every row.
    auto with = [&](std::function<void(SidecarDeviceSnapshot&)> edit) {
        auto snapshot = plain;
        edit(snapshot);
        return snapshot;
    };
    // Each wrong type affects its own field only. Just the UUID object is turned to upper case; a
    // text identifier such as "device-7" keeps its spelling. Flags take numbers by being zero or
    // not, so 2 is true, while the text "true" is false.
    const std::vector<Case> cases = {
        {"UUID reads upper-case", [](SimSidecarDevice&) {}, plain},
        {"string identifier unchanged",
         [](SimSidecarDevice& d) { d.identifier = ObjCValue::Text{"device-7"}; },
         with([](SidecarDeviceSnapshot& s) { s.id = "device-7"; })},
        {"number identifier is empty",
         [](SimSidecarDevice& d) { d.identifier = Number::ofLongLong(42); },
         with([](SidecarDeviceSnapshot& s) { s.id = ""; })},
        {"null identifier is empty", [](SimSidecarDevice& d) { d.identifier = ObjCValue::Null{}; },
         with([](SidecarDeviceSnapshot& s) { s.id = ""; })},
        {"missing name keeps the rest", [](SimSidecarDevice& d) { d.name = ObjCValue{}; },
         with([](SidecarDeviceSnapshot& s) { s.name = ""; })},
        {"model as a number is empty",
         [](SimSidecarDevice& d) { d.model = Number::ofLongLong(14); },
         with([](SidecarDeviceSnapshot& s) { s.model = ""; })},
        {"flag as text is false",
         [](SimSidecarDevice& d) { d.isRealityDevice = ObjCValue::Text{"true"}; },
         with([](SidecarDeviceSnapshot& s) { s.isRealityDevice = false; })},
        {"flag as zero double is false",
         [](SimSidecarDevice& d) { d.offersAdditionalDisplay = Number::ofDouble(0.0); },
         with([](SidecarDeviceSnapshot& s) { s.offersAdditionalDisplay = false; })},
        {"flag as any non-zero number is true",
         [](SimSidecarDevice& d) { d.isRealityDevice = Number::ofLongLong(2); }, plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts from fresh values each time, so one row's change does not reach the next.
        auto values = SimSidecarDevice::visionPro(uuidLower);
        c.change(values);
        EXPECT_EQ(read(values), c.expected);
    }
}

TEST_P(SidecarRuntimeSafetyReads, AKeyWithoutItsGetterIsNotRead) {
    int nameReads = 0;
    auto cls = makeClass("SafetyReads_NoNameGetter");
    // Unlike the name below, the model is a full property with a getter, which makes it the
    // control for this test.
    cls->addProperty("model");
    // The key can be read by key-value coding although no getter method exists. A read that
    // skipped the getter check would return "Hidden" and raise the count.
    cls->addReadableKey("name", [&nameReads] {
        ++nameReads;
        return ObjCValue{ObjCValue::Text{"Hidden"}};
    });
    ASSERT_TRUE(cls->registerClass());
    const auto device = cls->makeInstance();
    cls->setValue(device, "model", ObjCValue::Text{"RealityDevice14,1"});
    const auto snapshot = SidecarRuntimeSafety::snapshot(runtime(), device);
    EXPECT_EQ(snapshot.name, "");
    EXPECT_EQ(snapshot.model, "RealityDevice14,1");
    EXPECT_EQ(nameReads, 0);
    // A null device gives the default snapshot, the same as an object that knows none of the keys.
    EXPECT_EQ(SidecarRuntimeSafety::snapshot(runtime(), nullptr), SidecarDeviceSnapshot{});
}

TEST_P(SidecarRuntimeSafetyReads, RelayFetchAsksWithYesAndMakesNewDevicesKnown) {
    // Such a device stays out of the manager's list until a fetch has brought it in, hence the
    // empty read that follows.
    world.addDevice(SimSidecarDevice::visionPro(uuidLower), SidecarWorld::Visibility::relayOnly);
    EXPECT_TRUE(SidecarRuntimeSafety::readManagerDevices(runtime(), manager, "devices").empty());
    const auto fetched = SidecarRuntimeSafety::invokeForceFetchAllDevices(runtime(), deviceClass);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(SidecarRuntimeSafety::snapshot(runtime(), fetched[0]).id, uuidUpper);
    const auto known = SidecarRuntimeSafety::readManagerDevices(runtime(), manager, "devices");
    ASSERT_EQ(known.size(), 1u);
    // The fetch and the later list must hand out the same object, not two objects with equal
    // values.
    EXPECT_EQ(known[0].device, fetched[0]);

    // Starts without a value, so a method that was never called, or called with something other
    // than a bool, can be told from one called with NO.
    std::optional<bool> argument;
    auto recording = makeClass("SafetyReads_RecordingDevice");
    recording->addClassMethod(
        "allDevicesByForcingFetchFromRelay:",
        [&argument](const ObjCObjectRef&, const std::vector<platform::ObjCArgument>& arguments) {
            if (arguments.size() == 1 && std::holds_alternative<bool>(arguments[0])) {
                argument = std::get<bool>(arguments[0]);
            }
            // An empty array keeps this part about the argument alone.
            return ObjCValue{ObjCValue::Array{}};
        });
    ASSERT_TRUE(recording->registerClass());
    EXPECT_TRUE(
        SidecarRuntimeSafety::invokeForceFetchAllDevices(runtime(), recording->classObject())
            .empty());
    EXPECT_EQ(argument, true);
}

TEST_P(SidecarRuntimeSafetyReads, RelayFetchGuardsAndOddResultsGiveEmptyLists) {
    // Has two uses: its class object lacks the fetch method, and its instances serve as elements
    // in the results below. It is therefore registered before the others.
    auto lacking = makeClass("SafetyReads_NoFetch");
    ASSERT_TRUE(lacking->registerClass());
    auto asSet = makeClass("SafetyReads_FetchSet");
    asSet->addClassMethod("allDevicesByForcingFetchFromRelay:",
                          returning(ObjCValue::Set{{ObjCValue::Object{lacking->makeInstance()}}}));
    auto asNil = makeClass("SafetyReads_FetchNil");
    asNil->addClassMethod("allDevicesByForcingFetchFromRelay:", returning(ObjCValue{}));
    int refusedCalls = 0;
    auto refusing = makeClass("SafetyReads_FetchRefused");
    // Would return a usable array with one object if it were called, so an empty result can come
    // only from respecting the refusal.
    refusing->addClassMethod("allDevicesByForcingFetchFromRelay:",
                             [&refusedCalls, object = ObjCValue::Object{lacking->makeInstance()}](
                                 const ObjCObjectRef&, const std::vector<platform::ObjCArgument>&) {
                                 ++refusedCalls;
                                 return ObjCValue{ObjCValue::Array{{object}}};
                             });
    refusing->addRefusedSelector("allDevicesByForcingFetchFromRelay:", true);
    for (auto* cls : {asSet.get(), asNil.get(), refusing.get()}) {
        ASSERT_TRUE(cls->registerClass());
    }
    // Gives the manager's list one entry, which element 0 below relies on.
    world.addDevice(SimSidecarDevice::visionPro(uuidLower));
    const auto devices = send(manager, "devices");
    const auto* instance = devices.as<ObjCValue::Array>();
    ASSERT_NE(instance, nullptr);
    // No method, a set, nil, a refusal, a null receiver and an instance in place of a class must
    // all look alike to the caller: an empty list.
    const ObjCObjectRef classes[] = {
        lacking->classObject(),
        asSet->classObject(),
        asNil->classObject(),
        refusing->classObject(),
        nullptr,
        objectOf(instance->elements.at(0)), // a device, not its class
    };
    for (const auto& cls : classes) {
        EXPECT_TRUE(SidecarRuntimeSafety::invokeForceFetchAllDevices(runtime(), cls).empty());
    }
    // An empty list alone would not rule out that the method ran and its result was dropped.
    EXPECT_EQ(refusedCalls, 0);
}

HALCYRA_INSTANTIATE_ON_RUNTIMES(SidecarRuntimeSafetyReads);

} // namespace
} // namespace halcyra
