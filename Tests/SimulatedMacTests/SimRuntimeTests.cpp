/*
 * Checks how the simulated Objective-C runtime answers questions about classes, selectors,
 * implementations and keys. One helper builds a class whose members differ in what they offer: a
 * callable method, a getter, a readable key, or just a yes or no to a selector. The tests register
 * it with the runtime of the current simulated world and then query that runtime. Registration
 * must come first and goes by name, so tests use names of their own.
 */
#include "SimulatedMac/SimClass.h"
#include "SimulatedMac/SimObject.h"
#include "SimulatedMac/SimRuntime.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <gtest/gtest.h>

namespace halcyra::sim {
namespace {

using platform::ObjCObjectRef;
using platform::ObjCValue;

// Ignores receiver and arguments. Even an empty ObjCValue gives a callable implementation here,
// which is what separates "refused" from "withoutImplementation" below.
platform::ObjCImplementation returning(ObjCValue value) {
    return
        [value](const ObjCObjectRef&, const std::vector<platform::ObjCArgument>&) { return value; };
}

// A class with one of each kind of member, registered under a name unique to the test.
std::shared_ptr<SimClass> widgetClass(const std::string& name) {
    auto cls = std::make_shared<SimClass>(name);
    cls->addInstanceMethod("size", returning(ObjCValue::Number::ofLongLong(3)));
    cls->addClassMethod("make", returning(ObjCValue::Text{"made"}));
    cls->addProperty("title");
    // Takes its value from the instance's tag, so an instance made with tag 42 reads back 42
    // without anything having been stored.
    cls->addProperty("computed", [](const SimObject& self) {
        return ObjCValue{ObjCValue::Number::ofUnsignedLongLong(self.tag())};
    });
    cls->addReadableKey("hidden");
    // Responded selectors have no implementation behind them: the receiver says yes, but a lookup
    // finds nothing to call. The flag `true` puts the selector on the class side.
    cls->addRespondedSelector("forwarded");
    cls->addRespondedSelector("forwardedClassMessage", true);
    // The method is declared but its implementation is empty. Instances still respond to it, while
    // the implementation lookup must report nothing.
    cls->addInstanceMethod("withoutImplementation", {});
    // Method and refusal are separate entries under one selector, so a test can tell "does not
    // respond" from "has no implementation".
    cls->addInstanceMethod("refused", returning(ObjCValue{}));
    cls->addRefusedSelector("refused");
    cls->addClassMethod("refusedClassMessage", returning(ObjCValue{}));
    cls->addRefusedSelector("refusedClassMessage", true);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. A name already registered fails here.
    EXPECT_TRUE(SimulatedWorld::current().runtime().registerClass(cls));
    return cls;
}

// Tests responding and implementation lookup side by side, since the two disagree for forwarded,
// unimplemented and refused selectors.
TEST(SimRuntime, ClassesAndInstancesAnswerForTheirOwnSide) {
    auto& runtime = SimulatedWorld::current().runtime();
    const auto cls = widgetClass("SimRuntimeTests.Answers");
    const ObjCObjectRef instance = cls->makeInstance();
    struct Case {
        ObjCObjectRef receiver;
        const char* selector;
        bool responds;
    };
    const Case cases[] = {
        {cls, "make", true},
        {cls, "size", false},
        {cls, "forwardedClassMessage", true},
        {instance, "size", true},
        {instance, "make", false},
        {instance, "title", true},
        {instance, "hidden", false}, // readable by key, but no getter method
        {instance, "forwarded", true},
        {instance, "withoutImplementation", true},
        {instance, "refused", false},
        {cls, "refusedClassMessage", false},
        {nullptr, "size", false},
    };
    for (const auto& c : cases) {
        // All rows share one assertion, so the trace names the selector of the row that failed.
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(runtime.respondsToSelector(c.receiver, c.selector), c.responds);
    }
    EXPECT_EQ(runtime.classOf(instance), cls);
    // The class of a class is its metaclass, whose instance methods are the class methods.
    const auto metaclass = runtime.classOf(cls);
    ASSERT_NE(metaclass, nullptr);
    // Asking again must give the very same metaclass object, so callers can compare metaclasses by
    // pointer.
    EXPECT_EQ(runtime.classOf(cls), metaclass);
    EXPECT_TRUE(runtime.instanceMethodImplementation(metaclass, "make"));
    EXPECT_FALSE(runtime.instanceMethodImplementation(metaclass, "size"));
    // The chain ends here: an instance leads to its class, the class to its metaclass, and the
    // metaclass to null.
    EXPECT_EQ(runtime.classOf(metaclass), nullptr);
    EXPECT_EQ(runtime.classOf(nullptr), nullptr);
    EXPECT_TRUE(runtime.instanceMethodImplementation(cls, "size"));
    EXPECT_FALSE(runtime.instanceMethodImplementation(cls, "make"));
    // A responded selector alone supplies no code to call, so the lookup gives an empty result.
    EXPECT_FALSE(runtime.instanceMethodImplementation(cls, "forwarded"));
    EXPECT_FALSE(runtime.instanceMethodImplementation(cls, "withoutImplementation"));
    EXPECT_FALSE(runtime.instanceMethodImplementation(instance, "size")) << "not a class";
    EXPECT_TRUE(runtime.classMethodImplementation(cls, "make"));
    EXPECT_FALSE(runtime.classMethodImplementation(cls, "forwardedClassMessage"));
    EXPECT_TRUE(runtime.instanceMethodImplementation(cls, "refused"))
        << "refusing to answer leaves the method in place";
    EXPECT_TRUE(runtime.classMethodImplementation(cls, "refusedClassMessage"));
}

TEST(SimRuntime, ReadsKeysLikeTheirGettersAndCountsUnknownKeys) {
    auto& runtime = SimulatedWorld::current().runtime();
    const auto cls = widgetClass("SimRuntimeTests.Keys");
    const auto instance = cls->makeInstance(42);
    instance->setValue("title", ObjCValue::Text{"Hello"});
    // A stored Null is a value in its own right and must come back as Null. Nil is what a read
    // without a known key gives.
    instance->setValue("hidden", ObjCValue::Null{});

    EXPECT_EQ(runtime.valueForKey(instance, "title").as<ObjCValue::Text>()->value, "Hello");
    // Declaring a property also creates a getter method. Calling it with the instance as receiver
    // must give the same text as reading the key.
    const auto getter = runtime.instanceMethodImplementation(cls, "title");
    ASSERT_TRUE(getter);
    EXPECT_EQ(getter(instance, {}).as<ObjCValue::Text>()->value, "Hello");
    EXPECT_EQ(
        runtime.valueForKey(instance, "computed").as<ObjCValue::Number>()->unsignedLongLongValue(),
        42u);
    EXPECT_TRUE(runtime.valueForKey(instance, "hidden").is<ObjCValue::Null>());

    // The counter is compared as a difference, so the reads above do not matter. The three failing
    // reads below, one of them on a class and one on a null receiver, raise it by exactly 3.
    const auto before = runtime.undefinedKeyReads();
    EXPECT_TRUE(runtime.valueForKey(instance, "size").is<ObjCValue::Nil>())
        << "a method, not a key";
    EXPECT_TRUE(runtime.valueForKey(cls, "title").is<ObjCValue::Nil>());
    EXPECT_TRUE(runtime.valueForKey(nullptr, "title").is<ObjCValue::Nil>());
    EXPECT_EQ(runtime.undefinedKeyReads(), before + 3);
}

TEST(SimRuntime, RegistersEachClassNameOnce) {
    auto& runtime = SimulatedWorld::current().runtime();
    const auto first = std::make_shared<SimClass>("SimRuntimeTests.Once");
    EXPECT_TRUE(runtime.registerClass(first));
    // A different object under the same name is refused, and the lookup below still finds the
    // first one.
    EXPECT_FALSE(runtime.registerClass(std::make_shared<SimClass>("SimRuntimeTests.Once")));
    EXPECT_FALSE(runtime.registerClass(nullptr));
    EXPECT_EQ(runtime.lookUpClass("SimRuntimeTests.Once"), first);
    EXPECT_EQ(runtime.lookUpClass("SimRuntimeTests.Unknown"), nullptr);
}

} // namespace
} // namespace halcyra::sim
