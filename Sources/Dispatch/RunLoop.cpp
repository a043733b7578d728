#include "Dispatch/RunLoop.h"

#include "Dispatch/MainQueue.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace halcyra::dispatch {

namespace {
using RealClock = std::chrono::steady_clock;
} // namespace

struct RunLoop::State {
    using Key = std::pair<Clock::time_point, TaskToken>;

    // Moves every scheduled task that is due into the ready list, in due order.
    void promoteDueLocked() {
        if (scheduled.empty()) {
            return;
        }
        const auto now = clock->now();
        while (!scheduled.empty() && scheduled.begin()->first.first <= now) {
            auto node = scheduled.extract(scheduled.begin());
            // From here on the token is unknown to cancelPerform, although the task may still be
            // waiting in the ready list.
            dueOf.erase(node.key().second);
            ready.push_back(std::move(node.mapped()));
        }
    }

    // On a clock that moves only when told, tells it whether the loop has work ready or due and
    // whether a task is at work (running and not waiting in a nested loop or outside it), so
    // that whoever lets time pass knows when the main thread has caught up.
    void reportLocked() {
        if (!follower) {
            return;
        }
        const bool hasWork = !ready.empty() ||
                             (!scheduled.empty() && scheduled.begin()->first.first <= clock->now());
        const bool busy = !activity.empty() && activity.back() == Activity::running;
        // What starts is told before what ends, so that a task taken from the ready list is
        // never, for a moment, neither ready nor at work.
        if (hasWork && !reportedReady) {
            reportedReady = true;
            follower->setReady(true);
        }
        if (busy && !reportedBusy) {
            reportedBusy = true;
            follower->setBusy(true);
        }
        if (!hasWork && reportedReady) {
            reportedReady = false;
            follower->setReady(false);
        }
        if (!busy && reportedBusy) {
            reportedBusy = false;
            follower->setBusy(false);
        }
    }

    // Takes back what reportLocked told the clock, before the loop leaves it.
    void withdrawReportLocked() {
        if (!follower) {
            return;
        }
        if (std::exchange(reportedReady, false)) {
            follower->setReady(false);
        }
        if (std::exchange(reportedBusy, false)) {
            follower->setBusy(false);
        }
    }

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> ready;
    std::map<Key, std::function<void()>> scheduled;
    std::unordered_map<TaskToken, Clock::time_point> dueOf;
    std::shared_ptr<Clock> clock = Clock::system();
    // Null on a clock that moves by itself.
    std::unique_ptr<ClockFollower> follower;
    // What the main thread does, outermost first: running a task, or, inside one, waiting for
    // work in the loop or for something outside it. The innermost decides whether it is busy.
    enum class Activity { running, waiting };
    std::vector<Activity> activity;
    bool reportedReady = false;
    bool reportedBusy = false;
    TaskToken nextToken = 1;
    bool stopRequested = false;
    std::shared_ptr<const std::function<void()>> wakeUpHook;
};

RunLoop::RunLoop() : state_(std::make_unique<State>()) {}

RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
    // Never destroyed: other threads may still post to it while the process exits.
    static RunLoop* const loop = new RunLoop();
    return *loop;
}

void RunLoop::perform(std::function<void()> task) {
    if (!task) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->promoteDueLocked();
        state_->ready.push_back(std::move(task));
        state_->reportLocked();
        state_->wake.notify_all();
    }
    wakeHost();
}

void RunLoop::setWakeUpHook(std::function<void()> hook) {
    auto shared = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
    std::lock_guard lock(state_->mutex);
    state_->wakeUpHook = std::move(shared);
}

// Tasks in the ready list are not counted. The result can lie in the past, because due tasks leave
// the schedule only when perform or runOne promotes them.
std::optional<Clock::time_point> RunLoop::nextDueTime() const {
    std::lock_guard lock(state_->mutex);
    if (state_->scheduled.empty()) {
        return std::nullopt;
    }
    return state_->scheduled.begin()->first.first;
}

// Copies the shared pointer under the lock and calls the hook outside it; the copy keeps the hook
// alive if another thread replaces it meanwhile.
void RunLoop::wakeHost() {
    std::shared_ptr<const std::function<void()>> hook;
    {
        std::lock_guard lock(state_->mutex);
        hook = state_->wakeUpHook;
    }
    if (hook) {
        (*hook)();
    }
}

