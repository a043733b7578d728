#pragma once

#include "Halcyra/SidecarNativeBridge.h"

namespace halcyra {

// One connect request, run on the connect queue: it checks that there is something to do,
// searches for the Vision Pro until it shows up or the wait window closes, pausing in between,
// calls the framework's connect once for what it found, and reports exactly once, on the main
// thread. A newer request or a cancel makes its token stale; from then on it reports
// cancelled at its next look. It holds the bridge only between its waits and framework calls,
// so releasing the bridge is never held up by it: a released bridge counts as a cancel.
class SidecarNativeBridge::ConnectAttempt {
public:
    struct Request {
        std::optional<std::string> preferredDeviceID;
        std::optional<std::string> customKeyword;
        double waitWindowSeconds = 0;
    };

    ConnectAttempt(SidecarNativeBridge& bridge, Token token, Request request,
                   Completion completion);

    void run();

private:
    using Bridge = std::shared_ptr<SidecarNativeBridge>;

    // The bridge while it lives and this attempt is still the current one; null otherwise.
    Bridge currentBridge() const;
    // Whether the attempt has anything to do; reports when it has not.
    bool begin(SidecarNativeBridge& bridge);
    // One look for the headset; every relayFetchIntervalSeconds it asks the relay as well.
    std::optional<DevicePair> search(const SidecarNativeBridge& bridge);
    bool windowClosed() const;
    // Waits until the next search, in steps short enough to notice a cancel in time; the
    // bridge again afterwards, null when the attempt was cancelled or the bridge released.
    Bridge pause();
    void connect(Bridge bridge, const DevicePair& found);
    void finishNotFound(const SidecarNativeBridge& bridge);

    void report(bool success, std::optional<std::string> message) const;
    void reportCancelled() const;

    const std::weak_ptr<SidecarNativeBridge> bridge_;
    dispatch::MainQueue& mainQueue_;
    // Outlives the bridge, for the waits and the framework call made without it.
    const std::shared_ptr<dispatch::Clock> clock_;
    const Token token_;
    const Request request_;
    const Completion completion_;
    dispatch::Clock::time_point deadline_{};
    std::optional<dispatch::Clock::time_point> lastRelayFetch_;
};

} // namespace halcyra
