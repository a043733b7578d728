/*
 * Simulates, under one mutex, the Sidecar devices of a Mac: which are in range, known to the
 * framework, connected or recently connected. Each change edits this state under the lock, notes
 * what happened in a `Changes`, and passes that to `publish` once the lock is released, so
 * observers can call back in. Connect and disconnect requests meet in `run`, which picks a
 * scripted behaviour and then finishes the request at once, after a delay on the world's queue, or
 * when a test asks. `finish` checks a would-be success against the state of that moment, publishes
 * the change and only then reports to the completion.
 */
#include "SimulatedMac/SidecarWorld.h"

#include "Dispatch/Clock.h"
#include "Dispatch/SerialQueue.h"
#include "SimulatedMac/SimNotificationCenter.h"
#include "SimulatedMac/SimNotifyService.h"

#include <algorithm>
#include <iterator>
#include <unistd.h>
#include <utility>
#include <uuid/uuid.h>

namespace halcyra::sim {

using platform::ObjCValue;

namespace {

constexpr const char* worldQueueLabel = "com.quorvel.Halcyra.sim.sidecarWorld";

// `uuid_parse` returns 0 on success and fills the 16 bytes. UUIDs that differ only in letter case
// therefore become equal values, while a text kept as it is must match exactly in
// `sameIdentifier`.
ObjCValue uuidValue(const std::string& text) {
    ObjCValue::UUID uuid;
    if (uuid_parse(text.c_str(), uuid.bytes.data()) != 0) {
        // Not a UUID: keep the text, as a framework handing out string identifiers would.
        return ObjCValue::Text{text};
    }
    return uuid;
}

// Does nothing when the key is absent; `setConnectedLocked` relies on that for devices that were
// never in the recent list.
void eraseKey(std::vector<SidecarWorld::DeviceKey>& list, SidecarWorld::DeviceKey key) {
    list.erase(std::remove(list.begin(), list.end(), key), list.end());
}

bool contains(const std::vector<SidecarWorld::DeviceKey>& list, SidecarWorld::DeviceKey key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

// Whether two devices carry the same identifier, UUID or text; odd identifiers (nil, numbers)
// name no headset, so they never match.
bool sameIdentifier(const ObjCValue& a, const ObjCValue& b) {
    if (const auto* uuid = a.as<ObjCValue::UUID>()) {
        const auto* other = b.as<ObjCValue::UUID>();
        return other != nullptr && other->bytes == uuid->bytes;
    }
    if (const auto* text = a.as<ObjCValue::Text>()) {
        const auto* other = b.as<ObjCValue::Text>();
        return other != nullptr && other->value == text->value;
    }
    return false;
}

// Puts the name in the user's own part of the Darwin notification namespace: with uid 501,
// ".com.apple.x" becomes "user.uid.501.com.apple.x". The suffix has to bring its leading dot.
std::string darwinName(const char* suffix) {
    return "user.uid." + std::to_string(::getuid()) + suffix;
}

} // namespace

SimSidecarDevice SimSidecarDevice::make(const std::string& uuidText, const std::string& name,
                                        const std::string& model, bool isRealityDevice,
                                        bool offersAdditionalDisplay, std::uint64_t status) {
    // The values are matched to the fields by position and are all of type `ObjCValue`, so two in
    // the wrong order would still compile.
    return {uuidValue(uuidText),
            ObjCValue::Text{name},
            ObjCValue::Text{model},
            ObjCValue::Number::ofBool(isRealityDevice),
            ObjCValue::Number::ofBool(offersAdditionalDisplay),
            ObjCValue::Number::ofUnsignedLongLong(status)};
}

// The additional-display flag and the status come from the default arguments of `make`, here and
// for the iPad.
SimSidecarDevice SimSidecarDevice::visionPro(const std::string& uuidText, const std::string& name) {
    return make(uuidText, name, "RealityDevice14,1", true);
}

SimSidecarDevice SimSidecarDevice::iPad(const std::string& uuidText, const std::string& name) {
    return make(uuidText, name, "iPad13,8", false);
}

// `queue_` is built from `clock_`, so the class must declare `clock_` first. The two services are
// kept by reference and must outlive the world.
SidecarWorld::SidecarWorld(SimNotificationCenter& defaultCenter, SimNotifyService& notifyService)
    : defaultCenter_(defaultCenter), notifyService_(notifyService),
      clock_(dispatch::Clock::system()),
      queue_(std::make_shared<dispatch::SerialQueue>(worldQueueLabel, clock_)) {}

SidecarWorld::~SidecarWorld() = default;

std::string SidecarWorld::deviceGenerationName() {
    return darwinName(".com.apple.sidecar-relay.device-generation");
}

std::string SidecarWorld::connectionGenerationName() {
    return darwinName(".com.apple.sidecar-display-agent.connection-generation");
}

// Empties the world but keeps its observers and its key and ticket counters. Since no key is
// handed out twice, a key held from before the reset finds nothing afterwards instead of naming a
// new device. Requests still waiting are dropped without their completions being called.
void SidecarWorld::reset() {
    std::vector<Pending> dropped;
    std::map<std::uint64_t, Pending> droppedScheduled;
    Changes changes;
    {
        std::lock_guard lock(mutex_);
        // Observers still hear of the connections that end here (the screen list follows them),
        // without anything being posted.
        for (const DeviceKey device : connected_) {
            // Collected before `connected_` is cleared below, as the list is the only record of
            // whom to report.
            changes.connectedEvents.emplace_back(device, false);
        }
        devices_.clear();
        knownOrder_.clear();
        connected_.clear();
        recent_.clear();
        connectDefault_ = Succeed{};
        disconnectDefault_ = Succeed{};
        connectQueue_.clear();
        disconnectQueue_.clear();
        dropped.swap(pending_);
        droppedScheduled.swap(scheduled_);
        calls_.clear();
        // Makes every `addDeviceAfter` still waiting on the queue do nothing when it comes due,
        // since it compares the generation it was given with this one.
        ++generation_;
        announcesChanges_ = true;
    }
    // Completions are released outside the lock: they may hold the last reference to state
    // whose destruction calls back in.
    dropped.clear();
    droppedScheduled.clear();
    publish(changes);
}

// Delayed work belongs to the clock it was scheduled on, so a new clock brings a new queue and a
// full reset. Null goes back to the system clock.
void SidecarWorld::setClock(std::shared_ptr<dispatch::Clock> clock) {
    std::shared_ptr<dispatch::SerialQueue> old;
    {
        std::lock_guard lock(mutex_);
        clock_ = clock ? std::move(clock) : dispatch::Clock::system();
        old =
            std::exchange(queue_, std::make_shared<dispatch::SerialQueue>(worldQueueLabel, clock_));
    }
    reset();
    // `old` goes here, outside the lock; what it still held was dropped by the reset.
}

// The key is valid to hold at once, but names no device until the delay has passed: until then
// `device` returns nothing, `remembers` is false and a connect that succeeds by script reports an
// error.
SidecarWorld::DeviceKey SidecarWorld::addDeviceAfter(double seconds, SimSidecarDevice device,
                                                     Visibility visibility) {
    std::shared_ptr<dispatch::SerialQueue> queue;
    DeviceKey key = 0;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        key = ++lastKey_;
        generation = generation_;
        queue = queue_;
    }
    queue->asyncAfter(seconds, [this, key, generation, visibility, device = std::move(device)] {
        Changes changes;
        {
            std::lock_guard lock(mutex_);
            // The world was reset during the wait, so the device belongs to a state that is gone.
            if (generation != generation_) {
                return;
            }
            const bool known = visibility == Visibility::known;
            devices_.emplace(key, DeviceState{device, true, known, std::nullopt});
            if (known) {
                knownOrder_.push_back(key);
                changes.devices = true;
            }
        }
        publish(changes);
    });
    return key;
}

// An unknown device is in range but silent: nothing is announced until `fetchFromRelay` or a
// connection makes it known.
SidecarWorld::DeviceKey SidecarWorld::addDevice(SimSidecarDevice device, Visibility visibility) {
    Changes changes;
    DeviceKey key = 0;
    {
        std::lock_guard lock(mutex_);
        key = ++lastKey_;
        const bool known = visibility == Visibility::known;
        devices_.emplace(key, DeviceState{std::move(device), true, known, std::nullopt});
        if (known) {
            knownOrder_.push_back(key);
            changes.devices = true;
        }
    }
    publish(changes);
    return key;
}

// Takes a device out of range, ending its connection first. A device in the recent list stays in
// `devices_`, so its name and identifier can still be read; it is forgotten when the same headset
// connects again under a new key. A second removal changes nothing.
void SidecarWorld::removeDevice(DeviceKey device) {
    Changes changes;
    {
        std::lock_guard lock(mutex_);
        const auto found = devices_.find(device);
        if (found == devices_.end() || !found->second.inRange) {
            return;
        }
        setConnectedLocked(device, false, changes);
        found->second.inRange = false;
        if (found->second.known) {
            found->second.known = false;
            eraseKey(knownOrder_, device);
            changes.devices = true;
        }
        // Out of range for good and in no list: keeping it would make every headset that ever
        // came by cost memory (and list walks) for the rest of the run.
        if (!contains(recent_, device)) {
            forgetLocked(device, changes);
        }
    }
    publish(changes);
}

// Also works on a remembered device that has left range. That one is no longer known, so its new
// values are stored without an announcement.
void SidecarWorld::updateDevice(DeviceKey device, SimSidecarDevice values) {
    Changes changes;
    {
        std::lock_guard lock(mutex_);
        const auto found = devices_.find(device);
        if (found == devices_.end()) {
            return;
        }
        found->second.values = std::move(values);
        changes.devices = found->second.known;
    }
    publish(changes);
}

void SidecarWorld::setConnected(DeviceKey device, bool connected) {
    Changes changes;
    {
        std::lock_guard lock(mutex_);
        setConnectedLocked(device, connected, changes);
    }
    publish(changes);
}

// Call with `mutex_` held, and publish `changes` after releasing it. Returns false for a device
// that is not remembered, or for connecting one out of range. A device already in the wanted state
// gives true with nothing noted, so repeating a call announces nothing.
bool SidecarWorld::setConnectedLocked(DeviceKey device, bool connected, Changes& changes) {
    const auto found = devices_.find(device);
    if (found == devices_.end()) {
        return false;
    }
    if (contains(connected_, device) == connected) {
        return true;
    }
    if (connected) {
        if (!found->second.inRange) {
            return false;
        }
        connected_.push_back(device);
        // Removed by key because the identifier match below would miss a device whose identifier
        // is nil or a number, leaving it in the list twice.
        eraseKey(recent_, device);
        // The recent list names a headset once. One that comes back (as a device of its own)
        // replaces its earlier entry, and the earlier device is forgotten if it has left range:
        // otherwise every return of a headset that connects would cost memory for the rest of
        // the run.
        const ObjCValue& identifier = found->second.values.identifier;
        // With recent list [7, 3] and device 9 carrying the identifier of 3, the list becomes [9,
        // 7]; 3 is forgotten too if it is out of range. `forgetLocked` leaves `recent_` alone, so
        // it may run inside this loop, and erasing another device does not disturb `identifier`.
        std::erase_if(recent_, [&](DeviceKey other) {
            const auto earlier = devices_.find(other);
            if (earlier == devices_.end() ||
                !sameIdentifier(identifier, earlier->second.values.identifier)) {
                return false;
            }
            if (!earlier->second.inRange) {
                forgetLocked(other, changes);
            }
            return true;
        });
        recent_.insert(recent_.begin(), device);
        // A connected device is one the framework knows.
        if (!found->second.known) {
            found->second.known = true;
            knownOrder_.push_back(device);
            changes.devices = true;
        }
    } else {
        eraseKey(connected_, device);
    }
    changes.connection = true;
    changes.connectedEvents.emplace_back(device, connected);
    return true;
}

void SidecarWorld::setAnnouncesChanges(bool announces) {
    std::lock_guard lock(mutex_);
    announcesChanges_ = announces;
}

// Call without `mutex_`: it is taken here, and observers may call back into the world. Device news
// goes out before connection news, and the connected observers come last. They hear of connections
// even when announcements are turned off.
void SidecarWorld::publish(const Changes& changes) {
    bool announces = true;
    std::vector<std::shared_ptr<AnnouncementObserver>> announcementObservers;
    {
        std::lock_guard lock(mutex_);
        announces = announcesChanges_;
        announcementObservers = announcementObservers_;
    }
    const auto announce = [&](const char* name, const std::string& darwinName) {
        defaultCenter_.post(name);
        for (const auto& observer : announcementObservers) {
            (*observer)(name);
        }
        notifyService_.post(darwinName);
    };
    if (changes.devices && announces) {
        announce(devicesChangedNotification, deviceGenerationName());
    }
    if (changes.connection && announces) {
        announce(connectedDevicesChangedNotification, connectionGenerationName());
    }
    if (changes.connectedEvents.empty()) {
        return;
    }
    // Copying the shared pointers keeps an observer alive while it runs, even if it removes
    // itself. One removed during the round may still get the rest of this round's events.
    std::vector<std::shared_ptr<ConnectedObserver>> observers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, observer] : observers_) {
            observers.push_back(observer);
        }
    }
    for (const auto& [device, connected] : changes.connectedEvents) {
        for (const auto& observer : observers) {
            (*observer)(device, connected);
        }
    }
}

