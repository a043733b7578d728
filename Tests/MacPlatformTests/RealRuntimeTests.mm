// What only the real runtime shows: number encodings, methods returning non-objects, answers
// given through forwarding, blocks kept and called late on other threads, handle lifetimes,
// exceptions raised by the framework and classes that are not yet initialised.

#include "Dispatch/Clock.h"
#include "HalcyraCore/L10n.h"
#include "HalcyraCore/SidecarRuntimeSafety.h"
#include "MacPlatform/MacDynamicLoader.h"
#include "MacPlatform/MacObjCRuntime.h"
#include "MacPlatform/ObjCObjectHandle.h"
#include "MacPlatform/ObjCValueBridging.h"
#include "MacPlatformTests/Support/FoundationForTests.h"
#include "MacPlatformTests/Support/ObjCRuntimeUnderTest.h"
#include "Support/StandInOnRuntime.h"
#include "Support/TemporaryFolder.h"

#include <Block.h>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <objc/runtime.h>
#include <stdexcept>
#include <string>
#include <thread>

namespace {
// What the odd devices below answer; set by each test.
id deviceStatusObject = nil;
unsigned long long deviceScalarStatus = 0;
} // namespace

// A device whose status is whatever object the test puts there.
@interface HalcyraBoxedStatusDevice : NSObject
- (id)status;
@end
@implementation HalcyraBoxedStatusDevice
- (id)status {
    return deviceStatusObject;
}
@end

// A device whose properties are methods returning plain C values, as the real framework's are.
@interface HalcyraScalarDevice : NSObject
- (unsigned long long)status;
- (BOOL)isRealityDevice;
- (int)devices;
@end
@implementation HalcyraScalarDevice
- (unsigned long long)status {
    return deviceScalarStatus;
}
- (BOOL)isRealityDevice {
    return YES;
}
- (int)devices {
    return 7;
}
@end

// Answers connectToDevice:completion: only by handing the message to the real manager.
@interface HalcyraForwardingManager : NSObject
@end
@implementation HalcyraForwardingManager
- (BOOL)respondsToSelector:(SEL)selector {
    return sel_isEqual(selector, sel_registerName("connectToDevice:completion:")) ||
           [super respondsToSelector:selector];
}
- (id)forwardingTargetForSelector:(SEL)selector {
    (void)selector;
    return [objc_lookUpClass("SidecarDisplayManager") performSelector:@selector(sharedManager)];
}
@end

// Keeps its completion, as a framework that reports later does.
@interface HalcyraLateManager : NSObject {
@public
    void (^kept_)(NSError*);
}
- (void)connectToDevice:(id)device completion:(void (^)(NSError*))completion;
@end
@implementation HalcyraLateManager
- (void)connectToDevice:(id)device completion:(void (^)(NSError*))completion {
    (void)device;
    kept_ = Block_copy(completion);
}
@end

namespace {
bool lazyClassInitialized = false;
} // namespace

// A class whose +initialize has work to do before its methods are used.
@interface HalcyraLazilyInitialized : NSObject
+ (id)wasInitialized;
@end
@implementation HalcyraLazilyInitialized
+ (void)initialize {
    if (self == [HalcyraLazilyInitialized class]) {
        lazyClassInitialized = true;
    }
}
+ (id)wasInitialized {
    return [NSNumber numberWithBool:lazyClassInitialized ? YES : NO];
}
@end

// Methods added with the encodings of a 32-bit long ("l", "L"), as a 64-bit Mac's framework
// has them for its 32-bit quantities; this machine's compiler encodes long itself as "q".
@interface HalcyraThirtyTwoBitDevice : NSObject
@end
@implementation HalcyraThirtyTwoBitDevice
@end

namespace {
std::int32_t signedThirtyTwo(id, SEL) {
    return -5;
}
std::uint32_t unsignedThirtyTwo(id, SEL) {
    return 0xfffffff0u;
}
void failingInitialize(id, SEL) {
    [NSException raise:@"HalcyraTestException" format:@"cannot initialise"];
}
// A name no class of this process has yet, for classes made at run time.
std::string freshClassName(const std::string& stem) {
    static std::atomic<int> made{0};
    return stem + std::to_string(++made);
}
} // namespace

namespace halcyra {
namespace {

using platform::MacObjCRuntime;
using platform::ObjCObjectHandle;
using platform::ObjCValue;
using CallResult = SidecarRuntimeSafety::CallResult;

class RealRuntime : public ::testing::Test {
protected:
    void SetUp() override { testsupport::prepareFoundationForTests(); }

