#include "Halcyra/SidecarNativeBridge.h"

#include "Dispatch/Clock.h"
#include "Dispatch/MainQueue.h"
#include "HalcyraCore/L10n.h"

#include <algorithm>
#include <chrono>
#include <unistd.h>
#include <uuid/uuid.h>

namespace halcyra {

namespace {

using platform::ObjCObjectRef;

constexpr const char* bridgeQueueLabel = "com.quorvel.Halcyra.sidecarBridge";
constexpr const char* connectQueueLabel = "com.quorvel.Halcyra.sidecarConnect";
constexpr const char* disconnectQueueLabel = "com.quorvel.Halcyra.sidecarDisconnect";
constexpr const char* devicesChangedNotification = "SidecarDevicesChangedNotification";
constexpr const char* connectedDevicesChangedNotification =
    "SidecarDisplayManagerConnectedDevicesChangedNotification";

const char* boolText(bool value) {
    return value ? "true" : "false";
}

std::string darwinName(const char* suffix) {
    return "user.uid." + std::to_string(::getuid()) + suffix;
}

std::vector<SidecarDeviceSnapshot>
snapshotsOf(const std::vector<SidecarRuntimeSafety::DevicePair>& pairs) {
    std::vector<SidecarDeviceSnapshot> snapshots;
    snapshots.reserve(pairs.size());
    for (const auto& pair : pairs) {
        snapshots.push_back(pair.snapshot);
    }
    return snapshots;
}

double secondsSince(dispatch::Clock::time_point earlier, dispatch::Clock::time_point later) {
    return std::chrono::duration<double>(later - earlier).count();
}

} // namespace

std::shared_ptr<SidecarNativeBridge>
SidecarNativeBridge::create(const platform::Platform& platform,
                            std::optional<std::string> customKeyword, AppLogger& logger) {
    // "Delete soon": a queue is never destroyed from one of its own tasks.
    return std::shared_ptr<SidecarNativeBridge>(
        new SidecarNativeBridge(platform, std::move(customKeyword), logger),
        [](SidecarNativeBridge* bridge) {
            if (bridge->isOnOwnQueue()) {
                // Owned by the task, so a main queue that drops its tasks still frees it.
                std::shared_ptr<void> owner(static_cast<void*>(bridge), [](void* doomed) {
                    delete static_cast<SidecarNativeBridge*>(doomed);
                });
                bridge->mainQueue_.async([owner = std::move(owner)] {});
            } else {
                delete bridge;
            }
        });
}

SidecarNativeBridge::SidecarNativeBridge(const platform::Platform& platform,
                                         std::optional<std::string> customKeyword,
                                         AppLogger& logger)
    : runtime_(platform.runtime), notifyService_(platform.notifyService),
      defaultCenter_(platform.defaultCenter), mainQueue_(platform.mainQueue),
      clock_(platform.clock ? platform.clock : dispatch::Clock::system()), logger_(logger),
      customKeyword_(std::move(customKeyword)), bridgeQueue(bridgeQueueLabel, clock_),
      connectQueue(connectQueueLabel, clock_), disconnectQueue(disconnectQueueLabel, clock_) {
    // Never unloaded: the classes it registered must stay valid for the life of the process.
    sidecarHandle = platform.dynamicLoader.openLazy(frameworkPath);

    if (const auto managerClass = runtime_.lookUpClass("SidecarDisplayManager")) {
        if (const auto sharedManager =
                SidecarRuntimeSafety::safeClassIMP(runtime_, managerClass, "sharedManager")) {
            const auto result = (*sharedManager)(managerClass, {});
            if (const auto* object = result.as<platform::ObjCValue::Object>()) {
                managerObject = object->ref;
            }
        }
    }
    deviceClass = runtime_.lookUpClass("SidecarDevice");

    logger_.info(std::string("SidecarCore loaded=") + boolText(sidecarHandle != nullptr) +
                 ", managerAvailable=" + boolText(managerObject != nullptr) +
                 ", deviceClassAvailable=" + boolText(deviceClass != nullptr));
}

SidecarNativeBridge::~SidecarNativeBridge() {
    // Nothing else can run on the bridge now: every closure holds it weakly and finds it gone.
    stopMonitoringNow();
}

bool SidecarNativeBridge::isOnOwnQueue() const {
    return bridgeQueue.isCurrent() || connectQueue.isCurrent() || disconnectQueue.isCurrent();
}

// MARK: - Settings

SidecarNativeBridge::Snapshots SidecarNativeBridge::currentSnapshots() const {
    std::lock_guard lock(stateLock);
    return {cachedAvailableSnapshot, cachedConnectedSnapshot};
}

std::optional<std::string> SidecarNativeBridge::customKeyword() const {
    std::lock_guard lock(stateLock);
    return customKeyword_;
}

void SidecarNativeBridge::setCustomKeyword(std::optional<std::string> keyword) {
    std::lock_guard lock(stateLock);
    customKeyword_ = std::move(keyword);
}

bool SidecarNativeBridge::isPollingAllowed() const {
    std::lock_guard lock(stateLock);
    return pollingAllowed_;
}

void SidecarNativeBridge::setPollingAllowed(bool allowed) {
    {
        std::lock_guard lock(stateLock);
        if (pollingAllowed_ == allowed) {
            return;
        }
        pollingAllowed_ = allowed;
        if (allowed) {
            pollingOpenedAt_ = clock_->now();
        }
    }
    // Ticks behind a closed gate would do nothing; sparing them lets a connected agent sleep.
    bridgeQueue.async([weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock()) {
            self->followPollingGate();
        }
    });
}

