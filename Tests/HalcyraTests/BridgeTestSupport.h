#pragma once

// A bridge over the stand-in framework on one manual clock shared by the bridge's queues, the
// world's delays and the main loop, so windows of seconds pass at once. The main thread plays
// the owner: it collects the snapshot reports and every completion. Runs once per object
// runtime: the bridge gets that runtime, its stand-in and its default center.

#include "Dispatch/Clock.h"
#include "Dispatch/MainQueue.h"
#include "Dispatch/RunLoop.h"
#include "Halcyra/SidecarNativeBridge.h"
#include "ManualTime/ManualTime.h"
#include "QuietBridge.h"
#include "SimulatedMac/SimNotifyService.h"
#include "SimulatedMac/SimulatedPlatform.h"
#include "Support/CapturedLog.h"
#include "Support/StandInOnRuntime.h"
#include "Support/TemporaryFolder.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halcyra::testing {

inline constexpr const char* visionProID = "6F1C9A52-7D3B-4E8A-9C21-0B5D7E4F3A10";
inline constexpr const char* secondVisionProID = "0A2B3C4D-5E6F-4071-8293-A4B5C6D7E8F9";
inline constexpr const char* iPadID = "11111111-2222-4333-8444-555555555555";

struct Outcome {
    bool success = false;
    std::optional<std::string> message;
    friend bool operator==(const Outcome&, const Outcome&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
        return out << "(" << (outcome.success ? "true" : "false") << ", "
                   << outcome.message.value_or("none") << ")";
    }
};

// Lets the bridge finish what its queues hold (a connect still waiting, a post-connect refresh,
// which would still write to the test's log), moving `clock` on for a connect waiting on it,
// then drops it on the main thread.
inline void release(std::shared_ptr<SidecarNativeBridge>& bridge,
                    dispatch::ManualClock* clock = nullptr) {
    if (bridge) {
        bridge->cancelPendingConnect();
        waitMovingClock(clock, [&bridge] { bridge->waitForAllQueuesForTesting(); });
        bridge.reset();
    }
    dispatch::RunLoop::main().runUntilIdle();
}

class BridgeTest : public testsupport::StandInOnRuntime {
protected:
    void SetUp() override {
        StandInOnRuntime::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        world.setClock(clock);
        dispatch::RunLoop::main().setClock(clock);
        bridge = makeBridge();
    }

    void TearDown() override {
        release(bridge, clock.get());
        dispatch::RunLoop::main().discardAll();
        dispatch::RunLoop::main().setClock(nullptr);
        world.setClock(nullptr);
        StandInOnRuntime::TearDown();
    }

    std::shared_ptr<SidecarNativeBridge> makeBridge(std::optional<std::string> keyword = {}) {
        auto made = SidecarNativeBridge::create(overlay(platform.platform()), std::move(keyword),
                                                log.logger());
        made->onSnapshotUpdate = [this](const SidecarNativeBridge::Snapshot& available,
                                        const SidecarNativeBridge::Snapshot& connected) {
            EXPECT_TRUE(dispatch::MainQueue::isMainThread());
            reports.push_back({available, connected});
        };
        return made;
    }

    // Everything queued on the bridge queue has run, and what it posted to the main thread.
    void settle() {
        bridge->waitForBridgeQueueForTesting();
        dispatch::RunLoop::main().runUntilIdle();
    }

    // Moves the clock on; what came due on the bridge queue has run afterwards.
    void advance(double seconds) {
        clock->advance(seconds);
        settle();
    }

    SidecarNativeBridge::Completion recordInto(std::vector<Outcome>& outcomes) {
        return [&outcomes](bool success, const std::optional<std::string>& message) {
            EXPECT_TRUE(dispatch::MainQueue::isMainThread());
            outcomes.push_back({success, message});
        };
    }

    // Lets the clock run in steps of `step` while a connect or disconnect works: before each
    // step it waits until a worker is blocked on the clock and every queue is quiet, so no
    // worker misses a step. Stops as soon as `done` holds, or after `limitSeconds` of the
    // clock. Calls `onQuiet` whenever all is quiet, just before a step, with the clock's
    // elapsed seconds since the drive began: whatever happens at that time has happened.
    template <typename Done, typename OnQuiet>
    bool drive(Done done, double limitSeconds, double step, OnQuiet onQuiet) {
        const auto start = clock->now();
        const auto realLimit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            dispatch::RunLoop::main().runUntilIdle();
            if (done()) {
                return true;
            }
            const double elapsed = std::chrono::duration<double>(clock->now() - start).count();
            if (elapsed >= limitSeconds - 1e-9) {
                return false;
            }
            if (std::chrono::steady_clock::now() > realLimit) {
                ADD_FAILURE() << "no worker came to wait on the clock";
                return false;
            }
            if (!time->waitForSleepers(1, 0.005)) {
                continue;
            }
            onQuiet(elapsed);
            clock->advance(step);
        }
    }
    template <typename Done> bool drive(Done done, double limitSeconds = 60, double step = 0.1) {
        return drive(done, limitSeconds, step, [](double) {});
    }

    Outcome connectAndWait(std::optional<std::string> preferredID,
                           std::optional<std::string> keyword, double window) {
        std::vector<Outcome> outcomes;
        bridge->connectVisionPro(std::move(preferredID), std::move(keyword), window,
                                 recordInto(outcomes));
        EXPECT_TRUE(drive([&] { return !outcomes.empty(); }));
        return outcomes.empty() ? Outcome{false, "no report"} : outcomes.front();
    }

    Outcome disconnectAndWait(std::optional<std::string> keyword = {}) {
        std::vector<Outcome> outcomes;
        bridge->disconnectVisionPro(std::move(keyword), recordInto(outcomes));
        EXPECT_TRUE(drive([&] { return !outcomes.empty(); }));
        return outcomes.empty() ? Outcome{false, "no report"} : outcomes.front();
    }

    std::size_t callCount(const std::string& selector) const {
        std::size_t count = 0;
        for (const auto& call : world.calls()) {
            count += call.selector == selector ? 1 : 0;
        }
        return count;
    }

    std::shared_ptr<dispatch::ManualTime> time = dispatch::ManualTime::make();
    std::shared_ptr<dispatch::ManualClock> clock = time->clock();
    test::TemporaryFolder folder{"halcyra-bridge"};
    sim::SimulatedPlatform platform{{clock, folder.path() / "defaults.plist"}};
    CapturedLog log;
    std::shared_ptr<SidecarNativeBridge> bridge;
    std::vector<SidecarNativeBridge::Snapshots> reports;
};

inline const std::string loadedLine =
    "INFO SidecarCore loaded=true, managerAvailable=true, deviceClassAvailable=true";

inline std::string registeredLine(const std::string& name, int status = 0) {
    return "INFO Registered Darwin notification " + name + ": status=" + std::to_string(status);
}

} // namespace halcyra::testing