void SidecarWorld::setConnectBehaviour(Behaviour behaviour) {
    std::lock_guard lock(mutex_);
    connectDefault_ = std::move(behaviour);
}

// Queued behaviours are used up one per request, ahead of a device's own behaviour and the
// default.
void SidecarWorld::enqueueConnectBehaviour(Behaviour behaviour) {
    std::lock_guard lock(mutex_);
    connectQueue_.push_back(std::move(behaviour));
}

void SidecarWorld::setDisconnectBehaviour(Behaviour behaviour) {
    std::lock_guard lock(mutex_);
    disconnectDefault_ = std::move(behaviour);
}

void SidecarWorld::enqueueDisconnectBehaviour(Behaviour behaviour) {
    std::lock_guard lock(mutex_);
    disconnectQueue_.push_back(std::move(behaviour));
}

// Call with `mutex_` held, for a device that is out of range and in no list, or about to leave the
// last one. Its pending completions are dropped uncalled. Requests already scheduled stay and
// later report that the device is not in range.
void SidecarWorld::forgetLocked(DeviceKey device, Changes& changes) {
    devices_.erase(device);
    // Destroying a completion may run any code, so it waits until the lock is released.
    const auto held =
        std::stable_partition(pending_.begin(), pending_.end(),
                              [device](const Pending& p) { return p.device != device; });
    // The caller declares its `Changes` outside the locked block, so what is moved here is
    // destroyed only after the unlock.
    std::move(held, pending_.end(), std::back_inserter(changes.letGo));
    pending_.erase(held, pending_.end());
}