bool SidecarNativeBridge::isVirtualDisplayActive() const {
    std::lock_guard lock(stateLock);
    return virtualDisplayActive_;
}

void SidecarNativeBridge::setVirtualDisplayActive(bool active) {
    std::lock_guard lock(stateLock);
    virtualDisplayActive_ = active;
}

bool SidecarNativeBridge::isFrameworkAvailable() const {
    return managerObject != nullptr && deviceClass != nullptr;
}

// MARK: - Monitoring

void SidecarNativeBridge::startMonitoring() {
    bridgeQueue.async([weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock()) {
            self->startMonitoringNow();
        }
    });
}

void SidecarNativeBridge::stopMonitoring() {
    bridgeQueue.async([weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock()) {
            self->stopMonitoringNow();
        }
    });
}

void SidecarNativeBridge::triggerRelayRefresh(std::string reason) {
    bridgeQueue.async([weakSelf = weak_from_this(), reason = std::move(reason)] {
        if (auto self = weakSelf.lock()) {
            self->refreshSnapshotsNow(reason, true, false);
        }
    });
}

void SidecarNativeBridge::waitForBridgeQueueForTesting() {
    bridgeQueue.sync([] {});
}

void SidecarNativeBridge::waitForAllQueuesForTesting() {
    connectQueue.sync([] {});
    disconnectQueue.sync([] {});
    bridgeQueue.sync([] {});
}

void SidecarNativeBridge::startMonitoringNow() {
    // A second start replaces the first.
    stopMonitoringNow();
    if (!isFrameworkAvailable()) {
        logger_.error("Cannot start SidecarNativeBridge monitoring: SidecarCore unavailable");
        return;
    }

    registerDarwinName(darwinName(".com.apple.sidecar-relay.device-generation"),
                       "darwin:device-generation", devGenToken, devGenRegistered);
    registerDarwinName(darwinName(".com.apple.sidecar-display-agent.connection-generation"),
                       "darwin:connection-generation", connGenToken, connGenRegistered);

    for (const char* name : {devicesChangedNotification, connectedDevicesChangedNotification}) {
        ncObservers.push_back(defaultCenter_.addObserver(
            name, platform::NotificationCenter::Delivery::postingThread,
            [weakSelf = weak_from_this()](const std::string& posted) {
                auto self = weakSelf.lock();
                if (!self) {
                    return;
                }
                self->bridgeQueue.async([weakSelf, reason = "nc:" + posted] {
                    if (auto self = weakSelf.lock()) {
                        self->scheduleDebouncedRefresh(reason);
                    }
                });
            }));
    }

    monitoring = true;
    backupTimerOrigin = clock_->now();
    if (isPollingAllowed()) {
        scheduleBackupTimer(backupTimerSeconds);
    }

    refreshSnapshotsNow("startup", true, false);
}

