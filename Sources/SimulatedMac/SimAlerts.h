#pragma once

#include "SimulatedMac/SimAlertAnswer.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace halcyra::sim {

class SimApplication;

// The simulated user in front of the alerts, one per world: answers are queued (from any
// thread) and each alert that runs takes the oldest. An alert that finds none waits for one,
// as a real alert waits for a click: on the main thread it keeps the main loop running
// meanwhile (so the control surface that queues the answer is still served), and it ends with
// SimAlertAnswer::abortResponse if the application terminates first. Every alert shown is
// recorded, with the answer it got.
class SimAlerts {
public:
    // Alerts end early once `application` terminates.
    explicit SimAlerts(const SimApplication& application) : application_(application) {}
    SimAlerts(const SimAlerts&) = delete;
    SimAlerts& operator=(const SimAlerts&) = delete;

    struct Record {
        std::string messageText;
        std::string informativeText;
        std::vector<std::string> buttons;
        bool hasTextField = false;
        std::string fieldInitialText;
        std::string fieldPlaceholder;
        double fieldWidth = 0;
        double fieldHeight = 0;
        // Set once the alert has ended.
        std::optional<platform::Alert::ModalResponse> response;
        std::string fieldFinalText;
    };

    void enqueueAnswer(SimAlertAnswer answer);
    std::size_t pendingAnswerCount() const;

    // Every alert shown so far, oldest first; one still showing is last, without a response.
    std::vector<Record> records() const;
    // The alert showing now, if any.
    std::optional<Record> showing() const;

    // Drops queued answers and records (tests).
    void reset();

    // How an alert on the main thread waits: it runs the application's event loop until
    // `answered` holds, which it checks after each event.
    using ModalLoop = std::function<void(const std::function<bool()>& answered)>;
    // The simulated Mac's own: the main run loop.
    static void runMainLoopUntil(const std::function<bool()>& answered);

    // For SimAlert: records `shown` as showing, waits for an answer (on the main thread in
    // `modalLoop`), records its end.
    SimAlertAnswer run(const Record& shown, const ModalLoop& modalLoop = runMainLoopUntil);
    void finish(platform::Alert::ModalResponse response, const std::string& fieldFinalText);

private:
    std::optional<SimAlertAnswer> takeAnswer();

    const SimApplication& application_;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::deque<SimAlertAnswer> answers_;
    std::vector<Record> records_;
    bool showing_ = false;
};

} // namespace halcyra::sim
