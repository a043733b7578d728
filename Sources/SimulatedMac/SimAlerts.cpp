#include "SimulatedMac/SimAlerts.h"

#include "Dispatch/MainQueue.h"
#include "Dispatch/RunLoop.h"
#include "SimulatedMac/SimApplication.h"

namespace halcyra::sim {

void SimAlerts::enqueueAnswer(SimAlertAnswer answer) {
    {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
    }
    // Reaches alerts waiting off the main thread, which block on the condition variable rather
    // than in a run loop.
    answered_.notify_all();
    // Wakes an alert waiting on the main loop, which looks again after each task.
    dispatch::RunLoop::main().perform([] {});
}

std::size_t SimAlerts::pendingAnswerCount() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
}

std::vector<SimAlerts::Record> SimAlerts::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::optional<SimAlerts::Record> SimAlerts::showing() const {
    std::lock_guard lock(mutex_);
    if (!showing_ || records_.empty()) {
        return std::nullopt;
    }
    return records_.back();
}

void SimAlerts::reset() {
    std::lock_guard lock(mutex_);
    answers_.clear();
    records_.clear();
    showing_ = false;
}

std::optional<SimAlertAnswer> SimAlerts::takeAnswer() {
    std::lock_guard lock(mutex_);
    if (answers_.empty()) {
        return std::nullopt;
    }
    auto answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

void SimAlerts::runMainLoopUntil(const std::function<bool()>& answered) {
    // A year per round: the wait has no end of its own, the loop just needs a bound.
    while (!dispatch::RunLoop::main().runUntil(answered, 365.0 * 24 * 3600)) {
    }
}

SimAlertAnswer SimAlerts::run(const Record& shown, const ModalLoop& modalLoop) {
    {
        std::lock_guard lock(mutex_);
        records_.push_back(shown);
        showing_ = true;
    }
    if (!dispatch::MainQueue::isMainThread()) {
        std::unique_lock lock(mutex_);
        answered_.wait(lock, [this] { return !answers_.empty(); });
        auto answer = std::move(answers_.front());
        answers_.pop_front();
        return answer;
    }
    const auto& application = application_;
    std::optional<SimAlertAnswer> answer;
    const auto answeredOrEnding = [&] {
        answer = takeAnswer();
        return answer.has_value() || application.isTerminating();
    };
    {
        // The simulated user answers in their own time: meanwhile the main thread is as idle
        // as it is between events, whichever event loop it waits in.
        const dispatch::RunLoop::Waiting waiting(dispatch::RunLoop::main());
        modalLoop(answeredOrEnding);
    }
    if (!answer) {
        return {SimAlertAnswer::abortResponse, std::nullopt};
    }
    return *answer;
}

void SimAlerts::finish(platform::Alert::ModalResponse response, const std::string& fieldFinalText) {
    std::lock_guard lock(mutex_);
    // After a reset during the alert there is no record left to complete, so the outcome is
    // dropped.
    if (showing_ && !records_.empty()) {
        records_.back().response = response;
        records_.back().fieldFinalText = fieldFinalText;
    }
    showing_ = false;
}

} // namespace halcyra::sim