void SidecarNativeBridge::scheduleBackupTimer(double firstFiringSeconds) {
    backupTimer = bridgeQueue.scheduleTimer(
        firstFiringSeconds, backupTimerSeconds, [weakSelf = weak_from_this()] {
            auto self = weakSelf.lock();
            if (self && self->isPollingAllowed()) {
                self->refreshSnapshotsNow("backupTimer", false, true);
            }
        });
}

// The timer exists only while the gate is open. Its firings keep the grid of the start of
// monitoring: reopened, it fires at the first grid point from the moment the gate opened (at
// once if that has passed already), exactly when a timer that had ticked on would have found
// the gate open.
void SidecarNativeBridge::followPollingGate() {
    if (!monitoring) {
        return;
    }
    std::optional<dispatch::Clock::time_point> openedAt;
    {
        std::lock_guard lock(stateLock);
        if (pollingAllowed_) {
            openedAt = pollingOpenedAt_;
        }
    }
    if (!openedAt) {
        if (backupTimer) {
            backupTimer->cancel();
            backupTimer.reset();
        }
        return;
    }
    if (backupTimer) {
        return;
    }
    const auto interval = dispatch::secondsToDuration(backupTimerSeconds);
    const auto sinceOrigin =
        std::max(*openedAt - backupTimerOrigin, dispatch::Clock::duration::zero());
    // The first grid point after the origin that is not before the opening.
    const auto ticks = std::max<std::int64_t>(
        (sinceOrigin + interval - dispatch::Clock::duration(1)) / interval, 1);
    auto due = backupTimerOrigin + ticks * interval;
    const auto now = clock_->now();
    if (due <= now) {
        // The tick that found the gate open is due already: it happens here and now.
        refreshSnapshotsNow("backupTimer", false, true);
        due += ((now - due) / interval + 1) * interval;
    }
    scheduleBackupTimer(secondsSince(now, due));
}

void SidecarNativeBridge::registerDarwinName(const std::string& name, const char* reason,
                                             int& token, bool& registered) {
    const auto status = notifyService_.registerDispatch(
        name, token, bridgeQueue, [weakSelf = weak_from_this(), reason](int) {
            if (auto self = weakSelf.lock()) {
                self->scheduleDebouncedRefresh(reason);
            }
        });
    registered = status == platform::NotifyService::statusOK;
    logger_.info("Registered Darwin notification " + name +
                 ": status=" + std::to_string(static_cast<std::int32_t>(status)));
}

void SidecarNativeBridge::stopMonitoringNow() {
    if (pendingDebounceTimer) {
        pendingDebounceTimer->cancel();
        pendingDebounceTimer.reset();
    }
    // A failed registration has no token to cancel.
    if (devGenRegistered) {
        notifyService_.cancel(devGenToken);
        devGenRegistered = false;
    }
    if (connGenRegistered) {
        notifyService_.cancel(connGenToken);
        connGenRegistered = false;
    }
    for (const auto observer : ncObservers) {
        defaultCenter_.removeObserver(observer);
    }
    ncObservers.clear();
    if (backupTimer) {
        backupTimer->cancel();
        backupTimer.reset();
    }
    monitoring = false;
}

void SidecarNativeBridge::scheduleDebouncedRefresh(std::string reason) {
    // A notification posted just before a stop can hop here after it.
    if (!monitoring) {
        return;
    }
    // A one-shot timer rather than a cancelled work item: cancelling takes the timer out of the
    // queue's schedule at once, where a cancelled item would wait there until its time, so a
    // burst of notifications would pile up one entry each.
    if (pendingDebounceTimer) {
        pendingDebounceTimer->cancel();
    }
    pendingDebounceTimer = bridgeQueue.scheduleTimer(
        debounceSeconds, 0, [weakSelf = weak_from_this(), reason = std::move(reason)] {
            if (auto self = weakSelf.lock()) {
                self->refreshSnapshotsNow(reason, false, true);
            }
        });
}

