#pragma once

#include "Dispatch/Clock.h"
#include "Dispatch/SequenceChecker.h"
#include "Dispatch/SerialQueue.h"
#include "Dispatch/ThreadSafety.h"
#include "Dispatch/TimerSource.h"
#include "HalcyraCore/AppLogger.h"
#include "HalcyraCore/SidecarDeviceSnapshot.h"
#include "HalcyraCore/SidecarRuntimeSafety.h"
#include "HalcyraCore/WeakCallback.h"
#include "Platform/DynamicLoader.h"
#include "Platform/NotificationCenter.h"
#include "Platform/NotifyService.h"
#include "Platform/ObjCRuntime.h"
#include "Platform/Platform.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace halcyra {

namespace dispatch {
class MainQueue;
}

// The one object through which the agent sees and changes the headset world.
//
// It loads the private framework at construction and, once monitoring is started, watches two
// Darwin names, two framework notifications and a 3-second backup timer; each source leads to
// a refresh of the available and the connected Vision Pro, reported to `onSnapshotUpdate` on
// the main thread when the pair changed (or always, for the start and explicit requests).
// Connects and disconnects run on queues of their own and report exactly once, on the main
// thread, with a success flag and an optional message.
//
// Threads. Refreshes, monitoring and the diagnostic dump run on the bridge queue; connect
// attempts (which wait, search and block up to 15 s in the framework) on the connect queue;
// disconnects (up to 10 s) on the disconnect queue. The main thread only ever takes the two
// locks for short copies, so none of its calls waits for the framework. Every closure handed
// to a queue, timer or notification holds the bridge weakly and does nothing once it is gone.
// The compiler checks these rules (clang's -Wthread-safety): each member below is marked with
// the lock or the queue that guards it, and debug builds check that a task bound to a queue
// runs there.
//
// Lifetime. Only create() makes one, owned by a std::shared_ptr. The ports of the platform and
// the logger must outlive it and every report it has queued. Releasing the last reference tears
// monitoring down on the releasing thread and returns at once (it never waits for a queue). A
// bridge is never destroyed on one of its own queues: when a task of the bridge drops the last
// reference, the destruction is posted to the main thread instead. An attempt inside a
// framework call does not keep the bridge alive; it finds the bridge gone when the call returns
// and reports cancelled.
class SidecarNativeBridge final : public std::enable_shared_from_this<SidecarNativeBridge> {
public:
    using Snapshot = std::optional<SidecarDeviceSnapshot>;
    using SnapshotCallback =
        std::function<void(const Snapshot& available, const Snapshot& connected)>;
    using Completion = std::function<void(bool success, const std::optional<std::string>& message)>;
    using DumpCompletion = std::function<void(const std::filesystem::path& logFileURL)>;

    struct Snapshots {
        Snapshot available;
        Snapshot connected;
        friend bool operator==(const Snapshots&, const Snapshots&) = default;
    };

    static constexpr const char* frameworkPath =
        "/System/Library/PrivateFrameworks/SidecarCore.framework/SidecarCore";
    static constexpr double debounceSeconds = 0.15;
    static constexpr double backupTimerSeconds = 3.0;
    static constexpr double connectTimeoutSeconds = 15.0;
    static constexpr double disconnectTimeoutSeconds = 10.0;
    static constexpr double searchPauseSeconds = 0.5;
    static constexpr double longestSleepSeconds = 0.1;
    static constexpr double relayFetchIntervalSeconds = 1.5;

    // Loads the framework and looks up its classes; monitoring is not started.
    static std::shared_ptr<SidecarNativeBridge> create(const platform::Platform& platform,
                                                       std::optional<std::string> customKeyword,
                                                       AppLogger& logger);
    ~SidecarNativeBridge();
    SidecarNativeBridge(const SidecarNativeBridge&) = delete;
    SidecarNativeBridge& operator=(const SidecarNativeBridge&) = delete;

    // Set on the main thread before monitoring starts; called on the main thread.
    SnapshotCallback onSnapshotUpdate;

    // Both schedule their work on the bridge queue and return at once. A start first undoes an
    // earlier one; its "startup" refresh reports even when nothing changed.
    void startMonitoring();
    void stopMonitoring();
    // A refresh with a relay fetch that always reports; `reason` is for the log only.
    void triggerRelayRefresh(std::string reason);

    // What the last refresh (or connect check) found; any thread.
    Snapshots currentSnapshots() const HALCYRA_EXCLUDES(stateLock_);
    // Used by the next refresh, not retroactively; any thread.
    std::optional<std::string> customKeyword() const HALCYRA_EXCLUDES(stateLock_);
    void setCustomKeyword(std::optional<std::string> keyword) HALCYRA_EXCLUDES(stateLock_);
    // Gates only the backup timer.
    bool isPollingAllowed() const HALCYRA_EXCLUDES(stateLock_);
    void setPollingAllowed(bool allowed) HALCYRA_EXCLUDES(stateLock_);
    // Whether the owner has seen the headset's virtual display; read by connect attempts.
    bool isVirtualDisplayActive() const HALCYRA_EXCLUDES(stateLock_);
    void setVirtualDisplayActive(bool active) HALCYRA_EXCLUDES(stateLock_);
    // Both the manager object and the device class were found.
    bool isFrameworkAvailable() const;

