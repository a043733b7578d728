// Disconnect requests, on the disconnect queue: the connected Vision Pro is handed to the
// framework's disconnect, which may block up to disconnectTimeoutSeconds.

#include "Dispatch/MainQueue.h"
#include "Halcyra/SidecarNativeBridge.h"
#include "Halcyra/SidecarNativeBridgeSupport.h"
#include "HalcyraCore/L10n.h"

namespace halcyra {

using bridgeSupport::boolText;
using bridgeSupport::snapshotsOf;

// Returns at once; the outcome arrives only through `completion`. The bridge is captured weakly,
// so a queued request does not keep it alive, and the main queue by address, so the answer can be
// reported without the bridge.
void SidecarNativeBridge::disconnectVisionPro(std::optional<std::string> customKeyword,
                                              Completion completion) {
    disconnectQueue_.async([weakSelf = weak_from_this(), mainQueue = &mainQueue_,
                            customKeyword = std::move(customKeyword),
                            completion = std::move(completion)] {
        runDisconnect(weakSelf, *mainQueue, customKeyword, completion);
    });
}

// Works from the weak pointer instead of `this`, and each path through it ends in exactly one
// report.
void SidecarNativeBridge::runDisconnect(const std::weak_ptr<SidecarNativeBridge>& weakSelf,
                                        dispatch::MainQueue& mainQueue,
                                        const std::optional<std::string>& customKeyword,
                                        const Completion& completion) {
    auto self = weakSelf.lock();
    if (!self || !self->managerObject_) {
        return report(mainQueue, completion, false, L10n::t("sidecar.unavailable"));
    }
    const auto connectedDevices = self->readManagerDevices("connectedDevices");
    // The choice is made on snapshots, but the framework call needs the raw device, so the chosen
    // snapshot is matched back against the same list it came from.
    const auto chosen =
        SidecarDeviceSnapshot::selectVisionPro(snapshotsOf(connectedDevices), customKeyword);
    const auto device = chosen ? matchedRawDevice(*chosen, connectedDevices) : nullptr;
    if (!device) {
        self->logger_.warn("disconnectVisionPro: no connected Vision Pro device found");
        return report(mainQueue, completion, false, L10n::t("sidecar.no_connected_device"));
    }

    // Whatever the call needs is taken out while `self` still holds the bridge; past the reset
    // nothing may go through `self`.
    auto& runtime = self->runtime_;
    auto& logger = self->logger_;
    const auto manager = self->managerObject_;
    const auto clock = self->clock_;
    // Not held across the framework call, so releasing the bridge is never held up by it.
    self.reset();
    const auto result = SidecarRuntimeSafety::invokeDisconnect(runtime, manager, device,
                                                               disconnectTimeoutSeconds, *clock);
    logger.info(std::string("disconnectVisionPro finished: ok=") + boolText(result.success) +
                ", error=" + result.message.value_or("none"));
    if (result.success) {
        // Locked afresh, as the bridge may have gone during the call; the success is reported
        // either way.
        if (auto bridge = weakSelf.lock()) {
            {
                dispatch::MutexLock lock(bridge->stateLock_);
                bridge->cachedConnectedSnapshot_.reset();
            }
            // Without a relay fetch, and silent unless something changed. The comparison uses the
            // last emitted snapshots, so the cache reset above does not by itself cause a
            // callback.
            bridge->onBridgeQueue(&SidecarNativeBridge::refreshSnapshotsNow,
                                  std::string("postDisconnect"), false, true);
        }
    }
    report(mainQueue, completion, result.success, result.message);
}

} // namespace halcyra
