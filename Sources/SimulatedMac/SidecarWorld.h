#pragma once

#include "Platform/ObjCValue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace halcyra::dispatch {
class Clock;
class SerialQueue;
} // namespace halcyra::dispatch

namespace halcyra::sim {

class SimNotificationCenter;
class SimNotifyService;

// One headset as the framework describes it. Every field is a raw value, so a device can carry
// odd ones (an identifier as a number, a negative or fractional status, a missing name as nil).
struct SimSidecarDevice {
    platform::ObjCValue identifier;
    platform::ObjCValue name;
    platform::ObjCValue model;
    platform::ObjCValue isRealityDevice;
    platform::ObjCValue offersAdditionalDisplay;
    platform::ObjCValue status;

    // A well-formed device: UUID identifier from its text form, string name and model, boolean
    // flags, unsigned status.
    static SimSidecarDevice make(const std::string& uuidText, const std::string& name,
                                 const std::string& model, bool isRealityDevice,
                                 bool offersAdditionalDisplay = true, std::uint64_t status = 0);
    static SimSidecarDevice visionPro(const std::string& uuidText,
                                      const std::string& name = "Apple Vision Pro");
    static SimSidecarDevice iPad(const std::string& uuidText, const std::string& name = "iPad");
};

// The headset world behind the stand-in framework: devices in range, the framework's known list
// (`devices`), the connected set and the recently connected. The stand-in framework, once
// loaded, answers from here; tests and the control surface drive it. Process-wide, thread-safe.
class SidecarWorld {
public:
    using DeviceKey = std::uint64_t;

    enum class Visibility {
        known,     // in `devices` at once
        relayOnly, // in range, but in `devices` only after the next relay fetch
    };

    // How a connect or disconnect call reports back.
    struct Succeed {
        double afterSeconds = 0; // on a thread of the world, never inside the call
    };
    struct Fail {
        std::string errorText;
        double afterSeconds = 0;
    };
    // The framework keeps the completion and never calls it; completePending fires it later.
    // Once the device is forgotten (out of range and in no list) the completion goes with it,
    // uncalled: nothing could complete it any more.
    struct NeverComplete {};
    // Reports twice in a row; the first report decides what happens to the device.
    struct CompleteTwice {
        std::optional<std::string> firstErrorText;
        std::optional<std::string> secondErrorText = "Reported a second time";
        double afterSeconds = 0;
    };
    // Reports before the call returns, on the calling thread.
    struct CompleteSynchronously {
        std::optional<std::string> errorText;
    };
    // Holds the caller for `seconds` of the world's clock, then reports inside the call, as a
    // framework that does its work on the caller's thread.
    struct BlockCaller {
        double seconds = 0;
        std::optional<std::string> errorText;
    };
    using Behaviour = std::variant<Succeed, Fail, NeverComplete, CompleteTwice,
                                   CompleteSynchronously, BlockCaller>;

    // One call into the framework, for the call log.
    struct Call {
        std::string selector;
        std::optional<DeviceKey> device;
        friend bool operator==(const Call&, const Call&) = default;
    };

    using Completion = std::function<void(const std::optional<std::string>& errorText)>;
    using ConnectedObserver = std::function<void(DeviceKey device, bool connected)>;
    using ObserverId = std::uint64_t;
    using AnnouncementObserver = std::function<void(const std::string& notificationName)>;

    // Announces its changes in `defaultCenter` and `notifyService`, as the framework does.
    SidecarWorld(SimNotificationCenter& defaultCenter, SimNotifyService& notifyService);
    ~SidecarWorld();
    SidecarWorld(const SidecarWorld&) = delete;
    SidecarWorld& operator=(const SidecarWorld&) = delete;

    // Back to an empty world with default behaviours and an empty call log; observers stay and
    // hear of every connection that ends. Completions still held, also those waiting for their
    // delay, are dropped without being called, and so are devices waiting to appear.
    void reset();
    // The clock that measures every delay of the world (null: the real clock). Resets the world.
    void setClock(std::shared_ptr<dispatch::Clock> clock);

    // Whether changes post what the framework posts (on by default; a reset turns it back on).
    // Off, the agent can only find changes by reading the lists again.
    void setAnnouncesChanges(bool announces);

    // Devices. Each change posts what the framework posts (see notify* below).
    DeviceKey addDevice(SimSidecarDevice device, Visibility visibility = Visibility::known);
    // The device comes into range `seconds` from now on the world's clock. The key is handed
    // out at once; until then the device is in no list.
    DeviceKey addDeviceAfter(double seconds, SimSidecarDevice device,
                             Visibility visibility = Visibility::known);
    // The device leaves range: it leaves every list except the recent one; a connection ends.
    // A device that comes back is added anew, so one that is not among the recent ones is
    // forgotten at once (see remembers()), and one that is goes once the headset connects again
    // as a new device with its identifier.
    void removeDevice(DeviceKey device);
    void updateDevice(DeviceKey device, SimSidecarDevice values);
    // A connection made or ended outside the agent (or by the system); no completion involved.
    void setConnected(DeviceKey device, bool connected);