    // Returns at once; the attempt waits up to `waitWindowSeconds` for the Vision Pro to show
    // up. A newer request or cancelPendingConnect() makes it report (false, cancelled).
    void connectVisionPro(std::optional<std::string> preferredDeviceID,
                          std::optional<std::string> customKeyword, double waitWindowSeconds,
                          Completion completion);
    void disconnectVisionPro(std::optional<std::string> customKeyword, Completion completion);
    void cancelPendingConnect() HALCYRA_EXCLUDES(cancelLock_);

    // Writes the framework's view into the log between two markers, after any refresh already
    // queued, flushes the log and hands its location to `completion` on the main thread; the
    // completion runs in every case.
    void dumpDiagnostics(std::string currentStateDescription, std::string screenSummary,
                         DumpCompletion completion);

    // Waits until the work queued on the bridge queue before the call has run; for tests and
    // benchmarks, never from the bridge queue itself.
    void waitForBridgeQueueForTesting();
    // Waits until every task queued on any of the bridge's queues before the call has run: the
    // connect and disconnect queues first, since their work ends with a refresh on the bridge
    // queue. A connect waiting out its window on a ManualClock only returns once that clock moves.
    void waitForAllQueuesForTesting();

private:
    using DevicePair = SidecarRuntimeSafety::DevicePair;
    using Token = std::array<unsigned char, 16>;
    class ConnectAttempt;

    // A Darwin name the bridge watches; a failed registration has no token to cancel.
    struct DarwinRegistration {
        int token = 0;
        bool registered = false;
    };

    SidecarNativeBridge(const platform::Platform& platform,
                        std::optional<std::string> customKeyword, AppLogger& logger);
    // Whether the calling thread is one of the bridge's own queues.
    bool isOnOwnQueue() const;
    // Posts `task` with `arguments` to the bridge queue, where it runs while the bridge lives.
    template <typename... Parameters, typename... Arguments>
    void onBridgeQueue(void (SidecarNativeBridge::*task)(Parameters...), Arguments... arguments);
    // The same task as a closure, for a timer or a notification of the bridge queue.
    template <typename... Parameters, typename... Arguments>
    std::function<void()> bridgeTask(void (SidecarNativeBridge::*task)(Parameters...),
                                     Arguments... arguments);

    // Monitoring and refresh (SidecarNativeBridgeMonitoring.cpp).
    void startMonitoringNow() HALCYRA_REQUIRES(bridgeSequence_);
    void stopMonitoringNow() HALCYRA_REQUIRES(bridgeSequence_);
    void registerDarwinName(const std::string& name, const char* reason,
                            DarwinRegistration& registration) HALCYRA_REQUIRES(bridgeSequence_);
    void scheduleDebouncedRefresh(std::string reason) HALCYRA_REQUIRES(bridgeSequence_);
    void scheduleBackupTimer(double firstFiringSeconds) HALCYRA_REQUIRES(bridgeSequence_);
    void backupTimerFired() HALCYRA_REQUIRES(bridgeSequence_);
    void followPollingGate() HALCYRA_REQUIRES(bridgeSequence_);
    void refreshSnapshotsNow(const std::string& reason, bool forceRelay, bool notifyOnlyOnChange)
        HALCYRA_REQUIRES(bridgeSequence_);
    void deliverSnapshots(const Snapshot& available, const Snapshot& connected);

    // The framework's lists, read on any of the bridge's queues.
    std::vector<DevicePair> forceFetchAllDevices() const;
    std::vector<DevicePair> readManagerDevices(const char* selectorName) const;

    // Connect (SidecarNativeBridgeConnect.cpp, the attempt in SidecarConnectAttempt.cpp) and
    // disconnect (SidecarNativeBridgeDisconnect.cpp), on their queues.
    bool isTokenActive(const Token& token) const HALCYRA_EXCLUDES(cancelLock_);
    bool alreadyConnected(const std::optional<std::string>& customKeyword);
    std::optional<DevicePair> findLiveVisionPro(const std::optional<std::string>& preferredDeviceID,
                                                const std::optional<std::string>& customKeyword,
                                                bool forceRelay) const;
    static std::optional<DevicePair> matchPair(const std::vector<DevicePair>& in,
                                               const std::optional<std::string>& preferredDeviceID,
                                               const std::optional<std::string>& customKeyword);
    static std::vector<DevicePair>::const_iterator
    findMatchingPair(const SidecarDeviceSnapshot& snapshot, const std::vector<DevicePair>& in);
    static platform::ObjCObjectRef matchedRawDevice(const SidecarDeviceSnapshot& snapshot,
                                                    const std::vector<DevicePair>& in);
    static void runDisconnect(const std::weak_ptr<SidecarNativeBridge>& weakSelf,
                              dispatch::MainQueue& mainQueue,
                              const std::optional<std::string>& customKeyword,
                              const Completion& completion);
    // Hands the result to `completion` on the main thread, if there is one.
    static void report(dispatch::MainQueue& mainQueue, const Completion& completion, bool success,
                       std::optional<std::string> message);

