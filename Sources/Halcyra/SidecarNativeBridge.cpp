/*
 * Builds and tears down the bridge, keeps its shared settings and reads the framework's device
 * lists. Construction opens the framework and then looks up the manager object and the device
 * class; either may stay null, which the list readers turn into an empty result. Settings and
 * cached snapshots go in and out as copies under stateLock_, while results of requests leave
 * through report() as main queue tasks. The deleter set in create() chooses the thread on which
 * the destructor stops monitoring.
 */
#include "Halcyra/SidecarNativeBridge.h"

#include "Dispatch/MainQueue.h"
#include "Halcyra/SidecarNativeBridgeSupport.h"

namespace halcyra {

using bridgeSupport::boolText;

namespace {

constexpr const char* bridgeQueueLabel = "com.quorvel.Halcyra.sidecarBridge";
constexpr const char* connectQueueLabel = "com.quorvel.Halcyra.sidecarConnect";
constexpr const char* disconnectQueueLabel = "com.quorvel.Halcyra.sidecarDisconnect";

} // namespace

// std::make_shared would not do here: it cannot reach the private constructor and takes no custom
// deleter.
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
                // The body can be empty because destroying the capture is what deletes the bridge.
                bridge->mainQueue_.async([owner = std::move(owner)] {});
            } else {
                delete bridge;
            }
        });
}

// Members are initialized in the order the class declares them: the clock before the queues that
// use it, and the queues before their sequence checkers. Moving those declarations would hand out
// unfinished members. A platform without a clock gets the system one.
SidecarNativeBridge::SidecarNativeBridge(const platform::Platform& platform,
                                         std::optional<std::string> customKeyword,
                                         AppLogger& logger)
    : runtime_(platform.runtime), notifyService_(platform.notifyService),
      defaultCenter_(platform.defaultCenter), mainQueue_(platform.mainQueue),
      clock_(platform.clock ? platform.clock : dispatch::Clock::system()), logger_(logger),
      customKeyword_(std::move(customKeyword)), bridgeQueue_(bridgeQueueLabel, clock_),
      connectQueue_(connectQueueLabel, clock_), disconnectQueue_(disconnectQueueLabel, clock_),
      bridgeSequence_(dispatch::SequenceChecker::queue(bridgeQueue_)),
      connectSequence_(dispatch::SequenceChecker::queue(connectQueue_)) {
    // Never unloaded: the classes it registered must stay valid for the life of the process.
    sidecarHandle_ = platform.dynamicLoader.openLazy(frameworkPath);

    // Has to follow openLazy, since loading the framework is what registers its classes. If the
    // class, the method or an object result is lacking, managerObject_ stays null and
    // isFrameworkAvailable() answers false.
    if (const auto managerClass = runtime_.lookUpClass("SidecarDisplayManager")) {
        if (const auto sharedManager =
                SidecarRuntimeSafety::safeClassIMP(runtime_, managerClass, "sharedManager")) {
            const auto result = (*sharedManager)(managerClass, {});
            if (const auto* object = result.as<platform::ObjCValue::Object>()) {
                managerObject_ = object->ref;
            }
        }
    }
    deviceClass_ = runtime_.lookUpClass("SidecarDevice");

    logger_.info(std::string("SidecarCore loaded=") + boolText(sidecarHandle_ != nullptr) +
                 ", managerAvailable=" + boolText(managerObject_ != nullptr) +
                 ", deviceClassAvailable=" + boolText(deviceClass_ != nullptr));
}

SidecarNativeBridge::~SidecarNativeBridge() {
    // Nothing else can run on the bridge now: every closure holds it weakly and finds it gone.
    bridgeSequence_.assumeTornDown();
    // This function requires the bridge sequence, and the destructor does not run on the bridge
    // queue, so the checker must have been told of the teardown first.
    stopMonitoringNow();
}

// All three queues are asked because a task on any of them may hold the last reference for a
// moment, as a connect attempt does between its waits.
bool SidecarNativeBridge::isOnOwnQueue() const {
    return bridgeQueue_.isCurrent() || connectQueue_.isCurrent() || disconnectQueue_.isCurrent();
}

