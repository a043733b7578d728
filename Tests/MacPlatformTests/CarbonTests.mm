#include "Dispatch/MainQueue.h"
#include "Dispatch/RunLoop.h"
#include "MacPlatform/MacCarbonEvents.h"
#include "MacPlatform/MacKeyboardLayouts.h"
#include "MacPlatformTests/Support/FoundationForTests.h"
#include "SimulatedMac/SimulatedWorld.h"

#import <Foundation/Foundation.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace halcyra::platform {
namespace {

constexpr std::uint32_t kShortcut = cmdKey | optionKey | controlKey;
constexpr OSType kSignature = fourCharCode("HLCY");
const EventTypeSpec kHotKeyPressed{kEventClassKeyboard, kEventHotKeyPressed};

// One installed handler of a test: claims the presses of its own hot key and notes every call.
struct Listener {
    Listener(std::string name, std::uint32_t ownID, CarbonEvents* events,
             std::vector<std::string>* calls)
        : name(std::move(name)), ownID(ownID), events(events), calls(calls) {}

    std::string name;
    std::uint32_t ownID = 0;
    CarbonEvents* events = nullptr;
    std::vector<std::string>* calls = nullptr;
    std::function<void(Listener&, EventRef)> duringCall; // before the event is looked at
    EventHandlerRef ref = nullptr;
    bool calledOnMainThread = true;
};

OSStatus listen(EventHandlerCallRef, EventRef event, void* userData) {
    auto& listener = *static_cast<Listener*>(userData);
    listener.calledOnMainThread =
        listener.calledOnMainThread && dispatch::MainQueue::isMainThread();
    if (listener.duringCall) {
        listener.duringCall(listener, event);
    }
    EventHotKeyID pressed{};
    const OSStatus status =
        listener.events->getEventParameter(event, kEventParamDirectObject, typeEventHotKeyID,
                                           nullptr, sizeof pressed, nullptr, &pressed);
    const bool own =
        status == noErr && pressed.signature == kSignature && pressed.id == listener.ownID;
    listener.calls->push_back(listener.name + (own ? " took " : " passed ") +
                              std::to_string(status == noErr ? pressed.id : 0));
    return own ? noErr : eventNotHandledErr;
}

class CarbonEventsOnTheEventManager : public ::testing::Test {
protected:
    void SetUp() override { testsupport::prepareFoundationForTests(); }
    void TearDown() override { dispatch::RunLoop::main().discardAll(); }

    Listener& install(const std::string& name, std::uint32_t ownID) {
        listeners.push_back(std::make_unique<Listener>(name, ownID, &events, &calls));
        Listener& listener = *listeners.back();
        EXPECT_EQ(events.installEventHandler(events.getApplicationEventTarget(), &listen, 1,
                                             &kHotKeyPressed, &listener, &listener.ref),
                  noErr);
        return listener;
    }

    EventHotKeyRef registerHotKey(std::uint32_t keyCode, std::uint32_t id) {
        EventHotKeyRef hotKey = nullptr;
        EXPECT_EQ(events.registerEventHotKey(keyCode, kShortcut, {kSignature, id},
                                             events.getApplicationEventTarget(), 0, &hotKey),
                  noErr);
        return hotKey;
    }

