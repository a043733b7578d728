#include "Dispatch/SerialQueue.h"

#include "Dispatch/Posix/ThreadSupport.h"
#include "Dispatch/Semaphore.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace halcyra::dispatch::detail {

class QueueTimer;

// How often an idle worker on a clock that moves only when told looks for new work before it
// sleeps.
constexpr int idleLooksBeforeSleep = 200;

// The state shared by a SerialQueue, its thread and its timers. The thread keeps it alive, so
// the queue can go at any time and let the thread finish what was queued on its own.
class SerialQueueCore {
public:
    using Key = std::pair<Clock::time_point, std::uint64_t>;
    struct Delayed {
        std::function<void()> task;
        std::shared_ptr<QueueTimer> timer;
    };
    // A task to run now: either a plain task or a firing of `timer`.
    struct Ready {
        std::function<void()> task;
        std::shared_ptr<QueueTimer> timer;
    };

    SerialQueueCore(std::string label, std::shared_ptr<Clock> clock)
        : label(std::move(label)), clock(std::move(clock)),
          clockMovesByItself(this->clock->movesByItself()) {}

    // These leave `task` untouched when the queue no longer accepts work, so the caller
    // destroys it outside the lock.
    bool enqueue(std::function<void()>& task);
    bool enqueueAt(Clock::time_point due, std::function<void()>& task);
    bool addTimer(const std::shared_ptr<QueueTimer>& timer, Clock::time_point due);
    void removeTimerEntry(QueueTimer& timer);
    void wake();
    // Once, right after construction; an advance may already be waking the core.
    void setFollower(std::unique_ptr<ClockFollower> follower);
    // When the earliest delayed task or timer firing comes due; none when none waits.
    std::optional<Clock::time_point> nextDue();
    void drain();
    void shutdown();
    void runWorker();

    const std::string label;
    const std::shared_ptr<Clock> clock;
    const bool clockMovesByItself;

private:
    void promoteDueLocked();
    void pushReadyLocked(Ready entry);
    void reportReadyLocked();
    void notifyLocked();

    std::mutex mutex_;
    std::condition_variable wake_;
    // Set by everything that may give the idle thread work, so a spurious wake-up of the
    // condition variable does not make it look at the clock.
    bool woken_ = false;
    std::deque<Ready> ready_;
    std::map<Key, Delayed> delayed_;
    std::vector<std::weak_ptr<QueueTimer>> timers_;
    std::uint64_t nextSeq_ = 0;
    // Tasks ever put in `ready_` and tasks finished, for drain().
    std::uint64_t queuedCount_ = 0;
    std::uint64_t finishedCount_ = 0;
    std::condition_variable progress_;
    bool stopping_ = false;
    // On a clock that moves only when told: wakes us after its moves, and hears when the queue
    // has work and when a task runs, so that whoever moves it can wait for quiet. Null on real
    // time. Goes with the core, after the last task: until then the queue's work counts.
    std::unique_ptr<ClockFollower> follower_;
    bool reportedReady_ = false;
    // A task is running. What waits behind it cannot start before it ends, so while it sleeps
    // on the clock the queue is at rest, however much is ready behind it.
    bool running_ = false;
};

class QueueTimer final : public TimerSource {
public:
    QueueTimer(std::weak_ptr<SerialQueueCore> core, Clock::duration interval,
               std::function<void()> handler)
        : interval(interval), core_(std::move(core)),
          handler_(std::make_shared<const std::function<void()>>(std::move(handler))) {}

    void cancel() override {
        markCancelled();
        releaseHandler();
        if (auto core = core_.lock()) {
            core->removeTimerEntry(*this);
        }
    }
    bool isCancelled() const override { return cancelled_.load(std::memory_order_acquire); }

