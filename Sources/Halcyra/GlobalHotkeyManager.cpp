/*
 * Registers a Carbon hot key and turns its presses into onTrigger_ calls on the main queue.
 * registerHotKey() installs the event handler first and the hot key second, passing the handler a
 * heap-allocated context as user data. handleHotKeyEvent() checks a press against the signature
 * and ID, then queues a task carrying the context's registration number. That task fires only if
 * the number still equals activeRegistration_, which unregister() sets back to 0. Registration and
 * removal change the same members without a lock, which is why they stay on the main thread.
 */
#include "Halcyra/GlobalHotkeyManager.h"

#include "Dispatch/MainQueue.h"
#include "HalcyraCore/UnicodeText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace halcyra {

using namespace platform;

// Reaches the static handler as a raw pointer. The manager is held weakly, so neither the context
// nor a queued press keeps it alive.
struct GlobalHotkeyManager::HandlerContext {
    CarbonEvents* events = nullptr;
    dispatch::MainQueue* mainQueue = nullptr;
    std::weak_ptr<GlobalHotkeyManager> manager;
    std::uint64_t registration = 0;
};

std::shared_ptr<GlobalHotkeyManager> GlobalHotkeyManager::create(CarbonEvents& events,
                                                                 KeyboardLayouts& layouts,
                                                                 dispatch::MainQueue& mainQueue,
                                                                 std::function<void()> onTrigger,
                                                                 AppLogger& logger) {
    return std::make_shared<GlobalHotkeyManager>(Passkey{}, events, layouts, mainQueue,
                                                 std::move(onTrigger), logger);
}

GlobalHotkeyManager::GlobalHotkeyManager(Passkey, CarbonEvents& events, KeyboardLayouts& layouts,
                                         dispatch::MainQueue& mainQueue,
                                         std::function<void()> onTrigger, AppLogger& logger)
    : onTrigger_(std::move(onTrigger)), events_(events), layouts_(layouts), mainQueue_(mainQueue),
      logger_(logger) {}

GlobalHotkeyManager::~GlobalHotkeyManager() {
    if (dispatch::MainQueue::isMainThread()) {
        unregister();
        return;
    }
    // Carbon calls belong on the main thread: hand the handles over to it. The context goes
    // along, since the handler may still be called until it is removed there.
    EventHotKeyRef hotKey = std::exchange(hotKeyRef_, nullptr);
    EventHandlerRef handler = std::exchange(eventHandlerRef_, nullptr);
    std::shared_ptr<HandlerContext> context = std::move(handlerContext_);
    if (!hotKey && !handler) {
        return;
    }
    // Captures the port's address instead of `this`, which is gone by the time the task runs.
    mainQueue_.async([events = &events_, hotKey, handler, context] {
        if (hotKey) {
            events->unregisterEventHotKey(hotKey);
        }
        if (handler) {
            events->removeEventHandler(handler);
        }
    });
}

bool GlobalHotkeyManager::registerHotKey() {
    if (!dispatch::MainQueue::isMainThread()) {
        std::fputs("GlobalHotkeyManager::registerHotKey must be called on the main thread\n",
                   stderr);
        std::abort();
    }
    unregister();

    // The counter only goes up, so numbers are not reused: a press queued under registration 1 no
    // longer matches once a second registerHotKey() has made 2 the active one.
    const std::uint64_t registration = ++lastRegistration_;
    auto context = std::make_shared<HandlerContext>(
        HandlerContext{&events_, &mainQueue_, weak_from_this(), registration});
    const EventTargetRef target = events_.getApplicationEventTarget();
    const EventTypeSpec hotKeyPressed{kEventClassKeyboard, kEventHotKeyPressed};
    EventHandlerRef handler = nullptr;
    OSStatus status = events_.installEventHandler(target, &GlobalHotkeyManager::handleHotKeyEvent,
                                                  1, &hotKeyPressed, context.get(), &handler);
    if (status != noErr) {
        logger_.warn("Failed to install Carbon hotkey event handler: status=" +
                     std::to_string(status));
        return false;
    }
    // Stored before the hot key is tried, so that unregister() can take the handler out again if
    // that second step fails.
    eventHandlerRef_ = handler;
    handlerContext_ = std::move(context);
    activeRegistration_ = registration;

    const std::uint32_t keyCode = resolveVirtualKeyCode(layouts_, "v");
    EventHotKeyRef hotKey = nullptr;
    status = events_.registerEventHotKey(keyCode, modifiers, EventHotKeyID{signature, hotKeyID},
                                         target, 0, &hotKey);
    hotKeyRef_ = hotKey;
    if (status != noErr) {
        logger_.warn("Failed to register global hotkey Ctrl+Option+Cmd+V: status=" +
                     std::to_string(status));
        unregister();
        return false;
    }
    logger_.info("Registered global hotkey Ctrl+Option+Cmd+V (keyCode=" + std::to_string(keyCode) +
                 ")");
    return true;
}