// Without an error text each request is tried as a success, which `finish` may still turn into an
// error. The count covers all requests taken, whatever their outcome.
std::size_t SidecarWorld::completePending(const std::optional<std::string>& errorText) {
    std::vector<Pending> fired;
    {
        std::lock_guard lock(mutex_);
        // Taking the whole list first means that a completion which starts another
        // never-completing request adds it to a fresh list, left for the next call.
        fired.swap(pending_);
    }
    for (const auto& pending : fired) {
        finish(pending.connecting, pending.device, errorText, pending.completion);
    }
    return fired.size();
}

// Counts the requests that wait for `completePending`, not those scheduled for a later time.
std::size_t SidecarWorld::pendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

std::optional<SimSidecarDevice> SidecarWorld::device(DeviceKey device) const {
    std::lock_guard lock(mutex_);
    const auto found = devices_.find(device);
    if (found == devices_.end()) {
        return std::nullopt;
    }
    return found->second.values;
}

// Copies one field instead of the whole device; a device not remembered gives a default
// `ObjCValue`.
ObjCValue SidecarWorld::deviceValue(DeviceKey device, ObjCValue SimSidecarDevice::*field) const {
    std::lock_guard lock(mutex_);
    const auto found = devices_.find(device);
    return found == devices_.end() ? ObjCValue{} : found->second.values.*field;
}

