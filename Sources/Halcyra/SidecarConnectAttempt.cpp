/*
 * Runs one connect request as a loop on the connect queue: check the preconditions, look for the
 * headset, then either call the framework or pause and look again. The weak bridge reference is
 * locked again after each wait and after the framework call, and the token is tested with it. Each
 * path out of run() passes through one report, so a new exit has to report as well.
 */
#include "Halcyra/SidecarConnectAttempt.h"

#include "Halcyra/SidecarNativeBridgeSupport.h"
#include "HalcyraCore/L10n.h"

#include <algorithm>

namespace halcyra {

using bridgeSupport::boolText;
using bridgeSupport::secondsSince;

// Takes the clock and the main queue out of the bridge now, because a cancelled result may have to
// be posted after the bridge is gone.
SidecarNativeBridge::ConnectAttempt::ConnectAttempt(SidecarNativeBridge& bridge, Token token,
                                                    Request request, Completion completion)
    : bridge_(bridge.weak_from_this()), mainQueue_(bridge.mainQueue_), clock_(bridge.clock_),
      token_(token), request_(std::move(request)), completion_(std::move(completion)) {}

void SidecarNativeBridge::ConnectAttempt::run() {
    auto bridge = currentBridge();
    if (!bridge) {
        return reportCancelled();
    }
    bridge->connectSequence_.assertCurrent();
    if (!begin(*bridge)) {
        return;
    }
    // The window starts here, not when the request was made: time spent queued behind an earlier
    // attempt, or in the checks of begin(), does not use it up.
    deadline_ = clock_->now() + dispatch::secondsToDuration(request_.waitWindowSeconds);
    for (;;) {
        // Superseded or cancelled since the last look: reading the framework takes time.
        if (!bridge->isTokenActive(token_)) {
            return reportCancelled();
        }
        // Searching comes before the window check, so a request with a window of 0 still gets one
        // look.
        if (const auto found = search(*bridge)) {
            return connect(std::move(bridge), *found);
        }
        if (windowClosed()) {
            return finishNotFound(*bridge);
        }
        // Without this reset the old reference would live until pause() returned, since the
        // assignment replaces it only then.
        bridge.reset();
        bridge = pause();
        if (!bridge) {
            return reportCancelled();
        }
    }
}

SidecarNativeBridge::ConnectAttempt::Bridge
SidecarNativeBridge::ConnectAttempt::currentBridge() const {
    auto bridge = bridge_.lock();
    return bridge && bridge->isTokenActive(token_) ? bridge : nullptr;
}

bool SidecarNativeBridge::ConnectAttempt::begin(SidecarNativeBridge& bridge) {
    if (!bridge.isFrameworkAvailable()) {
        bridge.logger_.error("connectVisionPro failed: SidecarCore unavailable");
        report(false, L10n::t("sidecar.unavailable"));
        return false;
    }
    // Already being connected counts as success, without a message, and no framework connect is
    // made.
    if (bridge.alreadyConnected(request_.customKeyword)) {
        bridge.logger_.info("connectVisionPro aborted safely: Vision Pro already connected");
        report(true, std::nullopt);
        return false;
    }
    return true;
}

std::optional<SidecarNativeBridge::DevicePair>
SidecarNativeBridge::ConnectAttempt::search(const SidecarNativeBridge& bridge) {
    // The time is read before the fetch, so a slow fetch counts towards its own interval. With
    // quick searches at 0, 0.5, 1.0 and 1.5 s, the relay is asked at 0 and 1.5 s.
    const auto searchedAt = clock_->now();
    const bool forceRelay =
        !lastRelayFetch_ || secondsSince(*lastRelayFetch_, searchedAt) >= relayFetchIntervalSeconds;
    if (forceRelay) {
        lastRelayFetch_ = searchedAt;
    }
    return bridge.findLiveVisionPro(request_.preferredDeviceID, request_.customKeyword, forceRelay);
}

bool SidecarNativeBridge::ConnectAttempt::windowClosed() const {
    return request_.waitWindowSeconds <= 0 || clock_->now() >= deadline_;
}

SidecarNativeBridge::ConnectAttempt::Bridge SidecarNativeBridge::ConnectAttempt::pause() {
    // Capped at the deadline so that a last search runs as the window closes: a window of 1.2 s
    // with quick searches looks at 0, 0.5, 1.0 and 1.2 s.
    const auto wakeAt =
        std::min(clock_->now() + dispatch::secondsToDuration(searchPauseSeconds), deadline_);
    for (;;) {
        auto bridge = currentBridge();
        const auto now = clock_->now();
        if (!bridge || now >= wakeAt) {
            return bridge;
        }
        // If the owner let go during the sleep while this reference was held, the last one would
        // be dropped on the connect queue and the destruction would have to go through the main
        // queue.
        bridge.reset();
        // Until a moment, not for a span: time that passed since `now` was read (a manual
        // clock's advance) is not slept again.
        clock_->sleepUntil(
            std::min(wakeAt, now + dispatch::secondsToDuration(longestSleepSeconds)));
    }
}

// Takes the bridge by value: run() moves its reference in, so the reset before the framework call
// gives up the only one the attempt holds.
void SidecarNativeBridge::ConnectAttempt::connect(Bridge bridge, const DevicePair& found) {
    const auto& snapshot = found.snapshot;
    bridge->logger_.info("Invoking SidecarDisplayManager.connectToDevice for " + snapshot.name +
                         " (id=" + snapshot.id + ", isReality=" +
                         boolText(snapshot.isRealityDevice) + ", model=" + snapshot.model + ")");
    auto& runtime = bridge->runtime_;
    const auto manager = bridge->managerObject_;
    bridge.reset();
    const auto result = SidecarRuntimeSafety::invokeConnect(runtime, manager, found.device,
                                                            connectTimeoutSeconds, *clock_);
    bridge = currentBridge();
    // Superseded, cancelled or released meanwhile: whatever the framework answered.
    if (!bridge) {
        return reportCancelled();
    }
    if (result.success) {
        bridge->logger_.info("SidecarDisplayManager.connectToDevice succeeded for " +
                             snapshot.name);
        // Queued before the result is reported. The two flags ask for no forced relay fetch and
        // for a notification only if the snapshots changed.
        bridge->onBridgeQueue(&SidecarNativeBridge::refreshSnapshotsNow, std::string("postConnect"),
                              false, true);
    } else {
        bridge->logger_.warn("SidecarDisplayManager.connectToDevice failed: " +
                             result.message.value_or("unknown error"));
    }
    // A failed framework call is not repeated within the attempt.
    report(result.success, result.message);
}

void SidecarNativeBridge::ConnectAttempt::finishNotFound(const SidecarNativeBridge& bridge) {
    // Cancelled during the last search.
    if (!bridge.isTokenActive(token_)) {
        return reportCancelled();
    }
    // Only a request that had time to wait can time out; one with a window of 0 looked once and is
    // told that nothing was found.
    const auto message =
        L10n::t(request_.waitWindowSeconds > 0 ? "sidecar.timeout_not_found" : "sidecar.not_found");
    bridge.logger_.info("connectVisionPro finished without target: " + message);
    report(false, message);
}

void SidecarNativeBridge::ConnectAttempt::report(bool success,
                                                 std::optional<std::string> message) const {
    SidecarNativeBridge::report(mainQueue_, completion_, success, std::move(message));
}

void SidecarNativeBridge::ConnectAttempt::reportCancelled() const {
    report(false, L10n::t("sidecar.cancelled"));
}

} // namespace halcyra
