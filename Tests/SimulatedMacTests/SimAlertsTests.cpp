/*
 * Checks modal alerts that scripted answers end, with nobody clicking. Answers are queued on the
 * alert store of the shared SimulatedWorld, runModal() takes one to end an alert, and records()
 * then tells what the alert showed and how it ended. Without a queued answer runModal() keeps the
 * main loop turning, so a task queued beforehand can answer the alert or terminate the
 * application. The store is not reset here, and the first case expects exactly two records, so it
 * needs a store that nothing has used before it.
 */
#include "Dispatch/MainQueue.h"
#include "Dispatch/RunLoop.h"
#include "SimulatedMac/SimAlerts.h"
#include "SimulatedMac/SimApplication.h"
#include "SimulatedMac/SimInterfaceFactory.h"
#include "SimulatedMac/SimWorkspace.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace halcyra::sim {
namespace {

using dispatch::MainQueue;
using dispatch::RunLoop;
using platform::Alert;
using ::testing::ElementsAre;

// The order of the two buttons matters: the first one added answers with firstButtonReturn and the
// second with secondButtonReturn.
std::unique_ptr<Alert> keywordAlert(const std::string& current) {
    auto alert = SimInterfaceFactory(sim::SimulatedWorld::current().alerts()).makeAlert();
    alert->setMessageText("Custom keyword");
    alert->setInformativeText("Match devices whose name contains it.");
    alert->addButtonWithTitle("Save");
    alert->addButtonWithTitle("Cancel");
    alert->setAccessoryTextField(current, "e.g. Studio", 288, 24);
    return alert;
}

TEST(SimAlerts, QueuedAnswersEndAlertsInOrderAndAreRecorded) {
    auto& alerts = SimulatedWorld::current().alerts();
    // The spaces around the text are deliberate: they must come back untrimmed from both the alert
    // and its record.
    alerts.enqueueAnswer(SimAlertAnswer::save("  Studio Headset "));
    alerts.enqueueAnswer(SimAlertAnswer::cancel());

    auto first = keywordAlert("old");
    EXPECT_EQ(first->runModal(), Alert::firstButtonReturn);
    EXPECT_EQ(first->accessoryTextFieldValue(), "  Studio Headset ");
    auto second = keywordAlert("old");
    EXPECT_EQ(second->runModal(), Alert::secondButtonReturn);
    // A cancelling answer carries no text, so the field still holds what it was opened with.
    EXPECT_EQ(second->accessoryTextFieldValue(), "old");

    const auto records = alerts.records();
    ASSERT_EQ(records.size(), 2u);
    const auto& shown = records[0];
    EXPECT_EQ(shown.messageText, "Custom keyword");
    EXPECT_EQ(shown.informativeText, "Match devices whose name contains it.");
    EXPECT_THAT(shown.buttons, ElementsAre("Save", "Cancel"));
    EXPECT_TRUE(shown.hasTextField);
    EXPECT_EQ(shown.fieldInitialText, "old");
    EXPECT_EQ(shown.fieldPlaceholder, "e.g. Studio");
    EXPECT_EQ(shown.fieldWidth, 288);
    EXPECT_EQ(shown.fieldHeight, 24);
    EXPECT_EQ(shown.response, Alert::firstButtonReturn);
    EXPECT_EQ(shown.fieldFinalText, "  Studio Headset ");
    EXPECT_EQ(records[1].response, Alert::secondButtonReturn);
    EXPECT_EQ(alerts.showing(), std::nullopt);
    EXPECT_EQ(alerts.pendingAnswerCount(), 0u);
}

// The answer brings text but the alert has no field: the button still counts, and reading the
// field gives an empty string.
TEST(SimAlerts, TypedTextIsIgnoredWithoutAField) {
    SimulatedWorld::current().alerts().enqueueAnswer(SimAlertAnswer::save("typed"));
    auto alert = SimInterfaceFactory(sim::SimulatedWorld::current().alerts()).makeAlert();
    alert->addButtonWithTitle("OK");
    EXPECT_EQ(alert->runModal(), Alert::firstButtonReturn);
    EXPECT_EQ(alert->accessoryTextFieldValue(), "");
}

TEST(SimAlerts, AnAlertWithoutAnswerWaitsWhileTheMainLoopKeepsRunning) {
    auto& alerts = SimulatedWorld::current().alerts();
    bool taskRan = false;
    bool showingSeen = false;
    std::thread answerer;
    // Runs during the modal wait, as the control surface's requests do.
    MainQueue::shared().async([&] {
        taskRan = true;
        showingSeen = alerts.showing().has_value();
        // The answer comes from another thread, so it must reach a runModal() that is already
        // waiting on this one.
        answerer = std::thread([&alerts] { alerts.enqueueAnswer(SimAlertAnswer::save("late")); });
    });

    auto alert = keywordAlert("");
    EXPECT_EQ(alert->runModal(), Alert::firstButtonReturn);
    // runModal() can return only once the task has started this thread, so there is a thread to
    // join.
    answerer.join();
    EXPECT_EQ(alert->accessoryTextFieldValue(), "late");
    EXPECT_TRUE(taskRan);
    EXPECT_TRUE(showingSeen);
}

TEST(SimAlerts, TerminatingTheApplicationAbortsAShowingAlert) {
    // Queued before the alert is shown, so it runs inside the modal wait. No answer is queued,
    // which leaves termination as the way out.
    MainQueue::shared().async([] { SimulatedWorld::current().application().terminate(); });
    auto alert = keywordAlert("kept");
    EXPECT_EQ(alert->runModal(), SimAlertAnswer::abortResponse);
    EXPECT_EQ(alert->accessoryTextFieldValue(), "kept");
    EXPECT_EQ(SimulatedWorld::current().alerts().records().back().response,
              SimAlertAnswer::abortResponse);
    // Empties the shared main loop so nothing left from this case runs in a later one.
    RunLoop::main().discardAll();
}

TEST(SimWorkspace, RecordsEachRevealInOrder) {
    auto& workspace = SimulatedWorld::current().workspace();
    workspace.activateFileViewerSelectingURLs({"/home/u/Library/Logs/Halcyra.log"});
    workspace.activateFileViewerSelectingURLs({"/a", "/b"});
    // Each call makes one entry that holds all its paths: two calls with one and two paths give
    // two entries, not three.
    EXPECT_THAT(workspace.reveals(), ElementsAre(ElementsAre("/home/u/Library/Logs/Halcyra.log"),
                                                 ElementsAre("/a", "/b")));
    workspace.reset();
    EXPECT_TRUE(workspace.reveals().empty());
}

} // namespace
} // namespace halcyra::sim
