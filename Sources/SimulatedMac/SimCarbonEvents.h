#pragma once

#include "Platform/CarbonEvents.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace halcyra::sim {

// The simulated Mac's event manager for hot keys. Handlers are kept per target and called
// newest first until one handles the event; presses reach them on the main thread.
class SimCarbonEvents final : public platform::CarbonEvents {
public:
    struct RegisteredHotKey {
        std::uint32_t keyCode = 0;
        std::uint32_t modifiers = 0;
        platform::EventHotKeyID hotKeyID;
        platform::EventTargetRef target = nullptr;
        std::uint32_t options = 0;
    };

    SimCarbonEvents();
    ~SimCarbonEvents() override;

    platform::EventTargetRef getApplicationEventTarget() override;
    platform::OSStatus installEventHandler(platform::EventTargetRef target,
                                           platform::EventHandlerProcPtr handler,
                                           std::size_t numTypes,
                                           const platform::EventTypeSpec* list, void* userData,
                                           platform::EventHandlerRef* outRef) override;
    platform::OSStatus removeEventHandler(platform::EventHandlerRef handlerRef) override;
    platform::OSStatus registerEventHotKey(std::uint32_t hotKeyCode, std::uint32_t hotKeyModifiers,
                                           platform::EventHotKeyID hotKeyID,
                                           platform::EventTargetRef target, std::uint32_t options,
                                           platform::EventHotKeyRef* outRef) override;
    platform::OSStatus unregisterEventHotKey(platform::EventHotKeyRef hotKey) override;
    platform::OSStatus getEventParameter(platform::EventRef event, platform::OSType name,
                                         platform::OSType desiredType,
                                         platform::OSType* outActualType, std::size_t bufferSize,
                                         std::size_t* outActualSize, void* outData) override;

    // --- control surface for tests ---

    // Another application holds this combination: registering it fails with
    // eventHotKeyExistsErr.
    void occupyByOtherApplication(std::uint32_t keyCode, std::uint32_t modifiers);
    // The next installEventHandler calls fail with `status` (noErr makes them succeed again).
    void setInstallEventHandlerStatus(platform::OSStatus status);

    // The user presses the combination. When one of this application's hot keys has it, a
    // hot-key-pressed event carrying that hot key's identifier is delivered on the main thread
    // (through the main queue) and true is returned. Callable from any thread.
    bool pressHotKey(std::uint32_t keyCode, std::uint32_t modifiers);
    // Sends a keyboard/hot-key-pressed event to the handlers of the application target at once,
    // on the calling thread, and returns the status of the handler chain (eventNotHandledErr
    // when nobody handled it). Without an identifier the event lacks its direct object.
    platform::OSStatus sendHotKeyPressedEvent(std::optional<platform::EventHotKeyID> hotKeyID);

    std::size_t installedHandlerCount() const;
    std::vector<RegisteredHotKey> registeredHotKeys() const;
    // Every successful install, remove, register and unregister, in order, by name
    // ("installEventHandler", "removeEventHandler", "registerEventHotKey",
    // "unregisterEventHotKey").
    std::vector<std::string> calls() const;

private:
    struct Handler {
        platform::EventTargetRef target = nullptr;
        platform::EventHandlerProcPtr proc = nullptr;
        std::vector<platform::EventTypeSpec> types;
        void* userData = nullptr;
    };

    platform::OSStatus dispatchEvent(platform::EventTargetRef target,
                                     std::optional<platform::EventHotKeyID> hotKeyID);

    mutable std::mutex mutex_;
    std::uint64_t nextHandle_ = 0;
    std::map<std::uint64_t, Handler> handlers_;
    std::map<std::uint64_t, RegisteredHotKey> hotKeys_;
    std::set<std::pair<std::uint32_t, std::uint32_t>> otherApplications_;
    platform::OSStatus installStatus_ = platform::noErr;
    std::vector<std::string> calls_;
    // Queued presses check this to find out whether the event manager still exists.
    std::shared_ptr<SimCarbonEvents*> self_;
};

} // namespace halcyra::sim