    // On the queue's thread only.
    void fire() {
        std::shared_ptr<const std::function<void()>> handler;
        {
            // Checked under the same lock cancel() releases the handler under: once cancel()
            // returns no firing starts, while one that started keeps the handler to its end.
            std::lock_guard lock(handlerMutex_);
            if (isCancelled()) {
                return;
            }
            handler = interval > Clock::duration::zero() ? handler_ : std::move(handler_);
        }
        if (handler && *handler) {
            (*handler)();
        }
    }
    void markCancelled() { cancelled_.store(true, std::memory_order_release); }
    // Never under the queue's lock: the handler's captures may run any code when they go.
    void releaseHandler() {
        std::shared_ptr<const std::function<void()>> released;
        std::lock_guard lock(handlerMutex_);
        released = std::move(handler_);
        // `released` is destroyed after the lock is released (declared before the guard).
    }

    // Zero for a one-shot timer.
    const Clock::duration interval;
    // The timer's next firing in the queue's schedule, and whether a firing waits in the
    // queue's ready list; guarded by the queue's lock.
    std::optional<SerialQueueCore::Key> pendingKey;
    bool firingQueued = false;

private:
    std::weak_ptr<SerialQueueCore> core_;
    std::mutex handlerMutex_;
    std::shared_ptr<const std::function<void()>> handler_;
    std::atomic<bool> cancelled_{false};
};

namespace {
thread_local const SerialQueueCore* currentCore = nullptr;

// The last part of a reverse-domain label says most in the few bytes a thread name gets.
std::string threadName(const std::string& label) {
    const auto dot = label.rfind('.');
    return dot == std::string::npos || dot + 1 == label.size() ? label : label.substr(dot + 1);
}
} // namespace

void SerialQueueCore::notifyLocked() {
    woken_ = true;
    wake_.notify_one();
}

void SerialQueueCore::pushReadyLocked(Ready entry) {
    ready_.push_back(std::move(entry));
    ++queuedCount_;
    reportReadyLocked();
}

bool SerialQueueCore::enqueue(std::function<void()>& task) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return false;
    }
    // Whatever has come due goes first, so a task never overtakes a due delayed one.
    promoteDueLocked();
    pushReadyLocked(Ready{std::move(task), nullptr});
    notifyLocked();
    return true;
}

bool SerialQueueCore::enqueueAt(Clock::time_point due, std::function<void()>& task) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return false;
    }
    delayed_.emplace(Key{due, nextSeq_++}, Delayed{std::move(task), nullptr});
    reportReadyLocked();
    notifyLocked();
    return true;
}

bool SerialQueueCore::addTimer(const std::shared_ptr<QueueTimer>& timer, Clock::time_point due) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return false;
    }
    const Key key{due, nextSeq_++};
    delayed_.emplace(key, Delayed{nullptr, timer});
    timer->pendingKey = key;
    std::erase_if(timers_, [](const auto& weak) { return weak.expired(); });
    timers_.push_back(timer);
    reportReadyLocked();
    notifyLocked();
    return true;
}

void SerialQueueCore::removeTimerEntry(QueueTimer& timer) {
    decltype(delayed_)::node_type removed;
    std::lock_guard lock(mutex_);
    if (timer.pendingKey) {
        removed = delayed_.extract(*timer.pendingKey);
        timer.pendingKey.reset();
        reportReadyLocked();
    }
    // `removed` only holds another reference to `timer`, so dropping it runs no user code.
}

void SerialQueueCore::wake() {
    std::lock_guard lock(mutex_);
    // What an advance made due counts as work at once, before the thread gets to it.
    reportReadyLocked();
    // An advance that makes nothing due here leaves the thread asleep: letting time pass step
    // by step wakes only the queues it concerns.
    if (reportedReady_ || stopping_) {
        notifyLocked();
    }
}

void SerialQueueCore::setFollower(std::unique_ptr<ClockFollower> follower) {
    std::lock_guard lock(mutex_);
    follower_ = std::move(follower);
}

