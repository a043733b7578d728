/*
 * Checks the simulated hot key registry and the chain of event handlers behind it. A hot key is
 * claimed by key code and modifiers, while a pressed event goes through the installed handlers,
 * newest first, until one returns noErr. RecordingHandler writes each call to a log shared through
 * the fixture, so a case can compare both the order of the calls and what each handler could read
 * from the event.
 */
#include "SimulatedMac/SimCarbonEvents.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halcyra::sim {
namespace {

using namespace platform;

constexpr std::uint32_t kControlOptionCommand = cmdKey | optionKey | controlKey;

// A handler that records what it saw and answers with a fixed status.
struct RecordingHandler {
    // Name and answer are given by a case; the two pointers must be set before an event arrives,
    // which install() does.
    std::string name;
    OSStatus answer = noErr;
    SimCarbonEvents* events = nullptr;
    std::vector<std::string>* log = nullptr;

    // A plain function pointer carries no object, so the handler comes back through userData, the
    // same address that was passed at installation.
    static OSStatus handle(EventHandlerCallRef, EventRef event, void* userData) {
        auto& self = *static_cast<RecordingHandler*>(userData);
        EventHotKeyID id{};
        std::size_t size = 0;
        OSType type = 0;
        const OSStatus status = self.events->getEventParameter(
            event, kEventParamDirectObject, typeEventHotKeyID, &type, sizeof id, &size, &id);
        // Writes name:status:signature/id, or name:status:- when the event carries no hot key ID.
        self.log->push_back(
            self.name + ":" + std::to_string(status) + ":" +
            (status == noErr ? std::to_string(id.signature) + "/" + std::to_string(id.id) : "-"));
        // This status steers the chain: eventNotHandledErr passes the event on to the next older
        // handler.
        return self.answer;
    }
};

class SimCarbonEventsTest : public ::testing::Test {
protected:
    // Registers the address of the handler, so it must still exist whenever an event is sent.
    EventHandlerRef install(RecordingHandler& handler,
                            EventTypeSpec type = {kEventClassKeyboard, kEventHotKeyPressed}) {
        handler.events = &events_;
        handler.log = &log_;
        EventHandlerRef ref = nullptr;
        EXPECT_EQ(events_.installEventHandler(events_.getApplicationEventTarget(),
                                              &RecordingHandler::handle, 1, &type, &handler, &ref),
                  noErr);
        return ref;
    }
    // Every key gets the same ID, so a refusal can come only from the key code and modifiers.
    OSStatus registerKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyRef* ref) {
        return events_.registerEventHotKey(keyCode, modifiers, {fourCharCode("TEST"), 1},
                                           events_.getApplicationEventTarget(), 0, ref);
    }

    SimCarbonEvents events_;
    std::vector<std::string> log_;
};

TEST_F(SimCarbonEventsTest, ACombinationTakenElsewhereOrAlreadyHereCannotBeRegistered) {
    events_.occupyByOtherApplication(9, kControlOptionCommand);
    EventHotKeyRef first = nullptr;
    EventHotKeyRef second = nullptr;
    EXPECT_EQ(registerKey(9, kControlOptionCommand, &first), eventHotKeyExistsErr);
    // Key 9 is taken only together with all three modifiers; with cmdKey alone it is still free.
    EXPECT_EQ(registerKey(9, cmdKey, &first), noErr);
    EXPECT_EQ(registerKey(9, cmdKey, &second), eventHotKeyExistsErr);
    EXPECT_EQ(events_.registeredHotKeys().size(), 1u);

    EXPECT_EQ(events_.unregisterEventHotKey(first), noErr);
    // The reference is spent after the first call, and the combination is free again for the next
    // registration.
    EXPECT_EQ(events_.unregisterEventHotKey(first), eventHotKeyInvalidErr);
    EXPECT_EQ(registerKey(9, cmdKey, &second), noErr);
}

TEST_F(SimCarbonEventsTest, HandlersAreAskedNewestFirstUntilOneHandlesTheEvent) {
    RecordingHandler older{"older", noErr};
    RecordingHandler newer{"newer", eventNotHandledErr};
    RecordingHandler mouse{"mouse", noErr};
    install(older);
    EventHandlerRef newerRef = install(newer);
    // Installed last, so it would be asked first if the event type did not rule it out.
    install(mouse, {fourCharCode("mous"), 1});

    EXPECT_EQ(events_.sendHotKeyPressedEvent(EventHotKeyID{fourCharCode("HLCY"), 1}), noErr);
    const std::string hlcy = std::to_string(fourCharCode("HLCY"));
    EXPECT_EQ(log_, (std::vector<std::string>{"newer:0:" + hlcy + "/1", "older:0:" + hlcy + "/1"}));

    log_.clear();
    EXPECT_EQ(events_.removeEventHandler(newerRef), noErr);
    EXPECT_EQ(events_.removeEventHandler(newerRef), paramErr);
    older.answer = eventNotHandledErr;
    // Without an ID the handler is still called but finds no parameter. Nobody handles the event,
    // so the sender gets eventNotHandledErr.
    EXPECT_EQ(events_.sendHotKeyPressedEvent(std::nullopt), eventNotHandledErr);
    EXPECT_EQ(log_, (std::vector<std::string>{"older:" + std::to_string(eventParameterNotFoundErr) +
                                              ":-"}));
}

TEST_F(SimCarbonEventsTest, InstallingFailsWithTheStatusATestAsksFor) {
    events_.setInstallEventHandlerStatus(-108);
    // Filled in by hand because install() expects noErr.
    RecordingHandler handler{"handler", noErr, &events_, &log_};
    const EventTypeSpec type{kEventClassKeyboard, kEventHotKeyPressed};
    EventHandlerRef ref = nullptr;
    EXPECT_EQ(events_.installEventHandler(events_.getApplicationEventTarget(),
                                          &RecordingHandler::handle, 1, &type, &handler, &ref),
              -108);
    EXPECT_EQ(ref, nullptr);
    EXPECT_EQ(events_.installedHandlerCount(), 0u);
}

} // namespace
} // namespace halcyra::sim