    sim::SimCarbonEvents& world = sim::SimulatedWorld::current().carbonEvents();
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<Listener>> listeners;
    // Last, so it goes first: removing what is still installed while the listeners exist.
    MacCarbonEvents events;
};

TEST_F(CarbonEventsOnTheEventManager, APressReachesTheHandlerOfItsHotKeyWithThatHandlersData) {
    Listener& first = install("first", 1);
    Listener& second = install("second", 2);
    registerHotKey(9, 1);
    registerHotKey(47, 2);

    // What the control surface reads: both keys on the application target, as registered.
    const auto registered = world.registeredHotKeys();
    ASSERT_EQ(registered.size(), 2u);
    for (const auto& hotKey : registered) {
        EXPECT_EQ(hotKey.target, world.getApplicationEventTarget());
        EXPECT_EQ(hotKey.modifiers, kShortcut);
        EXPECT_EQ(hotKey.hotKeyID.signature, kSignature);
        EXPECT_EQ(hotKey.options, 0u);
    }

    struct Case {
        std::uint32_t keyCode;
        std::vector<std::string> calls;
    };
    // The newest handler hears first and passes what is not its own on.
    const std::vector<Case> cases = {
        {9, {"second passed 1", "first took 1"}},
        {47, {"second took 2"}},
    };
    for (const Case& press : cases) {
        SCOPED_TRACE(press.keyCode);
        calls.clear();
        ASSERT_TRUE(world.pressHotKey(press.keyCode, kShortcut));
        EXPECT_TRUE(calls.empty()) << "delivered inside the press, not from the main loop";
        dispatch::RunLoop::main().runUntilIdle();
        EXPECT_EQ(calls, press.calls);
    }
    EXPECT_TRUE(first.calledOnMainThread);
    EXPECT_TRUE(second.calledOnMainThread);
}

TEST_F(CarbonEventsOnTheEventManager, RefusalsComeBackAsTheEventManagersStatus) {
    world.occupyByOtherApplication(9, kShortcut);
    registerHotKey(11, 1);
    struct Case {
        const char* name;
        std::uint32_t keyCode;
        bool withTarget;
        OSStatus status;
    };
    const std::vector<Case> cases = {
        {"taken by another application", 9, true, eventHotKeyExistsErr},
        {"taken by this application", 11, true, eventHotKeyExistsErr},
        {"no target", 12, false, paramErr},
    };
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.name);
        auto* const untouched = reinterpret_cast<EventHotKeyRef>(0x1);
        EventHotKeyRef hotKey = untouched;
        EXPECT_EQ(events.registerEventHotKey(refused.keyCode, kShortcut, {kSignature, 2},
                                             refused.withTarget ? events.getApplicationEventTarget()
                                                                : nullptr,
                                             0, &hotKey),
                  refused.status);
        EXPECT_EQ(hotKey, untouched);
    }
    EXPECT_EQ(world.registeredHotKeys().size(), 1u);

    // A hot key goes once; after that the event manager no longer knows it.
    const EventHotKeyRef hotKey = registerHotKey(13, 3);
    EXPECT_EQ(events.unregisterEventHotKey(hotKey), noErr);
    EXPECT_EQ(events.unregisterEventHotKey(hotKey), eventHotKeyInvalidErr);
    EXPECT_FALSE(world.pressHotKey(13, kShortcut));

    // A handler the event manager refuses leaves nothing installed behind.
    world.setInstallEventHandlerStatus(-108);
    Listener listener{"refused", 1, &events, &calls};
    EventHandlerRef ref = nullptr;
    EXPECT_EQ(events.installEventHandler(events.getApplicationEventTarget(), &listen, 1,
                                         &kHotKeyPressed, &listener, &ref),
              -108);
    EXPECT_EQ(ref, nullptr);
    EXPECT_EQ(world.installedHandlerCount(), 0u);
    EXPECT_EQ(events.installEventHandler(events.getApplicationEventTarget(), nullptr, 1,
                                         &kHotKeyPressed, &listener, &ref),
              paramErr);
}

TEST_F(CarbonEventsOnTheEventManager, ARemovedHandlerHearsNothingMoreAndIsNotRemovedTwice) {
    Listener& listener = install("listener", 1);
    registerHotKey(9, 1);
    EXPECT_EQ(events.removeEventHandler(listener.ref), noErr);
    EXPECT_EQ(world.installedHandlerCount(), 0u);
    EXPECT_EQ(world.sendHotKeyPressedEvent(EventHotKeyID{kSignature, 1}), eventNotHandledErr);
    EXPECT_EQ(events.removeEventHandler(listener.ref), paramErr);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(world.calls(), (std::vector<std::string>{"installEventHandler", "registerEventHotKey",
                                                       "removeEventHandler"}));
}