RunLoop::TaskToken RunLoop::performAfter(Clock::duration delay, std::function<void()> task) {
    if (!task) {
        return 0;
    }
    TaskToken token = 0;
    {
        std::lock_guard lock(state_->mutex);
        token = state_->nextToken++;
        const auto due = state_->clock->now() + std::max(delay, Clock::duration::zero());
        state_->scheduled.emplace(State::Key{due, token}, std::move(task));
        state_->dueOf.emplace(token, due);
        state_->reportLocked();
        state_->wake.notify_all();
    }
    wakeHost();
    return token;
}

bool RunLoop::cancelPerform(TaskToken token) {
    decltype(state_->scheduled)::node_type removed;
    std::lock_guard lock(state_->mutex);
    const auto it = state_->dueOf.find(token);
    if (it == state_->dueOf.end()) {
        return false;
    }
    removed = state_->scheduled.extract(State::Key{it->second, token});
    state_->dueOf.erase(it);
    state_->reportLocked();
    // `removed` is destroyed after the lock is released: its captures may run any code.
    return true;
}

void RunLoop::setClock(std::shared_ptr<Clock> clock) {
    if (!clock) {
        clock = Clock::system();
    }
    // The loop lives forever, so the follower may refer to it directly.
    auto follower = clock->follow(
        ClockFollower::Kind::mainLoop,
        [this] {
            bool due = false;
            {
                std::lock_guard lock(state_->mutex);
                state_->reportLocked();
                due = state_->reportedReady;
                // The loop, or a host of it, runs only when there is something to run: a move
                // that makes nothing due costs the main thread nothing.
                if (due) {
                    state_->wake.notify_all();
                }
            }
            if (due) {
                wakeHost();
            }
        },
        [this] { return nextDueTime(); });
    std::shared_ptr<Clock> old;
    std::unique_ptr<ClockFollower> oldFollower;
    {
        std::lock_guard lock(state_->mutex);
        state_->withdrawReportLocked();
        old = std::exchange(state_->clock, clock);
        oldFollower = std::exchange(state_->follower, std::move(follower));
        // Pending tasks keep the time they had left, now counted on the new clock.
        const auto oldNow = old->now();
        const auto newNow = clock->now();
        decltype(state_->scheduled) rebased;
        for (auto& [key, task] : state_->scheduled) {
            const auto due = newNow + std::max(key.first - oldNow, Clock::duration::zero());
            rebased.emplace(State::Key{due, key.second}, std::move(task));
            state_->dueOf[key.second] = due;
        }
        state_->scheduled.swap(rebased);
        state_->reportLocked();
        state_->wake.notify_all();
    }
    wakeHost();
    // Outside the lock: its end waits for a call of it running elsewhere, which takes the lock.
    oldFollower.reset();
}

std::shared_ptr<Clock> RunLoop::clock() const {
    std::lock_guard lock(state_->mutex);
    return state_->clock;
}

void RunLoop::stop() {
    std::lock_guard lock(state_->mutex);
    // The flag stays set until run() consumes it or discardAll() clears it.
    state_->stopRequested = true;
    state_->wake.notify_all();
}

bool RunLoop::runOne() {
    std::function<void()> task;
    {
        std::lock_guard lock(state_->mutex);
        state_->promoteDueLocked();
        if (state_->ready.empty()) {
            return false;
        }
        task = std::move(state_->ready.front());
        state_->ready.pop_front();
        state_->activity.push_back(State::Activity::running);
        state_->reportLocked();
    }
    // Also when the task throws (a host may catch it).
    struct Finished {
        State& state;
        std::function<void()>& task;
        ~Finished() {
            // Captures go before the loop counts the task as done.
            task = nullptr;
            std::lock_guard lock(state.mutex);
            state.activity.pop_back();
            state.reportLocked();
        }
    } finished{*state_, task};
    task();
    return true;
}

RunLoop::Waiting::Waiting(RunLoop& loop) : loop_(loop) {
    std::lock_guard lock(loop_.state_->mutex);
    loop_.state_->activity.push_back(State::Activity::waiting);
    loop_.state_->reportLocked();
}