// Each handle is cleared as it is passed on, so a repeated call finds null and skips it. The
// context goes only after the handler is removed, because Carbon holds a bare pointer to it until
// then.
void GlobalHotkeyManager::unregister() {
    if (hotKeyRef_) {
        events_.unregisterEventHotKey(std::exchange(hotKeyRef_, nullptr));
    }
    if (eventHandlerRef_) {
        events_.removeEventHandler(std::exchange(eventHandlerRef_, nullptr));
    }
    handlerContext_.reset();
    activeRegistration_ = 0;
}

OSStatus GlobalHotkeyManager::handleHotKeyEvent(EventHandlerCallRef, EventRef event,
                                                void* userData) {
    if (!userData || !event) {
        return eventNotHandledErr;
    }
    const auto* context = static_cast<const HandlerContext*>(userData);
    EventHotKeyID pressed{};
    const OSStatus status =
        context->events->getEventParameter(event, kEventParamDirectObject, typeEventHotKeyID,
                                           nullptr, sizeof pressed, nullptr, &pressed);
    if (status != noErr || pressed.signature != signature || pressed.id != hotKeyID) {
        return eventNotHandledErr; // someone else's hot key: let other handlers see it
    }
    // Never inside the event handler: on a later turn of the main loop, and only while the
    // manager is still there with the registration the press came through.
    context->mainQueue->async([manager = context->manager, registration = context->registration] {
        // The captures are copies, since the context may be freed before this task runs. A
        // successful lock also keeps the manager alive until onTrigger_ returns.
        auto self = manager.lock();
        if (self && self->activeRegistration_ == registration && self->onTrigger_) {
            self->onTrigger_();
        }
    });
    // Reports the press as handled although onTrigger_ has yet to run.
    return noErr;
}

std::uint32_t GlobalHotkeyManager::resolveVirtualKeyCode(KeyboardLayouts& layouts,
                                                         const std::string& characters) {
    const std::u16string wanted = lowercasedUtf16(utf16FromUtf8(characters));

    const TISInputSourceRef source = layouts.copyCurrentKeyboardLayoutInputSource();
    if (!source) {
        return fallbackKeyCode;
    }
    const UCKeyboardLayout* layout = layouts.unicodeKeyLayoutData(*source);
    if (!layout) {
        return fallbackKeyCode;
    }
    const std::uint32_t keyboardType = layouts.getKbdType();
    // Going upwards makes the lowest matching code win. With a US layout, "v" matches at key code
    // 9 and the loop stops there.
    for (std::uint16_t keyCode = 0; keyCode < 128; ++keyCode) {
        // Starts at zero for each key, so that a dead key tried earlier cannot combine with this
        // one.
        std::uint32_t deadKeyState = 0;
        UniChar output[4] = {};
        std::size_t length = 0;
        const OSStatus status =
            layouts.keyTranslate(layout, keyCode, kUCKeyActionDisplay, 0, keyboardType, 0,
                                 &deadKeyState, 4, &length, output);
        if (status != noErr || length == 0) {
            continue;
        }
        // The length is capped at the buffer's four units before the string is built. The whole
        // output has to match, so a key that types "v" plus another character is passed over.
        const std::u16string typed =
            lowercasedUtf16(std::u16string(output, std::min<std::size_t>(length, 4)));
        if (typed == wanted) {
            return keyCode;
        }
    }
    return fallbackKeyCode;
}

} // namespace halcyra