TEST_F(CarbonEventsOnTheEventManager, AHandlerMayRemoveItselfWhileItRuns) {
    Listener& earlier = install("earlier", 1);
    Listener& self = install("self", 2);
    self.duringCall = [](Listener& running, EventRef) {
        EXPECT_EQ(running.events->removeEventHandler(running.ref), noErr);
    };
    EXPECT_EQ(world.sendHotKeyPressedEvent(EventHotKeyID{kSignature, 1}), noErr);
    EXPECT_EQ(calls, (std::vector<std::string>{"self passed 1", "earlier took 1"}));
    EXPECT_EQ(world.installedHandlerCount(), 1u);
    EXPECT_EQ(events.removeEventHandler(earlier.ref), noErr);
}

TEST(CarbonEventsLifetime, APortThatGoesRemovesItsHandlersFromTheEventManager) {
    testsupport::prepareFoundationForTests();
    sim::SimCarbonEvents& world = sim::SimulatedWorld::current().carbonEvents();
    std::vector<std::string> calls;
    {
        MacCarbonEvents events;
        Listener listener{"listener", 1, &events, &calls};
        ASSERT_EQ(events.installEventHandler(events.getApplicationEventTarget(), &listen, 1,
                                             &kHotKeyPressed, &listener, &listener.ref),
                  noErr);
        EXPECT_EQ(world.installedHandlerCount(), 1u);
    }
    EXPECT_EQ(world.installedHandlerCount(), 0u);
    // Would reach the freed trampoline had it stayed installed.
    EXPECT_EQ(world.sendHotKeyPressedEvent(EventHotKeyID{kSignature, 1}), eventNotHandledErr);
    EXPECT_TRUE(calls.empty());
}

TEST_F(CarbonEventsOnTheEventManager, AHandlerThatThrowsOrRaisesPassesTheEventOn) {
    const std::vector<std::pair<const char*, std::function<void(Listener&, EventRef)>>> failures = {
        {"C++ exception", [](Listener&, EventRef) { throw std::runtime_error("handler failed"); }},
        {"Objective-C exception",
         [](Listener&, EventRef) {
             [NSException raise:@"HalcyraTestException" format:@"handler failed"];
         }},
    };
    Listener& taking = install("taking", 1);
    for (const auto& [name, fail] : failures) {
        SCOPED_TRACE(name);
        calls.clear();
        Listener& failing = install("failing", 1);
        failing.duringCall = fail;
        // Called from the event manager: nothing may unwind into it. Its dispatch runs in the
        // event loop's pool, where the raised exception is autoreleased.
        @autoreleasepool {
            EXPECT_EQ(world.sendHotKeyPressedEvent(EventHotKeyID{kSignature, 1}), noErr);
        }
        EXPECT_EQ(calls, (std::vector<std::string>{"taking took 1"}));
        EXPECT_EQ(events.removeEventHandler(failing.ref), noErr);
    }
    EXPECT_EQ(events.removeEventHandler(taking.ref), noErr);
}