std::optional<Clock::time_point> SerialQueueCore::nextDue() {
    std::lock_guard lock(mutex_);
    if (delayed_.empty()) {
        return std::nullopt;
    }
    return delayed_.begin()->first.first;
}

void SerialQueueCore::reportReadyLocked() {
    if (!follower_) {
        return;
    }
    const bool hasWork =
        !running_ &&
        (!ready_.empty() || (!delayed_.empty() && delayed_.begin()->first.first <= clock->now()));
    if (hasWork != reportedReady_) {
        reportedReady_ = hasWork;
        follower_->setReady(hasWork);
    }
}

void SerialQueueCore::promoteDueLocked() {
    if (delayed_.empty()) {
        return;
    }
    const auto now = clock->now();
    while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
        auto node = delayed_.extract(delayed_.begin());
        Delayed& entry = node.mapped();
        if (!entry.timer) {
            pushReadyLocked(Ready{std::move(entry.task), nullptr});
            continue;
        }
        const auto timer = entry.timer;
        timer->pendingKey.reset();
        if (timer->isCancelled()) {
            continue;
        }
        // Firings missed while one still waits to run are the same firing.
        if (!timer->firingQueued) {
            timer->firingQueued = true;
            pushReadyLocked(Ready{nullptr, timer});
        }
        if (timer->interval > Clock::duration::zero() && !stopping_) {
            const auto due = node.key().first;
            const auto missed = (now - due) / timer->interval;
            const Key next{due + (missed + 1) * timer->interval, nextSeq_++};
            delayed_.emplace(next, Delayed{nullptr, timer});
            timer->pendingKey = next;
        }
    }
}

void SerialQueueCore::drain() {
    std::unique_lock lock(mutex_);
    promoteDueLocked();
    const auto target = queuedCount_;
    progress_.wait(lock, [&] { return finishedCount_ >= target; });
}

void SerialQueueCore::shutdown() {
    std::map<Key, Delayed> dropped;
    std::vector<std::shared_ptr<QueueTimer>> cancelled;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
        dropped.swap(delayed_);
        reportReadyLocked();
        for (const auto& weak : timers_) {
            if (auto timer = weak.lock()) {
                timer->markCancelled();
                timer->pendingKey.reset();
                cancelled.push_back(std::move(timer));
            }
        }
        timers_.clear();
        woken_ = true;
        wake_.notify_all();
    }
    for (const auto& timer : cancelled) {
        timer->releaseHandler();
    }
    // `dropped` and `cancelled` go here, outside the lock: their captures may run any code.
}

void SerialQueueCore::runWorker() {
    currentCore = this;
    nameCurrentThread(threadName(label));
    const auto woken = [this] { return woken_; };
    std::unique_lock lock(mutex_);
    for (;;) {
        woken_ = false;
        promoteDueLocked();
        if (!ready_.empty()) {
            auto entry = std::move(ready_.front());
            ready_.pop_front();
            if (entry.timer) {
                entry.timer->firingQueued = false;
            }
            if (follower_) {
                follower_->setBusy(true);
            }
            running_ = true;
            reportReadyLocked();
            lock.unlock();
            if (entry.timer) {
                entry.timer->fire();
            } else {
                entry.task();
            }
            // Captures are released before the lock is taken again: releasing one may destroy
            // this very queue.
            entry = Ready{};
            lock.lock();
            running_ = false;
            // What waits counts as ready before the task stops counting as busy, so the clock
            // never sees the queue quiet in between.
            reportReadyLocked();
            if (follower_) {
                follower_->setBusy(false);
            }
            ++finishedCount_;
            progress_.notify_all();
            continue;
        }
        if (stopping_) {
            break;
        }
        if (delayed_.empty() || !clockMovesByItself) {
            if (!clockMovesByItself) {
                // Time let pass step by step hands work to this thread again within moments;
                // looking again for a little while spares a sleep and a wake-up each step.
                for (int look = 0; look < idleLooksBeforeSleep && !woken_; ++look) {
                    lock.unlock();
                    std::this_thread::yield();
                    lock.lock();
                }
            }
            // A clock that moves only when told does not move by waiting: its follower wakes us
            // after it moved.
            wake_.wait(lock, woken);
        } else {
            const auto left = delayed_.begin()->first.first - clock->now();
            wake_.wait_until(lock, std::chrono::steady_clock::now() + left, woken);
        }
    }
    currentCore = nullptr;
}

} // namespace halcyra::dispatch::detail

