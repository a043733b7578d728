#include "SimulatedMac/SimCarbonEvents.h"

#include "Dispatch/MainQueue.h"

#include <algorithm>
#include <cstring>

namespace halcyra::sim {

using namespace platform;

namespace {

// The one application target; its address is all that matters.
int applicationTarget;

// Handles are numbers in pointer clothing: never dereferenced, never reused.
template <typename Ref> Ref toRef(std::uint64_t handle) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle, never a pointer to anything.
    return reinterpret_cast<Ref>(static_cast<std::uintptr_t>(handle));
}
template <typename Ref> std::uint64_t fromRef(Ref ref) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(ref));
}

// What an EventRef really points to here. dispatchEvent() keeps it on its stack, so a handler may
// use the reference only until it returns.
struct SimEvent {
    OSType eventClass = kEventClassKeyboard;
    std::uint32_t eventKind = kEventHotKeyPressed;
    std::optional<EventHotKeyID> hotKeyID;
};

} // namespace

SimCarbonEvents::SimCarbonEvents() : self_(std::make_shared<SimCarbonEvents*>(this)) {}

SimCarbonEvents::~SimCarbonEvents() = default;

EventTargetRef SimCarbonEvents::getApplicationEventTarget() {
    return reinterpret_cast<EventTargetRef>(&applicationTarget);
}

OSStatus SimCarbonEvents::installEventHandler(EventTargetRef target, EventHandlerProcPtr handler,
                                              std::size_t numTypes, const EventTypeSpec* list,
                                              void* userData, EventHandlerRef* outRef) {
    std::lock_guard lock(mutex_);
    // Bad arguments are reported before a simulated failure status. A null list is accepted with
    // numTypes 0, but such a handler matches no event, because the type search in dispatchEvent()
    // runs over an empty list.
    if (!target || !handler || (numTypes > 0 && !list)) {
        return paramErr;
    }
    if (installStatus_ != noErr) {
        return installStatus_;
    }
    // Handlers and hot keys draw from one counter that is raised before use, so no handle is null:
    // a handler installed first gets 1, a hot key registered next gets 2. Rising numbers also make
    // the map's order the order of installation, which dispatchEvent() relies on.
    const std::uint64_t handle = ++nextHandle_;
    handlers_.emplace(handle,
                      Handler{target, handler, std::vector(list, list + numTypes), userData});
    calls_.emplace_back("installEventHandler");
    if (outRef) {
        *outRef = toRef<EventHandlerRef>(handle);
    }
    return noErr;
}

OSStatus SimCarbonEvents::removeEventHandler(EventHandlerRef handlerRef) {
    std::lock_guard lock(mutex_);
    // An unknown or already removed handle erases nothing; it yields paramErr and leaves no entry
    // in the call log.
    if (handlers_.erase(fromRef(handlerRef)) == 0) {
        return paramErr;
    }
    calls_.emplace_back("removeEventHandler");
    return noErr;
}

OSStatus SimCarbonEvents::registerEventHotKey(std::uint32_t hotKeyCode,
                                              std::uint32_t hotKeyModifiers, EventHotKeyID hotKeyID,
                                              EventTargetRef target, std::uint32_t options,
                                              EventHotKeyRef* outRef) {
    std::lock_guard lock(mutex_);
    if (!target || !outRef) {
        return paramErr;
    }
    if (otherApplications_.count({hotKeyCode, hotKeyModifiers}) != 0) {
        return eventHotKeyExistsErr;
    }
    // A combination can be registered once, whatever its identifier, target or options.
    // pressHotKey() depends on this to find at most one match.
    for (const auto& [handle, hotKey] : hotKeys_) {
        if (hotKey.keyCode == hotKeyCode && hotKey.modifiers == hotKeyModifiers) {
            return eventHotKeyExistsErr;
        }
    }
    const std::uint64_t handle = ++nextHandle_;
    hotKeys_.emplace(handle,
                     RegisteredHotKey{hotKeyCode, hotKeyModifiers, hotKeyID, target, options});
    calls_.emplace_back("registerEventHotKey");
    *outRef = toRef<EventHotKeyRef>(handle);
    return noErr;
}

OSStatus SimCarbonEvents::unregisterEventHotKey(EventHotKeyRef hotKey) {
    std::lock_guard lock(mutex_);
    if (hotKeys_.erase(fromRef(hotKey)) == 0) {
        return eventHotKeyInvalidErr;
    }
    calls_.emplace_back("unregisterEventHotKey");
    return noErr;
}