    static platform::ObjCObjectRef handleOf(id object) { return ObjCObjectHandle::wrap(object); }

    MacObjCRuntime runtime;
    const dispatch::Clock& realClock = *dispatch::Clock::system();
};

TEST_F(RealRuntime, StatusIsReadByTheEncodingTheNumberReports) {
    // The encoding a number reports is the runtime's choice, not @encode of the type it was
    // made from: GNUstep picks the smallest that holds the value, Apple reports "q" for
    // unsigned values that fit the signed range, and a BOOL number reports "C" here and "c" on
    // Apple (where @encode(BOOL) is "B" on Apple silicon).
    struct Case {
        NSNumber* number;
        const char* onGNUstep;
        const char* onApple;
        std::uint64_t status;
    };
    @autoreleasepool {
        const Case cases[] = {
            {[NSNumber numberWithUnsignedLongLong:3], "i", "q", 3},
            {[NSNumber numberWithUnsignedLongLong:9223372036854775813ull], "Q", "Q",
             9223372036854775813ull},
            {[NSNumber numberWithUnsignedLongLong:~0ull], "Q", "Q", ~0ull},
            {[NSNumber numberWithInt:-4], "i", "i", 0},
            {[NSNumber numberWithLongLong:5000000000ll], "q", "q", 5000000000ull},
            {[NSNumber numberWithDouble:3.7], "d", "d", 3},
            {[NSNumber numberWithBool:YES], "C", "c", 1},
        };
        HalcyraBoxedStatusDevice* device = [[HalcyraBoxedStatusDevice alloc] init];
        for (const auto& c : cases) {
            SCOPED_TRACE(c.status);
#ifdef GNUSTEP
            EXPECT_STREQ([c.number objCType], c.onGNUstep);
#else
            EXPECT_STREQ([c.number objCType], c.onApple);
#endif
            deviceStatusObject = c.number;
            EXPECT_EQ(SidecarRuntimeSafety::snapshot(runtime, handleOf(device)).status, c.status);
        }
        deviceStatusObject = nil;
        [device release];
    }
}

TEST_F(RealRuntime, MethodsReturningPlainValuesAreReadBoxedAndNeverAsObjects) {
    @autoreleasepool {
        HalcyraScalarDevice* device = [[HalcyraScalarDevice alloc] init];
        const auto handle = handleOf(device);
        for (const unsigned long long status : {0ull, 42ull, 9223372036854775813ull}) {
            deviceScalarStatus = status;
            const auto snapshot = SidecarRuntimeSafety::snapshot(runtime, handle);
            EXPECT_EQ(snapshot.status, status);
            EXPECT_TRUE(snapshot.isRealityDevice);
        }
        // Called straight through the implementation, the value comes back boxed by its type.
        deviceScalarStatus = 9;
        const auto status = runtime.instanceMethodImplementation(runtime.classOf(handle), "status");
        ASSERT_TRUE(status);
        const auto value = status(handle, {});
        ASSERT_TRUE(value.is<ObjCValue::Number>());
        EXPECT_EQ(value.as<ObjCValue::Number>()->objCType, @encode(unsigned long long));
        EXPECT_EQ(value.as<ObjCValue::Number>()->unsignedLongLongValue(), 9u);
        // A list property that returns an int is no list, and is not taken for an object.
        EXPECT_TRUE(SidecarRuntimeSafety::readManagerDevices(runtime, handle, "devices").empty());
        // Arguments that do not fit the method are refused rather than passed.
        EXPECT_TRUE(status(handle, {true}).is<platform::ObjCNil>());
        [device release];
    }
}

TEST_F(RealRuntime, AKeyTheObjectCannotAnswerReadsAsNilInsteadOfRaising) {
    @autoreleasepool {
        NSObject* plain = [[NSObject alloc] init];
        EXPECT_TRUE(runtime.valueForKey(handleOf(plain), "noSuchKey").is<platform::ObjCNil>());
        EXPECT_EQ(runtime.raisedKeyReads(), 1u);
        [plain release];
    }
}

TEST_F(RealRuntime, HandlesAreInternedAndReleaseTheirObjectOnce) {
    @autoreleasepool {
        NSObject* object = [[NSObject alloc] init];
        const auto before = [object retainCount];
        const auto liveBefore = ObjCObjectHandle::liveHandles();
        {
            const auto first = handleOf(object);
            const auto second = handleOf(object);
            EXPECT_EQ(first, second);
            EXPECT_EQ([object retainCount], before + 1);
            EXPECT_EQ(ObjCObjectHandle::unwrap(first), static_cast<void*>(object));
        }
        EXPECT_EQ([object retainCount], before);
        EXPECT_EQ(ObjCObjectHandle::liveHandles(), liveBefore);
        EXPECT_EQ(handleOf(nil), nullptr);
        [object release];
    }
}

TEST_F(RealRuntime, ValuesConvertByKind) {
    @autoreleasepool {
        NSUUID* uuid = [[[NSUUID alloc] initWithUUIDString:@"0f8fad5b-d9cb-469f-a165-70867728950e"]
            autorelease];
        NSError* error =
            [NSError errorWithDomain:@"Test"
                                code:3
                            userInfo:[NSDictionary dictionaryWithObject:@"Headset busy"
                                                                 forKey:NSLocalizedDescriptionKey]];
        EXPECT_EQ(platform::valueFromObject(@"Vision").as<ObjCValue::Text>()->value, "Vision");
        EXPECT_TRUE(platform::valueFromObject([NSNull null]).is<ObjCValue::Null>());
        EXPECT_TRUE(platform::valueFromObject(nil).is<platform::ObjCNil>());
        EXPECT_EQ(platform::valueFromObject(error).as<ObjCValue::Error>()->localizedDescription,
                  "Headset busy");
        const auto converted = platform::valueFromObject(uuid);
        ASSERT_TRUE(converted.is<ObjCValue::UUID>());
        EXPECT_EQ(converted.as<ObjCValue::UUID>()->bytes[0], 0x0f);
        const auto set = platform::valueFromObject([NSSet setWithObject:@"a"]);
        ASSERT_TRUE(set.is<ObjCValue::Set>());
        const auto dictionary = platform::valueFromObject([NSDictionary dictionaryWithObject:@"b"
                                                                                      forKey:@"a"]);
        ASSERT_TRUE(dictionary.is<ObjCValue::Dictionary>());
        EXPECT_EQ(dictionary.as<ObjCValue::Dictionary>()->entries.size(), 1u);
        // There and back: a nil element cannot sit in a collection and becomes NSNull.
        id array = platform::objectFromValue(ObjCValue::Array{{ObjCValue::Text{"x"}, ObjCValue{}}});
        ASSERT_TRUE([array isKindOfClass:[NSArray class]]);
        EXPECT_EQ([array count], 2u);
        EXPECT_TRUE([[array objectAtIndex:1] isKindOfClass:[NSNull class]]);
    }
}

TEST_F(RealRuntime, BlocksAreCopiedOffTheStack) {
    // GNUstep Base exports a block copy of its own that leaves stack blocks where they are; the
    // build puts the blocks runtime first so copies really move to the heap.
    int captured = 7;
    void (^literal)(void) = ^{
      (void)captured;
    };
    void (^copied)(void) = Block_copy(literal);
    EXPECT_NE(static_cast<void*>(copied), static_cast<void*>(literal));
    Block_release(copied);
}

TEST_F(RealRuntime, ACompletionKeptAndCalledLateOnAnotherThreadChangesNothing) {
    @autoreleasepool {
        HalcyraLateManager* manager = [[HalcyraLateManager alloc] init];
        const auto result = SidecarRuntimeSafety::invokeConnect(runtime, handleOf(manager), nullptr,
                                                                0.0, realClock);
        EXPECT_EQ(result, (CallResult{false, L10n::t("sidecar.connect_timeout")}));
        ASSERT_NE(manager->kept_, nullptr);
        // Long after the caller gave up, twice, from a thread without a pool of its own.
        std::thread late([manager] {
            // A framework thread has a pool of its own around its work.
            @autoreleasepool {
                manager->kept_(nil);
                manager->kept_([NSError errorWithDomain:@"Test" code:1 userInfo:nil]);
            }
        });
        late.join();
        EXPECT_EQ(result, (CallResult{false, L10n::t("sidecar.connect_timeout")}));
        Block_release(manager->kept_);
        [manager release];
    }
}

TEST_F(RealRuntime, ThirtyTwoBitLongsAreCalledWithTheirOwnWidth) {
    Class cls = [HalcyraThirtyTwoBitDevice class];
    class_addMethod(cls, sel_registerName("signedCount"), reinterpret_cast<IMP>(signedThirtyTwo),
                    "l@:");
    class_addMethod(cls, sel_registerName("unsignedCount"),
                    reinterpret_cast<IMP>(unsignedThirtyTwo), "L@:");
    @autoreleasepool {
        HalcyraThirtyTwoBitDevice* device = [[HalcyraThirtyTwoBitDevice alloc] init];
        const auto handle = handleOf(device);
        const auto signedCount =
            runtime.instanceMethodImplementation(runtime.classOf(handle), "signedCount");
        const auto unsignedCount =
            runtime.instanceMethodImplementation(runtime.classOf(handle), "unsignedCount");
        ASSERT_TRUE(signedCount && unsignedCount);
        const auto negative = signedCount(handle, {});
        ASSERT_TRUE(negative.is<ObjCValue::Number>());
        EXPECT_EQ(negative.as<ObjCValue::Number>()->objCType, "l");
        EXPECT_EQ(negative.as<ObjCValue::Number>()->longLongValue(), -5);
        const auto large = unsignedCount(handle, {});
        ASSERT_TRUE(large.is<ObjCValue::Number>());
        EXPECT_EQ(large.as<ObjCValue::Number>()->unsignedLongLongValue(), 0xfffffff0u);
        [device release];
    }
}

TEST_F(RealRuntime, AClassFoundByNameIsInitialisedBeforeItsMethodsAreUsed) {
    const auto cls = runtime.lookUpClass("HalcyraLazilyInitialized");
    ASSERT_TRUE(cls);
    const auto wasInitialized = runtime.classMethodImplementation(cls, "wasInitialized");
    ASSERT_TRUE(wasInitialized);
    const auto answer = wasInitialized(cls, {});
    ASSERT_TRUE(answer.is<ObjCValue::Number>());
    EXPECT_TRUE(answer.as<ObjCValue::Number>()->boolValue());
}

// A class whose initialisation raises is not used, and the process goes on. In a child process:
// GCC's runtime leaves its lock held after a raising +initialize, which would stall every case
// after this one in the same process.
TEST_F(RealRuntime, AClassWhoseInitialisationRaisesIsNotUsed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto name = freshClassName("HalcyraFailingInitialize");
            Class failing = objc_allocateClassPair([NSObject class], name.c_str(), 0);
            if (failing == Nil) {
                std::_Exit(2);
            }
            class_addMethod(object_getClass(failing), @selector(initialize),
                            reinterpret_cast<IMP>(failingInitialize), "v@:");
            objc_registerClassPair(failing);
            std::_Exit(runtime.lookUpClass(name) == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The framework raises inside a call: each guarded call comes back with its usual failure, and
// the exception goes no further.
TEST_F(RealRuntime, AFrameworkThatRaisesGivesTheGuardedFailureInstead) {
    const auto under = testsupport::makeObjCRuntimeUnderTest();
    auto& raising = under->runtime();
    const platform::ObjCImplementation raise =
        [](const platform::ObjCObjectRef&,
           const std::vector<platform::ObjCArgument>&) -> ObjCValue {
        [NSException raise:@"HalcyraTestException" format:@"the framework refused"];
        return {};
    };
    const auto managerClass = under->makeClass(freshClassName("HalcyraRaisingManager"));
    managerClass->addInstanceMethod("connectToDevice:completion:", raise);
    managerClass->addInstanceMethod("disconnectFromDevice:completion:", raise);
    managerClass->addInstanceMethod("devices", raise);
    ASSERT_TRUE(managerClass->registerClass());
    const auto deviceClass = under->makeClass(freshClassName("HalcyraRaisingDevice"));
    deviceClass->addClassMethod("allDevicesByForcingFetchFromRelay:", raise);
    deviceClass->addProperty("name", [] {
        [NSException raise:@"HalcyraTestException" format:@"no name"];
        return ObjCValue{};
    });
    deviceClass->addProperty("model", [] { return ObjCValue::Text{"Vision Pro"}; });
    ASSERT_TRUE(deviceClass->registerClass());
    const auto manager = managerClass->makeInstance();
    const auto device = deviceClass->makeInstance();

    // A limit long enough that only the raise explains an early answer.
    EXPECT_EQ(SidecarRuntimeSafety::invokeConnect(raising, manager, device, 30.0, realClock),
              (CallResult{false, L10n::t("sidecar.connect_missing")}));
    EXPECT_EQ(SidecarRuntimeSafety::invokeDisconnect(raising, manager, device, 30.0, realClock),
              (CallResult{false, L10n::t("sidecar.disconnect_missing")}));
    EXPECT_TRUE(SidecarRuntimeSafety::readManagerDevices(raising, manager, "devices").empty());
    EXPECT_TRUE(
        SidecarRuntimeSafety::invokeForceFetchAllDevices(raising, deviceClass->classObject())
            .empty());
    const auto snapshot = SidecarRuntimeSafety::snapshot(raising, device);
    EXPECT_EQ(snapshot.name, "");
    EXPECT_EQ(snapshot.model, "Vision Pro");
    // Called straight, the raise reads as an error value with the exception's reason.
    const auto devices = raising.instanceMethodImplementation(raising.classOf(manager), "devices");
    ASSERT_TRUE(devices);
    const auto value = devices(manager, {});
    ASSERT_TRUE(value.is<ObjCValue::Error>());
    EXPECT_EQ(value.as<ObjCValue::Error>()->localizedDescription, "the framework refused");
}

TEST_F(RealRuntime, ACallbackOfOursThatThrowsDoesNotUnwindIntoTheFramework) {
    int calls = 0;
    id block = platform::copiedBlockFromCallback([&](const ObjCValue&) {
        ++calls;
        throw std::runtime_error("callback failed");
    });
    // Called as the framework calls a completion, twice.
    ((void (^)(id))block)(nil);
    ((void (^)(id))block)(nil);
    EXPECT_EQ(calls, 2);
    Block_release(block);
}

class RealStandIn : public testsupport::StandInOnRuntime {};

TEST_P(RealStandIn, TheGuardSkipsAnAnswerGivenOnlyThroughForwarding) {
    world.addDevice(sim::SimSidecarDevice::visionPro("0f8fad5b-d9cb-469f-a165-70867728950e"));
    const auto pairs = SidecarRuntimeSafety::readManagerDevices(runtime(), manager, "devices");
    ASSERT_EQ(pairs.size(), 1u);
    @autoreleasepool {
        HalcyraForwardingManager* forwarding = [[HalcyraForwardingManager alloc] init];
        world.clearCalls();
        EXPECT_EQ(SidecarRuntimeSafety::invokeConnect(runtime(), ObjCObjectHandle::wrap(forwarding),
                                                      pairs[0].device, 1.0,
                                                      *dispatch::Clock::system()),
                  (CallResult{false, L10n::t("sidecar.connect_missing")}));
        EXPECT_TRUE(world.calls().empty());
        // It does answer YES, and a message send would be forwarded; there is just no method.
        // (GCC's runtime cannot forward this one at all: its encoding parser aborts on the
        // block argument, one more reason the guard never relies on forwarding.)
        EXPECT_TRUE(runtime().respondsToSelector(ObjCObjectHandle::wrap(forwarding),
                                                 "connectToDevice:completion:"));
        EXPECT_EQ(class_getInstanceMethod([HalcyraForwardingManager class],
                                          sel_registerName("connectToDevice:completion:")),
                  nullptr);
        EXPECT_NE([forwarding
                      forwardingTargetForSelector:sel_registerName("connectToDevice:completion:")],
                  nil);
        [forwarding release];
    }
}

TEST_P(RealStandIn, AFrameworkThatCannotBeLoadedGivesNoHandle) {
    test::TemporaryFolder root{"halcyra-objc-root"};
    const auto framework = root.path() / std::string(sidecarCorePath).substr(1);
    std::filesystem::create_directories(framework.parent_path());
    std::ofstream(framework) << "not a library";
    platform::MacDynamicLoader loader(root.path());
    EXPECT_EQ(loader.openLazy(sidecarCorePath), nullptr);
    EXPECT_EQ(platform::MacDynamicLoader(root.path() / "empty").openLazy(sidecarCorePath), nullptr);
    EXPECT_EQ(loader.openLazy("System/Library/PrivateFrameworks/SidecarCore.framework/SidecarCore"),
              nullptr);
    EXPECT_EQ(runtime().lookUpClass("SidecarDisplayManagerThatIsNot"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Runtimes, RealStandIn,
                         ::testing::Values(testsupport::RuntimeKind::objectiveC),
                         testsupport::RuntimeKindName{});

} // namespace
} // namespace halcyra