std::vector<SidecarNativeBridge::DevicePair> SidecarNativeBridge::forceFetchAllDevices() const {
    if (!deviceClass) {
        return {};
    }
    std::vector<DevicePair> pairs;
    for (auto& device : SidecarRuntimeSafety::invokeForceFetchAllDevices(runtime_, deviceClass)) {
        pairs.push_back({SidecarRuntimeSafety::snapshot(runtime_, device), std::move(device)});
    }
    return pairs;
}

std::vector<SidecarNativeBridge::DevicePair>
SidecarNativeBridge::readManagerDevices(const char* selectorName) const {
    if (!managerObject) {
        return {};
    }
    return SidecarRuntimeSafety::readManagerDevices(runtime_, managerObject, selectorName);
}

void SidecarNativeBridge::refreshSnapshotsNow(const std::string& reason, bool forceRelay,
                                              bool notifyOnlyOnChange) {
    if (forceRelay && deviceClass) {
        // Only for its side effect: the framework updates its own lists.
        SidecarRuntimeSafety::invokeForceFetchAllDevices(runtime_, deviceClass);
    }
    const auto keyword = customKeyword();
    const auto devices = readManagerDevices("devices");
    const auto connectedDevices = readManagerDevices("connectedDevices");
    const auto available = SidecarDeviceSnapshot::selectVisionPro(snapshotsOf(devices), keyword);
    const auto connected =
        SidecarDeviceSnapshot::selectVisionPro(snapshotsOf(connectedDevices), keyword);
    {
        std::lock_guard lock(stateLock);
        cachedAvailableSnapshot = available;
        cachedConnectedSnapshot = connected;
    }

    if (hasEmittedInitialSnapshot && notifyOnlyOnChange && available == lastAvailableSnapshot &&
        connected == lastConnectedSnapshot) {
        return;
    }
    hasEmittedInitialSnapshot = true;
    lastAvailableSnapshot = available;
    lastConnectedSnapshot = connected;

    const std::string availableText =
        available ? available->name + " [reality=" + boolText(available->isRealityDevice) + "]"
                  : "none";
    logger_.info("Sidecar snapshot (" + reason + "): available=" + availableText +
                 ", connected=" + (connected ? connected->name : "none") +
                 ", totalDevices=" + std::to_string(devices.size()));

    mainQueue_.async([weakSelf = weak_from_this(), available, connected] {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        // A copy, so the callback may replace itself.
        if (auto callback = self->onSnapshotUpdate) {
            callback(available, connected);
        }
    });
}

// MARK: - Connect and disconnect

void SidecarNativeBridge::connectVisionPro(std::optional<std::string> preferredDeviceID,
                                           std::optional<std::string> customKeyword,
                                           double waitWindowSeconds, Completion completion) {
    Token token{};
    uuid_generate_random(token.data());
    {
        // From here on every older attempt is stale.
        std::lock_guard lock(cancelLock);
        currentAttemptToken = token;
    }
    connectQueue.async([weakSelf = weak_from_this(), mainQueue = &mainQueue_, token,
                        preferredDeviceID = std::move(preferredDeviceID),
                        customKeyword = std::move(customKeyword), waitWindowSeconds,
                        completion = std::move(completion)] {
        runConnectAttempt(weakSelf, *mainQueue, token, preferredDeviceID, customKeyword,
                          waitWindowSeconds, completion);
    });
}

void SidecarNativeBridge::cancelPendingConnect() {
    std::lock_guard lock(cancelLock);
    currentAttemptToken.reset();
}

bool SidecarNativeBridge::isTokenActive(const Token& token) const {
    std::lock_guard lock(cancelLock);
    return currentAttemptToken == token;
}

void SidecarNativeBridge::report(dispatch::MainQueue& mainQueue, const Completion& completion,
                                 bool success, std::optional<std::string> message) {
    if (!completion) {
        return;
    }
    mainQueue.async(
        [completion, success, message = std::move(message)] { completion(success, message); });
}