namespace halcyra::dispatch {

using detail::QueueTimer;
using detail::SerialQueueCore;

SerialQueue::SerialQueue(std::string label) : SerialQueue(std::move(label), nullptr) {}

SerialQueue::SerialQueue(std::string label, std::shared_ptr<Clock> clock)
    : core_(std::make_shared<SerialQueueCore>(std::move(label),
                                              clock ? std::move(clock) : Clock::system())) {
    const std::weak_ptr<SerialQueueCore> weak = core_;
    core_->setFollower(core_->clock->follow(
        ClockFollower::Kind::serialQueue,
        [weak] {
            if (auto core = weak.lock()) {
                core->wake();
            }
        },
        [weak]() -> std::optional<Clock::time_point> {
            if (auto core = weak.lock()) {
                return core->nextDue();
            }
            return std::nullopt;
        }));
    // Never joined: the thread holds the core and ends by itself once the queue is stopped and
    // what was queued has run.
    std::thread([core = core_] { core->runWorker(); }).detach();
}

SerialQueue::~SerialQueue() {
    core_->shutdown();
}

const std::string& SerialQueue::label() const {
    return core_->label;
}

void SerialQueue::async(std::function<void()> task) {
    if (task) {
        core_->enqueue(task);
    }
}

void SerialQueue::async(std::shared_ptr<WorkItem> item) {
    if (item) {
        async([item = std::move(item)] { item->perform(); });
    }
}

void SerialQueue::asyncAfter(double seconds, std::function<void()> task) {
    if (!task) {
        return;
    }
    const auto delay = secondsToDuration(seconds);
    if (delay == Clock::duration::zero()) {
        core_->enqueue(task);
    } else {
        core_->enqueueAt(core_->clock->now() + delay, task);
    }
}

void SerialQueue::asyncAfter(double seconds, std::shared_ptr<WorkItem> item) {
    if (item) {
        asyncAfter(seconds, [item = std::move(item)] { item->perform(); });
    }
}

void SerialQueue::sync(const std::function<void()>& task) {
    if (!task) {
        return;
    }
    if (isCurrent()) {
        task();
        return;
    }
    Semaphore done;
    std::function<void()> wrapped = [&task, &done] {
        task();
        done.signal();
    };
    // A task the queue accepted always runs, even while the queue is being destroyed.
    if (core_->enqueue(wrapped)) {
        done.wait();
    }
}

void SerialQueue::drain() {
    if (!isCurrent()) {
        core_->drain();
    }
}

std::shared_ptr<TimerSource> SerialQueue::scheduleTimer(double delaySeconds, double intervalSeconds,
                                                        std::function<void()> handler) {
    using namespace std::chrono_literals;
    Clock::duration interval = Clock::duration::zero();
    if (intervalSeconds > 0.0) {
        // Keeps a tiny interval from keeping the queue busy with nothing but firings.
        interval = std::max<Clock::duration>(secondsToDuration(intervalSeconds), 1ms);
    }
    auto timer = std::make_shared<QueueTimer>(core_, interval, std::move(handler));
    if (!core_->addTimer(timer, core_->clock->now() + secondsToDuration(delaySeconds))) {
        timer->markCancelled();
        timer->releaseHandler();
    }
    return timer;
}

bool SerialQueue::isCurrent() const {
    return detail::currentCore == core_.get();
}

} // namespace halcyra::dispatch