std::vector<SidecarWorld::DeviceKey> SidecarWorld::knownDevices() const {
    std::lock_guard lock(mutex_);
    return knownOrder_;
}

std::vector<SidecarWorld::DeviceKey> SidecarWorld::connectedDevices() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

std::vector<SidecarWorld::DeviceKey> SidecarWorld::recentDevices() const {
    std::lock_guard lock(mutex_);
    return recent_;
}

std::vector<SidecarWorld::DeviceKey> SidecarWorld::devicesInRange() const {
    std::lock_guard lock(mutex_);
    std::vector<DeviceKey> inRange;
    for (const auto& [key, state] : devices_) {
        if (state.inRange) {
            inRange.push_back(key);
        }
    }
    return inRange;
}

// True as well for a device out of range that is kept for the recent list.
bool SidecarWorld::remembers(DeviceKey device) const {
    std::lock_guard lock(mutex_);
    return devices_.count(device) != 0;
}

bool SidecarWorld::isConnected(DeviceKey device) const {
    std::lock_guard lock(mutex_);
    return contains(connected_, device);
}

std::vector<SidecarWorld::Call> SidecarWorld::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void SidecarWorld::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

SidecarWorld::ObserverId SidecarWorld::addConnectedObserver(ConnectedObserver observer) {
    std::lock_guard lock(mutex_);
    const ObserverId id = ++lastObserver_;
    observers_.emplace(id, std::make_shared<ConnectedObserver>(std::move(observer)));
    return id;
}