// The attempt holds the bridge only between its waits and framework calls, so releasing the
// bridge is never held up by an attempt: a released bridge counts as a cancelled attempt.
void SidecarNativeBridge::runConnectAttempt(const std::weak_ptr<SidecarNativeBridge>& weakSelf,
                                            dispatch::MainQueue& mainQueue, Token token,
                                            const std::optional<std::string>& preferredDeviceID,
                                            const std::optional<std::string>& customKeyword,
                                            double waitWindowSeconds,
                                            const Completion& completion) {
    const auto cancelled = [&mainQueue, &completion] {
        report(mainQueue, completion, false, L10n::t("sidecar.cancelled"));
    };
    auto self = weakSelf.lock();
    if (!self || !self->isTokenActive(token)) {
        return cancelled();
    }
    if (!self->isFrameworkAvailable()) {
        self->logger_.error("connectVisionPro failed: SidecarCore unavailable");
        return report(mainQueue, completion, false, L10n::t("sidecar.unavailable"));
    }
    if (self->alreadyConnected(customKeyword)) {
        self->logger_.info("connectVisionPro aborted safely: Vision Pro already connected");
        return report(mainQueue, completion, true, std::nullopt);
    }

    const auto clock = self->clock_;
    const auto deadline = clock->now() + dispatch::secondsToDuration(waitWindowSeconds);
    std::optional<dispatch::Clock::time_point> lastRelayFetch;
    for (int pass = 1;; ++pass) {
        if (!self || !self->isTokenActive(token)) {
            break;
        }
        const auto searchedAt = clock->now();
        const bool forceRelay =
            pass == 1 || secondsSince(*lastRelayFetch, searchedAt) >= relayFetchIntervalSeconds;
        if (forceRelay) {
            lastRelayFetch = searchedAt;
        }
        if (const auto found =
                self->findLiveVisionPro(preferredDeviceID, customKeyword, forceRelay)) {
            const auto& snapshot = found->snapshot;
            self->logger_.info("Invoking SidecarDisplayManager.connectToDevice for " +
                               snapshot.name + " (id=" + snapshot.id +
                               ", isReality=" + boolText(snapshot.isRealityDevice) +
                               ", model=" + snapshot.model + ")");
            auto& runtime = self->runtime_;
            const auto manager = self->managerObject;
            self.reset();
            const auto result = SidecarRuntimeSafety::invokeConnect(runtime, manager, found->device,
                                                                    connectTimeoutSeconds, *clock);
            self = weakSelf.lock();
            // Superseded, cancelled or released meanwhile: whatever the framework answered.
            if (!self || !self->isTokenActive(token)) {
                return cancelled();
            }
            if (result.success) {
                self->logger_.info("SidecarDisplayManager.connectToDevice succeeded for " +
                                   snapshot.name);
                self->bridgeQueue.async([weakSelf] {
                    if (auto bridge = weakSelf.lock()) {
                        bridge->refreshSnapshotsNow("postConnect", false, true);
                    }
                });
            } else {
                self->logger_.warn("SidecarDisplayManager.connectToDevice failed: " +
                                   result.message.value_or("unknown error"));
            }
            // A failed framework call is not repeated within the attempt.
            return report(mainQueue, completion, result.success, result.message);
        }

        if (waitWindowSeconds <= 0 || clock->now() >= deadline) {
            break;
        }
        // Pause in short steps, so a cancel is noticed within the longest sleep.
        self.reset();
        const auto wakeAt =
            std::min(clock->now() + dispatch::secondsToDuration(searchPauseSeconds), deadline);
        for (;;) {
            self = weakSelf.lock();
            const auto now = clock->now();
            if (!self || !self->isTokenActive(token) || now >= wakeAt) {
                break;
            }
            self.reset();
            // Until a moment, not for a span: time that passed since `now` was read (a manual
            // clock's advance) is not slept again.
            clock->sleepUntil(
                std::min(wakeAt, now + dispatch::secondsToDuration(longestSleepSeconds)));
        }
    }

    if (!self || !self->isTokenActive(token)) {
        return cancelled();
    }
    const auto message =
        L10n::t(waitWindowSeconds > 0 ? "sidecar.timeout_not_found" : "sidecar.not_found");
    self->logger_.info("connectVisionPro finished without target: " + message);
    report(mainQueue, completion, false, message);
}