    // The diagnostic dump (SidecarNativeBridgeDump.cpp).
    void runDump(const std::string& currentStateDescription, const std::string& screenSummary)
        HALCYRA_REQUIRES(bridgeSequence_);

    // Ports, fixed for the bridge's life.
    platform::ObjCRuntime& runtime_;
    platform::NotifyService& notifyService_;
    platform::NotificationCenter& defaultCenter_;
    dispatch::MainQueue& mainQueue_;
    const std::shared_ptr<dispatch::Clock> clock_;
    AppLogger& logger_;

    // Fixed after construction.
    platform::DynamicLoader::Handle sidecarHandle_ = nullptr;
    platform::ObjCObjectRef managerObject_;
    platform::ObjCObjectRef deviceClass_;

    // Shared by every thread, for short copies only: never held across a framework call.
    mutable dispatch::Mutex stateLock_;
    std::optional<std::string> customKeyword_ HALCYRA_GUARDED_BY(stateLock_);
    bool pollingAllowed_ HALCYRA_GUARDED_BY(stateLock_) = true;
    bool virtualDisplayActive_ HALCYRA_GUARDED_BY(stateLock_) = false;
    // When the polling gate last opened, for the backup timer's grid.
    dispatch::Clock::time_point pollingOpenedAt_ HALCYRA_GUARDED_BY(stateLock_){};
    Snapshot cachedAvailableSnapshot_ HALCYRA_GUARDED_BY(stateLock_);
    Snapshot cachedConnectedSnapshot_ HALCYRA_GUARDED_BY(stateLock_);

    // The current connect attempt's token: every other attempt is stale.
    mutable dispatch::Mutex cancelLock_;
    std::optional<Token> currentAttemptToken_ HALCYRA_GUARDED_BY(cancelLock_);

    dispatch::SerialQueue bridgeQueue_;
    dispatch::SerialQueue connectQueue_;
    dispatch::SerialQueue disconnectQueue_;
    const dispatch::SequenceChecker bridgeSequence_;
    const dispatch::SequenceChecker connectSequence_;
    const dispatch::SequenceChecker mainSequence_ = dispatch::SequenceChecker::mainThread();

    // Monitoring's state, on the bridge queue only (and in the destructor).
    DarwinRegistration deviceGeneration_ HALCYRA_GUARDED_BY(bridgeSequence_);
    DarwinRegistration connectionGeneration_ HALCYRA_GUARDED_BY(bridgeSequence_);
    std::vector<platform::NotificationCenter::ObserverToken>
        ncObservers_ HALCYRA_GUARDED_BY(bridgeSequence_);
    bool monitoring_ HALCYRA_GUARDED_BY(bridgeSequence_) = false;
    // The backup timer's grid starts when monitoring does; the timer exists while the polling
    // gate is open.
    dispatch::Clock::time_point backupTimerOrigin_ HALCYRA_GUARDED_BY(bridgeSequence_){};
    std::shared_ptr<dispatch::TimerSource> backupTimer_ HALCYRA_GUARDED_BY(bridgeSequence_);
    std::shared_ptr<dispatch::TimerSource>
        pendingDebounceTimer_ HALCYRA_GUARDED_BY(bridgeSequence_);
    // What the last report said; the start's refresh always reports.
    Snapshot lastAvailableSnapshot_ HALCYRA_GUARDED_BY(bridgeSequence_);
    Snapshot lastConnectedSnapshot_ HALCYRA_GUARDED_BY(bridgeSequence_);
    bool hasEmittedInitialSnapshot_ HALCYRA_GUARDED_BY(bridgeSequence_) = false;
};

template <typename... Parameters, typename... Arguments>
std::function<void()>
SidecarNativeBridge::bridgeTask(void (SidecarNativeBridge::*task)(Parameters...),
                                Arguments... arguments) {
    return weakly(weak_from_this(), [task, arguments = std::make_tuple(std::move(arguments)...)](
                                        SidecarNativeBridge& self) {
        self.bridgeSequence_.assertCurrent();
        std::apply([&](const auto&... bound) { (self.*task)(bound...); }, arguments);
    });
}

template <typename... Parameters, typename... Arguments>
void SidecarNativeBridge::onBridgeQueue(void (SidecarNativeBridge::*task)(Parameters...),
                                        Arguments... arguments) {
    bridgeQueue_.async(bridgeTask(task, std::move(arguments)...));
}

} // namespace halcyra