void SidecarWorld::removeConnectedObserver(ObserverId id) {
    std::lock_guard lock(mutex_);
    observers_.erase(id);
}

void SidecarWorld::addAnnouncementObserver(AnnouncementObserver observer) {
    std::lock_guard lock(mutex_);
    announcementObservers_.push_back(std::make_shared<AnnouncementObserver>(std::move(observer)));
}

void SidecarWorld::setKeepsCallLog(bool keeps) {
    std::lock_guard lock(mutex_);
    keepsCallLog_ = keeps;
    if (!keeps) {
        // Swapping with an empty vector gives the memory back, which `clear` would not do.
        std::vector<Call>().swap(calls_);
    }
}

// `connect` and `disconnect` do not log themselves, so whoever makes the call records it here.
void SidecarWorld::recordCall(Call call) {
    std::lock_guard lock(mutex_);
    if (keepsCallLog_) {
        calls_.push_back(std::move(call));
    }
}

// Makes every device in range known and announces that only if at least one was new. The result is
// the state before the announcement, so changes made by an observer are not in it.
std::vector<SidecarWorld::DeviceKey> SidecarWorld::fetchFromRelay() {
    Changes changes;
    std::vector<DeviceKey> inRange;
    {
        std::lock_guard lock(mutex_);
        for (auto& [key, state] : devices_) {
            if (!state.inRange) {
                continue;
            }
            inRange.push_back(key);
            if (!state.known) {
                state.known = true;
                knownOrder_.push_back(key);
                changes.devices = true;
            }
        }
    }
    publish(changes);
    return inRange;
}

// Nothing as the behaviour returns the device to the shared default; a device not remembered is
// ignored.
void SidecarWorld::setDeviceConnectBehaviour(DeviceKey device, std::optional<Behaviour> behaviour) {
    std::lock_guard lock(mutex_);
    if (const auto found = devices_.find(device); found != devices_.end()) {
        found->second.connectBehaviour = std::move(behaviour);
    }
}

std::optional<SidecarWorld::Behaviour>
SidecarWorld::deviceConnectBehaviour(DeviceKey device) const {
    std::lock_guard lock(mutex_);
    const auto found = devices_.find(device);
    return found != devices_.end() ? found->second.connectBehaviour : std::nullopt;
}

// Call with `mutex_` held. With one `Fail` queued and `Succeed` as fallback, the first request
// fails and the second succeeds.
SidecarWorld::Behaviour SidecarWorld::nextBehaviour(std::vector<Behaviour>& queue,
                                                    const Behaviour& fallback) {
    if (queue.empty()) {
        return fallback;
    }
    Behaviour next = std::move(queue.front());
    queue.erase(queue.begin());
    return next;
}

void SidecarWorld::connect(DeviceKey device, Completion completion) {
    run(true, device, std::move(completion));
}

void SidecarWorld::disconnect(DeviceKey device, Completion completion) {
    run(false, device, std::move(completion));
}