TEST_F(CarbonEventsOnTheEventManager, ParameterReadsThatDoNotFitFailAndLeaveTheBufferAlone) {
    struct Read {
        const char* name;
        OSType parameter;
        OSType type;
        std::size_t size;
        OSStatus status;
    };
    const std::vector<Read> reads = {
        {"the hot key's identifier", kEventParamDirectObject, typeEventHotKeyID, 8, noErr},
        {"as another type", kEventParamDirectObject, fourCharCode("long"), 8, paramErr},
        {"into a smaller buffer", kEventParamDirectObject, typeEventHotKeyID, 4, paramErr},
        {"another parameter", fourCharCode("kcod"), typeEventHotKeyID, 8,
         eventParameterNotFoundErr},
    };
    constexpr unsigned char kUnwritten = 0xEE;
    Listener& reader = install("reader", 1);
    // The event exists only while its handlers run.
    reader.duringCall = [&](Listener& running, EventRef event) {
        for (const Read& read : reads) {
            SCOPED_TRACE(read.name);
            std::array<unsigned char, 12> buffer{};
            buffer.fill(kUnwritten);
            OSType actualType = 0xEEEEEEEE;
            std::size_t actualSize = 0xEEEE;
            EXPECT_EQ(running.events->getEventParameter(event, read.parameter, read.type,
                                                        &actualType, read.size, &actualSize,
                                                        buffer.data()),
                      read.status);
            if (read.status == noErr) {
                EventHotKeyID identifier{};
                std::memcpy(&identifier, buffer.data(), sizeof identifier);
                EXPECT_EQ(identifier.signature, kSignature);
                EXPECT_EQ(identifier.id, 1u);
                EXPECT_EQ(actualType, typeEventHotKeyID);
                EXPECT_EQ(actualSize, sizeof(EventHotKeyID));
                EXPECT_EQ(buffer[8], kUnwritten);
            } else {
                EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(),
                                        [](unsigned char byte) { return byte == kUnwritten; }));
                EXPECT_EQ(actualType, 0xEEEEEEEEu);
                EXPECT_EQ(actualSize, 0xEEEEu);
            }
        }
    };
    EXPECT_EQ(world.sendHotKeyPressedEvent(EventHotKeyID{kSignature, 1}), noErr);
    EXPECT_EQ(calls, (std::vector<std::string>{"reader took 1"}));

    // An event without its direct object has no identifier to read.
    reader.duringCall = nullptr;
    calls.clear();
    EXPECT_EQ(world.sendHotKeyPressedEvent(std::nullopt), eventNotHandledErr);
    EXPECT_EQ(calls, (std::vector<std::string>{"reader passed 0"}));
}

using Layout = sim::SimKeyboardLayouts::Layout;

class KeyboardLayoutsOnTheTextInputSources : public ::testing::Test {
protected:
    void SetUp() override { testsupport::prepareFoundationForTests(); }

    struct Typed {
        OSStatus status = noErr;
        std::u16string text;
        std::uint32_t deadKeyState = 0;
    };
    // One key as the hot key's lookup asks for it, through the port only.
    Typed type(const UCKeyboardLayout* layout, std::uint16_t keyCode, std::size_t room = 4,
               std::uint32_t deadKeyState = 0) {
        std::vector<UniChar> output(room, u'#');
        std::size_t length = 0;
        Typed typed;
        typed.status =
            layouts.keyTranslate(layout, keyCode, kUCKeyActionDisplay, 0, layouts.getKbdType(), 0,
                                 &deadKeyState, room, &length, output.data());
        typed.text.assign(output.begin(),
                          output.begin() + static_cast<std::ptrdiff_t>(std::min(length, room)));
        typed.deadKeyState = deadKeyState;
        return typed;
    }

    sim::SimKeyboardLayouts& world = sim::SimulatedWorld::current().keyboardLayouts();
    MacKeyboardLayouts layouts;
};

TEST_F(KeyboardLayoutsOnTheTextInputSources, KeysTranslateWithTheLayoutTheUserSelected) {
    struct Case {
        const char* name;
        Layout layout;
        std::uint16_t keyCode;
        std::u16string text;
    };
    const std::vector<Case> cases = {
        {"US, the V key", Layout::us, 9, u"v"},
        {"Dvorak, the V key", Layout::dvorak, 9, u"k"},
        {"Dvorak, the key that types v", Layout::dvorak, 47, u"v"},
        {"Cyrillic, the V key", Layout::russian, 9, u"\u043C"},
        {"a key that types nothing", Layout::us, 10, u""},
    };
    world.setKeyboardType(43);
    for (const Case& key : cases) {
        SCOPED_TRACE(key.name);
        world.selectLayout(key.layout);
        const TISInputSourceRef source = layouts.copyCurrentKeyboardLayoutInputSource();
        ASSERT_NE(source, nullptr);
        const UCKeyboardLayout* layout = layouts.unicodeKeyLayoutData(*source);
        ASSERT_NE(layout, nullptr);
        const Typed typed = type(layout, key.keyCode);
        EXPECT_EQ(typed.status, noErr);
        EXPECT_EQ(typed.text, key.text);
        // What the world saw of the call.
        ASSERT_FALSE(world.translations().empty());
        EXPECT_EQ(world.translations().back(),
                  (sim::SimKeyboardLayouts::Translation{key.keyCode, kUCKeyActionDisplay, 0, 43, 0,
                                                        0, 4}));
    }
}

