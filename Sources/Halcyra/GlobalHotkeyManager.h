#pragma once

#include "HalcyraCore/AppLogger.h"
#include "Platform/CarbonEvents.h"
#include "Platform/KeyboardLayouts.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace halcyra::dispatch {
class MainQueue;
}

namespace halcyra {

// The system-wide shortcut Control+Option+Command+V. The letter follows the current keyboard
// layout. Made by create() only, so it lives in a shared_ptr (presses reach it through a weak
// reference); the ports and the logger must outlive it and any teardown it leaves on the main
// queue. A press triggers on a later turn of the main loop, and only if the registration it came
// through is still the current one: a press queued before unregister() (or a new
// registerHotKey()) never triggers.
class GlobalHotkeyManager final : public std::enable_shared_from_this<GlobalHotkeyManager> {
    // Only create() can name it, so the manager always lives in a shared_ptr.
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    static constexpr std::uint32_t modifiers =
        platform::cmdKey | platform::optionKey | platform::controlKey;
    static constexpr platform::OSType signature = platform::fourCharCode("HLCY");
    static constexpr std::uint32_t hotKeyID = 1;
    static constexpr std::uint32_t fallbackKeyCode = 9; // the V key of an ANSI keyboard

    static std::shared_ptr<GlobalHotkeyManager>
    create(platform::CarbonEvents& events, platform::KeyboardLayouts& layouts,
           dispatch::MainQueue& mainQueue, std::function<void()> onTrigger, AppLogger& logger);
    GlobalHotkeyManager(Passkey, platform::CarbonEvents& events, platform::KeyboardLayouts& layouts,
                        dispatch::MainQueue& mainQueue, std::function<void()> onTrigger,
                        AppLogger& logger);
    ~GlobalHotkeyManager();
    GlobalHotkeyManager(const GlobalHotkeyManager&) = delete;
    GlobalHotkeyManager& operator=(const GlobalHotkeyManager&) = delete;

    // Main thread only (checked: a call from elsewhere stops the program). Undoes an earlier
    // registration first; true when both the handler and the hot key are in place. Named
    // registerHotKey because `register` is reserved in C++.
    bool registerHotKey();
    // Main thread only; repeatable.
    void unregister();

    // The lowest virtual key code that types `characters` on the current layout, compared
    // case-insensitively; 9 when none does.
    static std::uint32_t resolveVirtualKeyCode(platform::KeyboardLayouts& layouts,
                                               const std::string& characters);

private:
    struct HandlerContext;

    static platform::OSStatus handleHotKeyEvent(platform::EventHandlerCallRef nextHandler,
                                                platform::EventRef event, void* userData);

    platform::EventHotKeyRef hotKeyRef_ = nullptr;
    platform::EventHandlerRef eventHandlerRef_ = nullptr;
    std::function<void()> onTrigger_;

    platform::CarbonEvents& events_;
    platform::KeyboardLayouts& layouts_;
    dispatch::MainQueue& mainQueue_;
    AppLogger& logger_;
    // Numbers each registration; 0 while none is in place. Queued presses carry the number
    // they came through.
    std::uint64_t activeRegistration_ = 0;
    std::uint64_t lastRegistration_ = 0;
    // The handler's user data; it lives until the handler is removed, which after a teardown
    // off the main thread happens later than the manager's end.
    std::shared_ptr<HandlerContext> handlerContext_;
};

} // namespace halcyra