// The behaviour is chosen under the lock, but completions run outside it. Synchronous and blocking
// behaviours call the completion on the caller's thread before this returns; the others return
// first.
void SidecarWorld::run(bool connecting, DeviceKey device, Completion completion) {
    Behaviour behaviour = NeverComplete{};
    {
        std::lock_guard lock(mutex_);
        if (connecting) {
            const auto found = devices_.find(device);
            const bool own = found != devices_.end() && found->second.connectBehaviour;
            behaviour = nextBehaviour(connectQueue_,
                                      own ? *found->second.connectBehaviour : connectDefault_);
        } else {
            behaviour = nextBehaviour(disconnectQueue_, disconnectDefault_);
        }
        if (std::holds_alternative<NeverComplete>(behaviour)) {
            pending_.push_back({connecting, device, std::move(completion)});
            return;
        }
    }
    if (const auto* now = std::get_if<CompleteSynchronously>(&behaviour)) {
        finish(connecting, device, now->errorText, completion);
        return;
    }
    if (const auto* block = std::get_if<BlockCaller>(&behaviour)) {
        std::shared_ptr<dispatch::Clock> clock;
        {
            std::lock_guard lock(mutex_);
            clock = clock_;
        }
        // Sleeping without the lock leaves the world usable from other threads, and `finish` then
        // judges the device as it is after the wait.
        clock->sleepFor(block->seconds);
        finish(connecting, device, block->errorText, completion);
        return;
    }
    Pending pending{connecting, device, std::move(completion)};
    if (const auto* succeed = std::get_if<Succeed>(&behaviour)) {
        schedule(succeed->afterSeconds, std::move(pending), std::nullopt);
    } else if (const auto* fail = std::get_if<Fail>(&behaviour)) {
        schedule(fail->afterSeconds, std::move(pending), fail->errorText);
    } else {
        const auto& twice = std::get<CompleteTwice>(behaviour);
        // The outer optional says that there is a second call, the inner one what it reports; an
        // engaged outer with an empty inner means a second call reporting success.
        schedule(twice.afterSeconds, std::move(pending), twice.firstErrorText,
                 std::optional<std::optional<std::string>>(std::in_place, twice.secondErrorText));
    }
}

// The request waits in `scheduled_` and the queued work holds only its ticket. That lets a reset
// drop the request: if ticket 5 is dropped, the next is 6, so the work for 5 finds nothing.
void SidecarWorld::schedule(double afterSeconds, Pending pending,
                            std::optional<std::string> errorText,
                            std::optional<std::optional<std::string>> secondErrorText) {
    std::uint64_t ticket = 0;
    std::shared_ptr<dispatch::SerialQueue> queue;
    {
        std::lock_guard lock(mutex_);
        ticket = ++lastTicket_;
        scheduled_.emplace(ticket, std::move(pending));
        queue = queue_;
    }
    queue->asyncAfter(afterSeconds, [this, ticket, errorText = std::move(errorText),
                                     secondErrorText = std::move(secondErrorText)] {
        std::optional<Pending> due;
        {
            std::lock_guard lock(mutex_);
            if (auto found = scheduled_.find(ticket); found != scheduled_.end()) {
                due = std::move(found->second);
                scheduled_.erase(found);
            }
        }
        if (!due) {
            return; // dropped by a reset
        }
        finish(due->connecting, due->device, errorText, due->completion);
        if (secondErrorText && due->completion) {
            // The second report goes straight to the completion, without changing the world or
            // checking the device again.
            due->completion(*secondErrorText);
        }
    });
}

// A given error leaves the world untouched. Otherwise the state at this moment decides: a connect
// due after 2 seconds fails if the device left range after 1. Connecting a device already
// connected succeeds without an announcement, while disconnecting one that is not connected is an
// error.
void SidecarWorld::finish(bool connecting, DeviceKey device,
                          const std::optional<std::string>& errorText,
                          const Completion& completion) {
    std::optional<std::string> outcome = errorText;
    Changes changes;
    if (!outcome) {
        std::lock_guard lock(mutex_);
        const auto found = devices_.find(device);
        if (found == devices_.end() || !found->second.inRange) {
            outcome = "The device is not in range.";
        } else if (!connecting && !contains(connected_, device)) {
            outcome = "The device is not connected.";
        } else {
            setConnectedLocked(device, connecting, changes);
        }
    }
    // Comes before the completion, so that by the time the requester hears of success the
    // observers have been told.
    publish(changes);
    if (completion) {
        completion(outcome);
    }
}

} // namespace halcyra::sim
