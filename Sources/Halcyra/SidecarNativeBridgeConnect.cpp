// Connect requests: the token that makes older attempts stale, and how an attempt finds the
// headset among the framework's lists. The attempt itself is SidecarConnectAttempt.

#include "Halcyra/SidecarConnectAttempt.h"
#include "Halcyra/SidecarNativeBridgeSupport.h"

#include <algorithm>
#include <uuid/uuid.h>

namespace halcyra {

using bridgeSupport::snapshotsOf;

void SidecarNativeBridge::connectVisionPro(std::optional<std::string> preferredDeviceID,
                                           std::optional<std::string> customKeyword,
                                           double waitWindowSeconds, Completion completion) {
    Token token{};
    uuid_generate_random(token.data());
    {
        // From here on every older attempt is stale.
        dispatch::MutexLock lock(cancelLock_);
        currentAttemptToken_ = token;
    }
    connectQueue_.async(
        [attempt = ConnectAttempt(
             *this, token,
             {std::move(preferredDeviceID), std::move(customKeyword), waitWindowSeconds},
             std::move(completion))]() mutable { attempt.run(); });
}

void SidecarNativeBridge::cancelPendingConnect() {
    dispatch::MutexLock lock(cancelLock_);
    currentAttemptToken_.reset();
}

bool SidecarNativeBridge::isTokenActive(const Token& token) const {
    dispatch::MutexLock lock(cancelLock_);
    return currentAttemptToken_ == token;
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
    dispatch::MutexLock lock(stateLock_);
    cachedConnectedSnapshot_ = connected;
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

} // namespace halcyra