// MARK: - Settings

SidecarNativeBridge::Snapshots SidecarNativeBridge::currentSnapshots() const {
    // One lock covers both copies, so no write can fall between reading the available and the
    // connected snapshot.
    dispatch::MutexLock lock(stateLock_);
    return {cachedAvailableSnapshot_, cachedConnectedSnapshot_};
}

std::optional<std::string> SidecarNativeBridge::customKeyword() const {
    dispatch::MutexLock lock(stateLock_);
    return customKeyword_;
}

void SidecarNativeBridge::setCustomKeyword(std::optional<std::string> keyword) {
    dispatch::MutexLock lock(stateLock_);
    customKeyword_ = std::move(keyword);
}

bool SidecarNativeBridge::isPollingAllowed() const {
    dispatch::MutexLock lock(stateLock_);
    return pollingAllowed_;
}

// Setting the value it already has changes nothing: a repeated true neither moves pollingOpenedAt_
// nor posts a task. The inner block ends the lock before the task is posted, so stateLock_ is not
// held while entering the queue.
void SidecarNativeBridge::setPollingAllowed(bool allowed) {
    {
        dispatch::MutexLock lock(stateLock_);
        if (pollingAllowed_ == allowed) {
            return;
        }
        pollingAllowed_ = allowed;
        if (allowed) {
            pollingOpenedAt_ = clock_->now();
        }
    }
    // Ticks behind a closed gate would do nothing; sparing them lets a connected agent sleep.
    onBridgeQueue(&SidecarNativeBridge::followPollingGate);
}

bool SidecarNativeBridge::isVirtualDisplayActive() const {
    dispatch::MutexLock lock(stateLock_);
    return virtualDisplayActive_;
}

void SidecarNativeBridge::setVirtualDisplayActive(bool active) {
    dispatch::MutexLock lock(stateLock_);
    virtualDisplayActive_ = active;
}

// Needs no lock, because both references are set in the constructor and stay fixed afterwards.
bool SidecarNativeBridge::isFrameworkAvailable() const {
    return managerObject_ != nullptr && deviceClass_ != nullptr;
}

// MARK: - The framework's lists

std::vector<SidecarNativeBridge::DevicePair> SidecarNativeBridge::forceFetchAllDevices() const {
    if (!deviceClass_) {
        return {};
    }
    std::vector<DevicePair> pairs;
    for (auto& device : SidecarRuntimeSafety::invokeForceFetchAllDevices(runtime_, deviceClass_)) {
        // The order in the braces matters: they are evaluated from left to right, so the snapshot
        // is read before the device is moved away.
        pairs.push_back({SidecarRuntimeSafety::snapshot(runtime_, device), std::move(device)});
    }
    return pairs;
}

std::vector<SidecarNativeBridge::DevicePair>
SidecarNativeBridge::readManagerDevices(const char* selectorName) const {
    if (!managerObject_) {
        return {};
    }
    return SidecarRuntimeSafety::readManagerDevices(runtime_, managerObject_, selectorName);
}

// Static and given the queue, so that an attempt can report without a bridge. The closure keeps
// its own completion and message, as the caller's may be gone by the time the main thread runs it;
// an empty completion posts nothing.
void SidecarNativeBridge::report(dispatch::MainQueue& mainQueue, const Completion& completion,
                                 bool success, std::optional<std::string> message) {
    if (!completion) {
        return;
    }
    mainQueue.async(
        [completion, success, message = std::move(message)] { completion(success, message); });
}

// MARK: - For tests

void SidecarNativeBridge::waitForBridgeQueueForTesting() {
    // On a serial queue an empty synchronous task runs only after the tasks queued earlier, so its
    // return shows they are done.
    bridgeQueue_.sync([] {});
}

void SidecarNativeBridge::waitForAllQueuesForTesting() {
    connectQueue_.sync([] {});
    disconnectQueue_.sync([] {});
    bridgeQueue_.sync([] {});
}

} // namespace halcyra
