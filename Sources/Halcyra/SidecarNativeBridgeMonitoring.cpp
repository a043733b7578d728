// Monitoring and refresh: two Darwin names, two framework notifications and the backup timer,
// each leading to a refresh of the available and the connected Vision Pro on the bridge queue.

#include "Dispatch/MainQueue.h"
#include "Halcyra/SidecarNativeBridge.h"
#include "Halcyra/SidecarNativeBridgeSupport.h"

#include <algorithm>
#include <unistd.h>

namespace halcyra {

using bridgeSupport::boolText;
using bridgeSupport::secondsSince;
using bridgeSupport::snapshotsOf;

namespace {

constexpr const char* devicesChangedNotification = "SidecarDevicesChangedNotification";
constexpr const char* connectedDevicesChangedNotification =
    "SidecarDisplayManagerConnectedDevicesChangedNotification";

std::string darwinName(const char* suffix) {
    return "user.uid." + std::to_string(::getuid()) + suffix;
}

} // namespace

void SidecarNativeBridge::startMonitoring() {
    onBridgeQueue(&SidecarNativeBridge::startMonitoringNow);
}

void SidecarNativeBridge::stopMonitoring() {
    onBridgeQueue(&SidecarNativeBridge::stopMonitoringNow);
}

void SidecarNativeBridge::triggerRelayRefresh(std::string reason) {
    onBridgeQueue(&SidecarNativeBridge::refreshSnapshotsNow, std::move(reason), true, false);
}

void SidecarNativeBridge::startMonitoringNow() {
    // A second start replaces the first.
    stopMonitoringNow();
    if (!isFrameworkAvailable()) {
        logger_.error("Cannot start SidecarNativeBridge monitoring: SidecarCore unavailable");
        return;
    }

    registerDarwinName(darwinName(".com.apple.sidecar-relay.device-generation"),
                       "darwin:device-generation", deviceGeneration_);
    registerDarwinName(darwinName(".com.apple.sidecar-display-agent.connection-generation"),
                       "darwin:connection-generation", connectionGeneration_);

    for (const char* name : {devicesChangedNotification, connectedDevicesChangedNotification}) {
        ncObservers_.push_back(defaultCenter_.addObserver(
            name, platform::NotificationCenter::Delivery::postingThread,
            weakly(weak_from_this(), [](SidecarNativeBridge& self, const std::string& posted) {
                self.onBridgeQueue(&SidecarNativeBridge::scheduleDebouncedRefresh, "nc:" + posted);
            })));
    }

    monitoring_ = true;
    backupTimerOrigin_ = clock_->now();
    if (isPollingAllowed()) {
        scheduleBackupTimer(backupTimerSeconds);
    }

    refreshSnapshotsNow("startup", true, false);
}

void SidecarNativeBridge::registerDarwinName(const std::string& name, const char* reason,
                                             DarwinRegistration& registration) {
    const auto status = notifyService_.registerDispatch(
        name, registration.token, bridgeQueue_,
        [changed = bridgeTask(&SidecarNativeBridge::scheduleDebouncedRefresh, std::string(reason))](
            int) { changed(); });
    registration.registered = status == platform::NotifyService::statusOK;
    logger_.info("Registered Darwin notification " + name +
                 ": status=" + std::to_string(static_cast<std::int32_t>(status)));
}

void SidecarNativeBridge::stopMonitoringNow() {
    if (pendingDebounceTimer_) {
        pendingDebounceTimer_->cancel();
        pendingDebounceTimer_.reset();
    }
    for (auto* registration : {&deviceGeneration_, &connectionGeneration_}) {
        if (registration->registered) {
            notifyService_.cancel(registration->token);
            registration->registered = false;
        }
    }
    for (const auto observer : ncObservers_) {
        defaultCenter_.removeObserver(observer);
    }
    ncObservers_.clear();
    if (backupTimer_) {
        backupTimer_->cancel();
        backupTimer_.reset();
    }
    monitoring_ = false;
}

void SidecarNativeBridge::scheduleDebouncedRefresh(std::string reason) {
    // A notification posted just before a stop can hop here after it.
    if (!monitoring_) {
        return;
    }
    // A one-shot timer rather than a cancelled work item: cancelling takes the timer out of the
    // queue's schedule at once, where a cancelled item would wait there until its time, so a
    // burst of notifications would pile up one entry each.
    if (pendingDebounceTimer_) {
        pendingDebounceTimer_->cancel();
    }
    pendingDebounceTimer_ = bridgeQueue_.scheduleTimer(
        debounceSeconds, 0,
        bridgeTask(&SidecarNativeBridge::refreshSnapshotsNow, std::move(reason), false, true));
}

// MARK: - The backup timer

void SidecarNativeBridge::scheduleBackupTimer(double firstFiringSeconds) {
    backupTimer_ = bridgeQueue_.scheduleTimer(firstFiringSeconds, backupTimerSeconds,
                                              bridgeTask(&SidecarNativeBridge::backupTimerFired));
}

void SidecarNativeBridge::backupTimerFired() {
    if (isPollingAllowed()) {
        refreshSnapshotsNow("backupTimer", false, true);
    }
}

// The timer exists only while the gate is open. Its firings keep the grid of the start of
// monitoring: reopened, it fires at the first grid point from the moment the gate opened (at
// once if that has passed already), exactly when a timer that had ticked on would have found
// the gate open.
void SidecarNativeBridge::followPollingGate() {
    if (!monitoring_) {
        return;
    }
    std::optional<dispatch::Clock::time_point> openedAt;
    {
        dispatch::MutexLock lock(stateLock_);
        if (pollingAllowed_) {
            openedAt = pollingOpenedAt_;
        }
    }
    if (!openedAt) {
        if (backupTimer_) {
            backupTimer_->cancel();
            backupTimer_.reset();
        }
        return;
    }
    if (backupTimer_) {
        return;
    }
    const auto interval = dispatch::secondsToDuration(backupTimerSeconds);
    const auto sinceOrigin =
        std::max(*openedAt - backupTimerOrigin_, dispatch::Clock::duration::zero());
    // The first grid point after the origin that is not before the opening.
    const auto ticks = std::max<std::int64_t>(
        (sinceOrigin + interval - dispatch::Clock::duration(1)) / interval, 1);
    auto due = backupTimerOrigin_ + ticks * interval;
    const auto now = clock_->now();
    if (due <= now) {
        // The tick that found the gate open is due already: it happens here and now.
        refreshSnapshotsNow("backupTimer", false, true);
        due += ((now - due) / interval + 1) * interval;
    }
    scheduleBackupTimer(secondsSince(now, due));
}

// MARK: - Refresh

void SidecarNativeBridge::refreshSnapshotsNow(const std::string& reason, bool forceRelay,
                                              bool notifyOnlyOnChange) {
    if (forceRelay && deviceClass_) {
        // Only for its side effect: the framework updates its own lists.
        SidecarRuntimeSafety::invokeForceFetchAllDevices(runtime_, deviceClass_);
    }
    const auto keyword = customKeyword();
    const auto devices = readManagerDevices("devices");
    const auto connectedDevices = readManagerDevices("connectedDevices");
    const auto available = SidecarDeviceSnapshot::selectVisionPro(snapshotsOf(devices), keyword);
    const auto connected =
        SidecarDeviceSnapshot::selectVisionPro(snapshotsOf(connectedDevices), keyword);
    {
        dispatch::MutexLock lock(stateLock_);
        cachedAvailableSnapshot_ = available;
        cachedConnectedSnapshot_ = connected;
    }

    if (hasEmittedInitialSnapshot_ && notifyOnlyOnChange && available == lastAvailableSnapshot_ &&
        connected == lastConnectedSnapshot_) {
        return;
    }
    hasEmittedInitialSnapshot_ = true;
    lastAvailableSnapshot_ = available;
    lastConnectedSnapshot_ = connected;

    const std::string availableText =
        available ? available->name + " [reality=" + boolText(available->isRealityDevice) + "]"
                  : "none";
    logger_.info("Sidecar snapshot (" + reason + "): available=" + availableText +
                 ", connected=" + (connected ? connected->name : "none") +
                 ", totalDevices=" + std::to_string(devices.size()));

    mainQueue_.async(weakly(weak_from_this(), [available, connected](SidecarNativeBridge& self) {
        self.deliverSnapshots(available, connected);
    }));
}

void SidecarNativeBridge::deliverSnapshots(const Snapshot& available, const Snapshot& connected) {
    mainSequence_.assertCurrent();
    // A copy, so the callback may replace itself.
    if (auto callback = onSnapshotUpdate) {
        callback(available, connected);
    }
}

} // namespace halcyra
