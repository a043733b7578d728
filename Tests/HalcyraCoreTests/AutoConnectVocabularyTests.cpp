/*
 * Checks the vocabulary of the auto-connect logic: the configuration values, the events that go in
 * and the actions that come out. Each is treated as a plain value that can be copied, compared
 * and, for actions, printed. The tests pair values that differ in a single respect, so an equality
 * that overlooks a field or a case shows up. Each test builds its own values and needs no order.
 */
#include "HalcyraCore/AutoConnectAction.h"
#include "HalcyraCore/AutoConnectConfig.h"
#include "HalcyraCore/AutoConnectEvent.h"

#include <chrono>
#include <gtest/gtest.h>
#include <variant>
#include <vector>

namespace halcyra {
namespace {

using namespace std::chrono;
using Event = AutoConnectEvent;
using Action = AutoConnectAction;

const system_clock::time_point kNow = sys_days{2025y / 1 / 31} + 9h;

TEST(AutoConnectConfigTest, AgentValuesAndEquality) {
    const AutoConnectConfig agent = AutoConnectConfig::agentConfiguration();
    EXPECT_EQ(agent.absenceResetInterval, 15.0);
    EXPECT_EQ(agent.maxAutoAttempts, 3);
    EXPECT_EQ(agent.autoRetryDelays, (std::vector<double>{1.5, 3.0}));
    EXPECT_EQ(agent.autoFailureCooldown, 30.0);
    EXPECT_EQ(agent.manualWaitWindow, 15.0);
    EXPECT_EQ(agent.postSuccessVerificationDelay, 6.0);
    EXPECT_EQ(agent, AutoConnectConfig::agentConfiguration());

    // The two copies vary the list in different ways: {1.5, 3.5} has the same length but another
    // element, and {1.5} is a mere prefix. Comparing only lengths, or only the elements both lists
    // have, would miss one of them.
    AutoConnectConfig otherSecondDelay = agent;
    otherSecondDelay.autoRetryDelays[1] = 3.5;
    EXPECT_NE(agent, otherSecondDelay);
    AutoConnectConfig shorterList = agent;
    shorterList.autoRetryDelays.pop_back();
    EXPECT_NE(agent, shorterList);
}

TEST(AutoConnectEventTest, EqualOnlyWithSameCaseAndPayload) {
    // The last field is the status, 0 here and 7 in the copy, so the two snapshots differ in
    // nothing else. Equality of events must reach down into this nested value.
    const SidecarDeviceSnapshot vp{"ID-1", "Apple Vision Pro", "RealityDevice14,1", true, true, 0};
    SidecarDeviceSnapshot otherStatus = vp;
    otherStatus.status = 7;

    const Event unlocked = Event::screenUnlocked{vp, kNow};
    EXPECT_EQ(unlocked, Event(Event::screenUnlocked{vp, kNow}));
    EXPECT_NE(unlocked, Event(Event::screenUnlocked{otherStatus, kNow}));
    EXPECT_NE(unlocked, Event(Event::screenUnlocked{std::nullopt, kNow}));
    EXPECT_NE(unlocked, Event(Event::screenUnlocked{vp, kNow + 1s}));
    // Both events carry the same snapshot and the same time, so it is the case that must tell them
    // apart.
    EXPECT_NE(Event(Event::retryTimerFired{vp, false, kNow}),
              Event(Event::screenUnlocked{vp, kNow}));
    EXPECT_NE(Event(Event::connectAttemptFinished{false, std::nullopt, kNow, 1, false}),
              Event(Event::connectAttemptFinished{false, std::nullopt, kNow, 2, false}));
    EXPECT_TRUE(unlocked.is<Event::screenUnlocked>());
    EXPECT_EQ(unlocked.get<Event::boot>(), nullptr);

    // Built from designated fields and read with standard variant access.
    const Event finished = Event::connectAttemptFinished{
        .success = true, .now = kNow, .attemptID = 3, .alreadyConnected = true};
    // The designated form above leaves out the second field. Comparing it with the positional form
    // shows that the field then holds no value.
    EXPECT_EQ(finished, Event(Event::connectAttemptFinished{true, std::nullopt, kNow, 3, true}));
    ASSERT_TRUE(std::holds_alternative<Event::connectAttemptFinished>(finished));
    EXPECT_EQ(std::get<Event::connectAttemptFinished>(finished).attemptID, 3u);
    EXPECT_EQ(std::get_if<Event::boot>(&finished), nullptr);
}

TEST(AutoConnectActionTest, EqualityAndPrintedForm) {
    EXPECT_EQ(Action(Action::scheduleRetry{1.5}), Action(Action::scheduleRetry{1.5}));
    // Both cases carry the same number, 1.5, so comparing payloads alone would wrongly call them
    // equal.
    EXPECT_NE(Action(Action::scheduleRetry{1.5}), Action(Action::scheduleAbsenceCheck{1.5}));
    EXPECT_NE(Action(Action::setPreventDisplaySleep{true}),
              Action(Action::setPreventDisplaySleep{false}));
    EXPECT_EQ(Action(Action::cancelRetry{}), Action(Action::cancelRetry{}));
    const std::vector<Action> actions = {Action::cancelRetry{},
                                         Action::setPreventDisplaySleep{.value = true}};
    // Comparing whole lists checks the order as well as the content, and relies on the equality of
    // the single action.
    EXPECT_EQ(actions,
              (std::vector<Action>{Action::cancelRetry{}, Action::setPreventDisplaySleep{true}}));
    EXPECT_EQ(std::get<Action::setPreventDisplaySleep>(actions[1]).value, true);

    // Numbers print in short decimal form, and whole ones keep their fraction: 15 gives 15.0, and
    // 0.1 stays 0.1 without trailing digits. Optional texts print as nil or wrapped in Optional,
    // while the sleep flag and the status text print without a label. Texts are escaped, so the
    // apostrophe in the status text gains a backslash.
    const std::pair<Action, std::string> printed[] = {
        {Action::connectNative{"ID-1", "Apple Vision Pro", false, 0.0},
         R"(connectNative(deviceID: Optional("ID-1"), deviceName: Optional("Apple Vision Pro"), manual: false, waitWindowSeconds: 0.0))"},
        {Action::connectNative{std::nullopt, std::nullopt, true, 15.0},
         "connectNative(deviceID: nil, deviceName: nil, manual: true, waitWindowSeconds: 15.0)"},
        {Action::scheduleRetry{1.5}, "scheduleRetry(after: 1.5)"},
        {Action::scheduleAbsenceCheck{0.1}, "scheduleAbsenceCheck(after: 0.1)"},
        {Action::setPreventDisplaySleep{true}, "setPreventDisplaySleep(true)"},
        {Action::flashStatusText{"It's on"}, R"(flashStatusText("It\'s on"))"},
        {Action::cancelPendingConnect{}, "cancelPendingConnect"},
    };
    for (const auto& [action, text] : printed) {
        EXPECT_EQ(action.description(), text);
    }
}

} // namespace
} // namespace halcyra