RunLoop::Waiting::~Waiting() {
    std::lock_guard lock(loop_.state_->mutex);
    loop_.state_->activity.pop_back();
    loop_.state_->reportLocked();
}

void RunLoop::waitForWork(const Clock::time_point* clockLimit,
                          const RealClock::time_point* realLimit) {
    std::unique_lock lock(state_->mutex);
    if (!state_->ready.empty() || state_->stopRequested) {
        return;
    }
    const auto now = state_->clock->now();
    std::optional<Clock::time_point> target;
    if (!state_->scheduled.empty()) {
        target = state_->scheduled.begin()->first.first;
    }
    if (clockLimit && (!target || *clockLimit < *target)) {
        target = *clockLimit;
    }
    if (target && *target <= now) {
        return;
    }
    // A clock that moves only when told does not move by waiting; its follower wakes the loop
    // when it moved.
    std::optional<RealClock::time_point> deadline;
    if (target && state_->clock->movesByItself()) {
        deadline = RealClock::now() + (*target - now);
    }
    if (realLimit && (!deadline || *realLimit < *deadline)) {
        deadline = *realLimit;
    }
    // A task that runs the loop again is not at work while the loop waits.
    state_->activity.push_back(State::Activity::waiting);
    state_->reportLocked();
    if (deadline) {
        state_->wake.wait_until(lock, *deadline);
    } else {
        state_->wake.wait(lock);
    }
    state_->activity.pop_back();
    state_->reportLocked();
}

void RunLoop::run() {
    if (!MainQueue::isMainThread()) {
        return;
    }
    for (;;) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->stopRequested) {
                // Cleared on the way out, so one stop() ends one run().
                state_->stopRequested = false;
                return;
            }
        }
        if (!runOne()) {
            waitForWork(nullptr, nullptr);
        }
    }
}

bool RunLoop::runUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    const auto holds = [&condition] { return condition && condition(); };
    if (!MainQueue::isMainThread()) {
        return holds();
    }
    if (holds()) {
        return true;
    }
    const auto clk = clock();
    const bool movesByItself = clk->movesByItself();
    const auto span = secondsToDuration(timeoutSeconds);
    const auto clockEnd = clk->now() + span;
    // Also a backstop in case a task swaps the clock while we run.
    const auto realEnd = RealClock::now() + span;
    for (;;) {
        while (runOne()) {
            if (holds()) {
                return true;
            }
        }
        if ((movesByItself && clk->now() >= clockEnd) || RealClock::now() >= realEnd) {
            return holds();
        }
        waitForWork(movesByItself ? &clockEnd : nullptr, &realEnd);
    }
}

void RunLoop::runFor(double seconds) {
    if (!MainQueue::isMainThread()) {
        return;
    }
    const auto clk = clock();
    const auto span = secondsToDuration(seconds);
    if (!clk->movesByItself()) {
        runSteppedWindow(*clk, clk->now() + span);
        return;
    }
    const auto end = clk->now() + span;
    const auto realEnd = RealClock::now() + span;
    while (clk->now() < end && RealClock::now() < realEnd) {
        if (!runOne()) {
            waitForWork(&end, &realEnd);
        }
    }
}

void RunLoop::runSteppedWindow(Clock& clock, Clock::time_point end) {
    for (;;) {
        while (runOne()) {
        }
        std::optional<Clock::time_point> next;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->scheduled.empty()) {
                next = state_->scheduled.begin()->first.first;
            }
        }
        const auto now = clock.now();
        if (next && *next <= end) {
            clock.advance(*next - now);
            continue;
        }
        if (now < end) {
            clock.advance(end - now);
        }
        while (runOne()) {
        }
        return;
    }
}

void RunLoop::discardAll() {
    std::deque<std::function<void()>> ready;
    decltype(state_->scheduled) scheduled;
    {
        std::lock_guard lock(state_->mutex);
        ready.swap(state_->ready);
        scheduled.swap(state_->scheduled);
        state_->dueOf.clear();
        state_->stopRequested = false;
        state_->reportLocked();
    }
    // Destroyed here, outside the lock: their captures may post again.
}

void RunLoop::runUntilIdle() {
    if (!MainQueue::isMainThread()) {
        return;
    }
    // Each runOne promotes again, so tasks that come due during the drain are run too.
    while (runOne()) {
    }
}

} // namespace halcyra::dispatch