bool SidecarNativeBridge::alreadyConnected(const std::optional<std::string>& customKeyword) {
    if (isVirtualDisplayActive()) {
        return true;
    }
    const auto connected = SidecarDeviceSnapshot::selectVisionPro(
        snapshotsOf(readManagerDevices("connectedDevices")), customKeyword);
    if (!connected) {
        return false;
    }
    std::lock_guard lock(stateLock);
    cachedConnectedSnapshot = connected;
    return true;
}

std::optional<SidecarNativeBridge::DevicePair>
SidecarNativeBridge::findLiveVisionPro(const std::optional<std::string>& preferredDeviceID,
                                       const std::optional<std::string>& customKeyword,
                                       bool forceRelay) const {
    // The fetch comes first: it also makes the framework update the list read next.
    const auto relay = forceRelay ? forceFetchAllDevices() : std::vector<DevicePair>{};
    if (auto found = matchPair(readManagerDevices("devices"), preferredDeviceID, customKeyword)) {
        return found;
    }
    if (relay.empty()) {
        return std::nullopt;
    }
    return matchPair(relay, preferredDeviceID, customKeyword);
}

std::optional<SidecarNativeBridge::DevicePair>
SidecarNativeBridge::matchPair(const std::vector<DevicePair>& in,
                               const std::optional<std::string>& preferredDeviceID,
                               const std::optional<std::string>& customKeyword) {
    if (preferredDeviceID && !preferredDeviceID->empty()) {
        const auto preferred = std::find_if(in.begin(), in.end(), [&](const DevicePair& pair) {
            return !pair.snapshot.id.empty() && pair.snapshot.id == *preferredDeviceID;
        });
        if (preferred != in.end()) {
            return *preferred;
        }
    }
    const auto chosen = SidecarDeviceSnapshot::selectVisionPro(snapshotsOf(in), customKeyword);
    if (!chosen) {
        return std::nullopt;
    }
    // The pair found, not the chosen record: the entries may share an id, and what is logged
    // must describe the object handed to the framework.
    const auto matched = findMatchingPair(*chosen, in);
    if (matched == in.end()) {
        return std::nullopt;
    }
    return *matched;
}

std::vector<SidecarNativeBridge::DevicePair>::const_iterator
SidecarNativeBridge::findMatchingPair(const SidecarDeviceSnapshot& snapshot,
                                      const std::vector<DevicePair>& in) {
    // An id identifies the device; without one only the full record can.
    return std::find_if(in.begin(), in.end(), [&](const DevicePair& pair) {
        return snapshot.id.empty() ? pair.snapshot == snapshot : pair.snapshot.id == snapshot.id;
    });
}

platform::ObjCObjectRef SidecarNativeBridge::matchedRawDevice(const SidecarDeviceSnapshot& snapshot,
                                                              const std::vector<DevicePair>& in) {
    const auto matched = findMatchingPair(snapshot, in);
    return matched != in.end() ? matched->device : nullptr;
}

void SidecarNativeBridge::disconnectVisionPro(std::optional<std::string> customKeyword,
                                              Completion completion) {
    disconnectQueue.async([weakSelf = weak_from_this(), mainQueue = &mainQueue_,
                           customKeyword = std::move(customKeyword),
                           completion = std::move(completion)] {
        runDisconnect(weakSelf, *mainQueue, customKeyword, completion);
    });
}