OSStatus SimCarbonEvents::getEventParameter(EventRef event, OSType name, OSType desiredType,
                                            OSType* outActualType, std::size_t bufferSize,
                                            std::size_t* outActualSize, void* outData) {
    if (!event) {
        return paramErr;
    }
    const auto& simEvent = *reinterpret_cast<const SimEvent*>(event);
    // An event sent without an identifier ends here, before the requested type and the buffer are
    // looked at.
    if (name != kEventParamDirectObject || !simEvent.hotKeyID) {
        return eventParameterNotFoundErr;
    }
    if (desiredType != typeEventHotKeyID || bufferSize < sizeof(EventHotKeyID) || !outData) {
        return paramErr;
    }
    std::memcpy(outData, &*simEvent.hotKeyID, sizeof(EventHotKeyID));
    if (outActualType) {
        *outActualType = typeEventHotKeyID;
    }
    if (outActualSize) {
        *outActualSize = sizeof(EventHotKeyID);
    }
    return noErr;
}

// Affects later registrations only: a hot key already registered here with this combination stays
// registered and can still be pressed.
void SimCarbonEvents::occupyByOtherApplication(std::uint32_t keyCode, std::uint32_t modifiers) {
    std::lock_guard lock(mutex_);
    otherApplications_.insert({keyCode, modifiers});
}

void SimCarbonEvents::setInstallEventHandlerStatus(OSStatus status) {
    std::lock_guard lock(mutex_);
    installStatus_ = status;
}

bool SimCarbonEvents::pressHotKey(std::uint32_t keyCode, std::uint32_t modifiers) {
    // A copy taken under the lock, so the queued event keeps its target and identifier even if the
    // hot key is unregistered before the main queue gets to it.
    std::optional<RegisteredHotKey> pressed;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [handle, hotKey] : hotKeys_) {
            if (hotKey.keyCode == keyCode && hotKey.modifiers == modifiers) {
                pressed = hotKey;
            }
        }
    }
    if (!pressed) {
        return false;
    }
    // The queued block may outlive this object. Destroying the object drops self_, the lock() then
    // fails and the press is discarded.
    std::weak_ptr<SimCarbonEvents*> weakSelf = self_;
    dispatch::MainQueue::shared().async([weakSelf, hotKey = *pressed] {
        if (auto self = weakSelf.lock()) {
            (*self)->dispatchEvent(hotKey.target, hotKey.hotKeyID);
        }
    });
    return true;
}

OSStatus SimCarbonEvents::sendHotKeyPressedEvent(std::optional<EventHotKeyID> hotKeyID) {
    return dispatchEvent(getApplicationEventTarget(), hotKeyID);
}

OSStatus SimCarbonEvents::dispatchEvent(EventTargetRef target,
                                        std::optional<EventHotKeyID> hotKeyID) {
    SimEvent event;
    event.hotKeyID = hotKeyID;
    // A snapshot of the handles, newest first: with handlers 1 and 3 installed it holds 3, 1. A
    // handler installed during the walk is not in it and first sees the next event.
    std::vector<std::uint64_t> order;
    {
        std::lock_guard lock(mutex_);
        for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) {
            order.push_back(it->first);
        }
    }
    // Handlers run without the lock, so they may install or remove handlers themselves; one
    // removed by an earlier handler is skipped.
    for (std::uint64_t handle : order) {
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            auto found = handlers_.find(handle);
            if (found == handlers_.end()) {
                continue;
            }
            // Copied out so that the call below does not depend on the map entry, which the
            // handler may erase by removing itself.
            handler = found->second;
        }
        bool listens = handler.target == target;
        listens =
            listens &&
            std::any_of(handler.types.begin(), handler.types.end(), [&](const EventTypeSpec& type) {
                return type.eventClass == event.eventClass && type.eventKind == event.eventKind;
            });
        if (!listens) {
            continue;
        }
        const OSStatus status =
            handler.proc(nullptr, reinterpret_cast<EventRef>(&event), handler.userData);
        // Only eventNotHandledErr passes the event on to the next older handler. Any other status,
        // an error as well as noErr, ends the walk and becomes the result.
        if (status != eventNotHandledErr) {
            return status;
        }
    }
    return eventNotHandledErr;
}

std::size_t SimCarbonEvents::installedHandlerCount() const {
    std::lock_guard lock(mutex_);
    return handlers_.size();
}

std::vector<SimCarbonEvents::RegisteredHotKey> SimCarbonEvents::registeredHotKeys() const {
    std::lock_guard lock(mutex_);
    std::vector<RegisteredHotKey> result;
    for (const auto& [handle, hotKey] : hotKeys_) {
        result.push_back(hotKey);
    }
    return result;
}

std::vector<std::string> SimCarbonEvents::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

} // namespace halcyra::sim