    // Behaviours: queued ones are used first, one per call, then the default (Succeed{}).
    void setConnectBehaviour(Behaviour behaviour);
    void enqueueConnectBehaviour(Behaviour behaviour);
    void setDisconnectBehaviour(Behaviour behaviour);
    void enqueueDisconnectBehaviour(Behaviour behaviour);
    // A device's own connect behaviour: used for connects to it when no queued behaviour is
    // waiting, instead of the default. Nothing clears it again.
    void setDeviceConnectBehaviour(DeviceKey device, std::optional<Behaviour> behaviour);
    std::optional<Behaviour> deviceConnectBehaviour(DeviceKey device) const;
    // Fires the completions held by NeverComplete, outcome as given; how many were fired.
    std::size_t completePending(const std::optional<std::string>& errorText = std::nullopt);
    std::size_t pendingCount() const;

    // Observations.
    std::optional<SimSidecarDevice> device(DeviceKey device) const;
    // Whether the world still has the device: in range, or out of range but among the recent
    // ones. Once forgotten, a key is never handed out or listed again.
    bool remembers(DeviceKey device) const;
    // One field of a device, without copying the rest; nil for a device the world forgot.
    platform::ObjCValue deviceValue(DeviceKey device,
                                    platform::ObjCValue SimSidecarDevice::*field) const;
    std::vector<DeviceKey> knownDevices() const;
    std::vector<DeviceKey> connectedDevices() const;
    std::vector<DeviceKey> recentDevices() const; // most recent first
    std::vector<DeviceKey> devicesInRange() const;
    bool isConnected(DeviceKey device) const;
    std::vector<Call> calls() const;
    void clearCalls();
    // Whether calls are logged for calls() (on by default, also after a reset). A running agent,
    // which nothing inspects from inside, turns it off, so the log does not grow with its uptime.
    void setKeepsCallLog(bool keeps);
    // Called after each change of a device's connection, outside the world's lock, on the
    // thread that made the change.
    ObserverId addConnectedObserver(ConnectedObserver observer);
    void removeConnectedObserver(ObserverId id);
    // Hears the name of each notification the world posts in its default center, right after
    // the post, on the posting thread: for a stand-in framework that also posts them in a center
    // of its own runtime. For the life of the world.
    void addAnnouncementObserver(AnnouncementObserver observer);

    // The framework's side, used by the stand-in library.
    void recordCall(Call call);
    // Every device in range; those not yet known become known.
    std::vector<DeviceKey> fetchFromRelay();
    void connect(DeviceKey device, Completion completion);
    void disconnect(DeviceKey device, Completion completion);

    // Darwin names the framework bumps, for the real user id of this process.
    static std::string deviceGenerationName();
    static std::string connectionGenerationName();
    static constexpr const char* devicesChangedNotification = "SidecarDevicesChangedNotification";
    static constexpr const char* connectedDevicesChangedNotification =
        "SidecarDisplayManagerConnectedDevicesChangedNotification";

private:
    struct DeviceState {
        SimSidecarDevice values;
        bool inRange = true;
        bool known = false;
        std::optional<Behaviour> connectBehaviour;
    };
    // A connect or disconnect whose completion the world still holds.
    struct Pending {
        bool connecting;
        DeviceKey device;
        Completion completion;
    };
    struct Changes {
        bool devices = false;
        bool connection = false;
        std::vector<std::pair<DeviceKey, bool>> connectedEvents;
        // Held completions of devices forgotten meanwhile, let go once the lock is released.
        std::vector<Pending> letGo;
    };

    Behaviour nextBehaviour(std::vector<Behaviour>& queue, const Behaviour& fallback);
    // Forgets the device, handing its held completions to `changes`.
    void forgetLocked(DeviceKey device, Changes& changes);
    void run(bool connecting, DeviceKey device, Completion completion);
    // Reports after `afterSeconds`: the first outcome decides, a second one (if any) follows.
    void schedule(double afterSeconds, Pending pending, std::optional<std::string> errorText,
                  std::optional<std::optional<std::string>> secondErrorText = std::nullopt);
    // Applies the outcome of a connect or disconnect and then reports it.
    void finish(bool connecting, DeviceKey device, const std::optional<std::string>& errorText,
                const Completion& completion);
    bool setConnectedLocked(DeviceKey device, bool connected, Changes& changes);
    void publish(const Changes& changes);

    mutable std::mutex mutex_;
    std::map<DeviceKey, DeviceState> devices_;
    std::vector<DeviceKey> knownOrder_;
    std::vector<DeviceKey> connected_;
    std::vector<DeviceKey> recent_;
    DeviceKey lastKey_ = 0;
    Behaviour connectDefault_ = Succeed{};
    Behaviour disconnectDefault_ = Succeed{};
    std::vector<Behaviour> connectQueue_;
    std::vector<Behaviour> disconnectQueue_;
    std::vector<Pending> pending_;
    // Completions waiting for their delay, by ticket, so that a reset can drop them.
    std::map<std::uint64_t, Pending> scheduled_;
    std::uint64_t lastTicket_ = 0;
    std::vector<Call> calls_;
    bool keepsCallLog_ = true;
    std::map<ObserverId, std::shared_ptr<ConnectedObserver>> observers_;
    ObserverId lastObserver_ = 0;
    std::vector<std::shared_ptr<AnnouncementObserver>> announcementObservers_;
    SimNotificationCenter& defaultCenter_;
    SimNotifyService& notifyService_;
    std::shared_ptr<dispatch::Clock> clock_;
    std::shared_ptr<dispatch::SerialQueue> queue_;
    // Bumped by every reset, so a device due to appear from before it stays away.
    std::uint64_t generation_ = 0;
    bool announcesChanges_ = true;
};

} // namespace halcyra::sim