TEST_F(KeyboardLayoutsOnTheTextInputSources, TheDeadKeyStateAndFailuresComeThroughUnchanged) {
    world.selectCustomLayout({{1, u""}, {2, u"e"}, {3, u"long"}});
    const TISInputSourceRef source = layouts.copyCurrentKeyboardLayoutInputSource();
    ASSERT_NE(source, nullptr);
    const UCKeyboardLayout* layout = layouts.unicodeKeyLayoutData(*source);

    const Typed dead = type(layout, 1);
    EXPECT_EQ(dead.status, noErr);
    EXPECT_EQ(dead.text, u"");
    EXPECT_NE(dead.deadKeyState, 0u);
    const Typed accented = type(layout, 2, 4, dead.deadKeyState);
    EXPECT_EQ(accented.text, u"\u00B4e");
    EXPECT_EQ(accented.deadKeyState, 0u);

    struct Case {
        const char* name;
        const UCKeyboardLayout* layout;
        std::uint16_t keyCode;
        std::size_t room;
        OSStatus injected;
        OSStatus status;
    };
    const std::vector<Case> cases = {
        {"output longer than the buffer", layout, 3, 2, noErr, kUCOutputBufferTooSmall},
        {"no layout", nullptr, 2, 4, noErr, paramErr},
        {"a translation the system refuses", layout, 2, 4, -25341, -25341},
    };
    for (const Case& failing : cases) {
        SCOPED_TRACE(failing.name);
        world.setTranslateStatus(failing.injected);
        const Typed typed = type(failing.layout, failing.keyCode, failing.room);
        EXPECT_EQ(typed.status, failing.status);
        EXPECT_EQ(typed.text, u"") << "nothing typed into the caller's buffer";
    }
}

TEST_F(KeyboardLayoutsOnTheTextInputSources, WithoutASourceOrItsLayoutDataThereIsNothingToRead) {
    world.selectNoInputSource();
    EXPECT_EQ(layouts.copyCurrentKeyboardLayoutInputSource(), nullptr);

    world.selectInputSourceWithoutLayoutData();
    const TISInputSourceRef source = layouts.copyCurrentKeyboardLayoutInputSource();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(layouts.unicodeKeyLayoutData(*source), nullptr);
}

// The user may switch layouts at any moment; the source held is the one read from, until the
// port's reference goes, and then the system's source goes with it.
TEST_F(KeyboardLayoutsOnTheTextInputSources, AHeldSourceKeepsItsLayoutUntilTheReferenceGoes) {
    world.selectLayout(Layout::us);
    std::weak_ptr<const TISInputSource> worldsSource = world.copyCurrentKeyboardLayoutInputSource();
    TISInputSourceRef source = layouts.copyCurrentKeyboardLayoutInputSource();
    ASSERT_NE(source, nullptr);
    const UCKeyboardLayout* layout = layouts.unicodeKeyLayoutData(*source);

    world.selectLayout(Layout::dvorak);
    EXPECT_FALSE(worldsSource.expired());
    EXPECT_EQ(type(layout, 9).text, u"v");
    EXPECT_EQ(layouts.unicodeKeyLayoutData(*source), layout);

    source.reset();
    EXPECT_TRUE(worldsSource.expired());
    const TISInputSourceRef current = layouts.copyCurrentKeyboardLayoutInputSource();
    EXPECT_EQ(type(layouts.unicodeKeyLayoutData(*current), 9).text, u"k");
}

} // namespace
} // namespace halcyra::platform