void SidecarNativeBridge::runDisconnect(const std::weak_ptr<SidecarNativeBridge>& weakSelf,
                                        dispatch::MainQueue& mainQueue,
                                        const std::optional<std::string>& customKeyword,
                                        const Completion& completion) {
    auto self = weakSelf.lock();
    if (!self || !self->managerObject) {
        return report(mainQueue, completion, false, L10n::t("sidecar.unavailable"));
    }
    const auto connectedDevices = self->readManagerDevices("connectedDevices");
    const auto chosen =
        SidecarDeviceSnapshot::selectVisionPro(snapshotsOf(connectedDevices), customKeyword);
    const auto device = chosen ? matchedRawDevice(*chosen, connectedDevices) : nullptr;
    if (!device) {
        self->logger_.warn("disconnectVisionPro: no connected Vision Pro device found");
        return report(mainQueue, completion, false, L10n::t("sidecar.no_connected_device"));
    }

    auto& runtime = self->runtime_;
    auto& logger = self->logger_;
    const auto manager = self->managerObject;
    const auto clock = self->clock_;
    // Not held across the framework call, so releasing the bridge is never held up by it.
    self.reset();
    const auto result = SidecarRuntimeSafety::invokeDisconnect(runtime, manager, device,
                                                               disconnectTimeoutSeconds, *clock);
    logger.info(std::string("disconnectVisionPro finished: ok=") + boolText(result.success) +
                ", error=" + result.message.value_or("none"));
    if (result.success) {
        if (auto bridge = weakSelf.lock()) {
            {
                std::lock_guard lock(bridge->stateLock);
                bridge->cachedConnectedSnapshot.reset();
            }
            bridge->bridgeQueue.async([weakSelf] {
                if (auto bridge = weakSelf.lock()) {
                    bridge->refreshSnapshotsNow("postDisconnect", false, true);
                }
            });
        }
    }
    report(mainQueue, completion, result.success, result.message);
}

// MARK: - Diagnostic dump

void SidecarNativeBridge::dumpDiagnostics(std::string currentStateDescription,
                                          std::string screenSummary, DumpCompletion completion) {
    bridgeQueue.async([weakSelf = weak_from_this(), logger = &logger_, mainQueue = &mainQueue_,
                       currentStateDescription = std::move(currentStateDescription),
                       screenSummary = std::move(screenSummary),
                       completion = std::move(completion)] {
        if (auto self = weakSelf.lock()) {
            self->runDump(currentStateDescription, screenSummary);
        }
        // Every line above is in the file once the flush reports.
        logger->flush([logger, mainQueue, completion] {
            mainQueue->async([logger, completion] {
                if (completion) {
                    completion(logger->logFileURL());
                }
            });
        });
    });
}

void SidecarNativeBridge::runDump(const std::string& currentStateDescription,
                                  const std::string& screenSummary) {
    logger_.info("=== BEGIN SidecarCore Diagnostic Dump ===");
    logger_.info(std::string("FrameworkAvailable=") + boolText(isFrameworkAvailable()));
    logger_.info("StateMachine=" + currentStateDescription);
    logger_.info("ActiveVirtualScreen=" + screenSummary);
    const auto logGeneration = [this](const char* label, int token) {
        std::uint64_t state = 0;
        if (notifyService_.getState(token, state) != platform::NotifyService::statusOK) {
            state = 0;
        }
        logger_.info(std::string(label) + std::to_string(state));
    };
    if (devGenRegistered) {
        logGeneration("Darwin device-generation=", devGenToken);
    }
    if (connGenRegistered) {
        logGeneration("Darwin connection-generation=", connGenToken);
    }

    // All four are read before any is printed, so the dump shows one moment.
    const std::pair<const char*, std::vector<DevicePair>> lists[] = {
        {"manager.devices", readManagerDevices("devices")},
        {"manager.connectedDevices", readManagerDevices("connectedDevices")},
        {"manager.recentDevices", readManagerDevices("recentDevices")},
        {"SidecarDevice.allDevicesByForcingFetchFromRelay(true)", forceFetchAllDevices()},
    };
    for (const auto& [label, pairs] : lists) {
        logger_.info(std::string(label) + ": count=" + std::to_string(pairs.size()));
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const auto& device = pairs[i].snapshot;
            logger_.info("  [" + std::to_string(i) + "] name=\"" + device.name + "\" model=" +
                         device.model + " isReality=" + boolText(device.isRealityDevice) +
                         " offersDisplay=" + boolText(device.offersAdditionalDisplay) +
                         " status=" + std::to_string(device.status) + " id=" + device.id);
        }
    }
    logger_.info("=== END SidecarCore Diagnostic Dump ===");
}

} // namespace halcyra
