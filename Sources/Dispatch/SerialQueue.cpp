#include "Dispatch/SerialQueue.h"

#include "Dispatch/Semaphore.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <utility>
#include <vector>

namespace halcyra::dispatch::detail {

class QueueTimer;

// The state shared by a SerialQueue, its thread and its timers. The thread keeps it alive, so
// a queue destroyed from its own task can let the thread finish on its own.
class SerialQueueCore {
public:
    using Key = std::pair<Clock::time_point, std::uint64_t>;
    struct Delayed {
        std::function<void()> task;
        std::shared_ptr<QueueTimer> timer;
    };

    SerialQueueCore(std::string label, std::shared_ptr<Clock> clock)
        : label(std::move(label)), clock(std::move(clock)) {}

    // These leave `task` untouched when the queue no longer accepts work, so the caller
    // destroys it outside the lock.
    bool enqueue(std::function<void()>& task);
    bool enqueueAt(Clock::time_point due, std::function<void()>& task);
    bool addTimer(const std::shared_ptr<QueueTimer>& timer, Clock::time_point due);
    void removeTimerEntry(QueueTimer& timer);
    void wake();
    void shutdown();
    void runWorker();

    const std::string label;
    const std::shared_ptr<Clock> clock;
    std::optional<ManualClock::ObserverToken> clockObserver;

private:
    void promoteDueLocked();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> ready_;
    std::map<Key, Delayed> delayed_;
    std::vector<std::weak_ptr<QueueTimer>> timers_;
    std::uint64_t nextSeq_ = 0;
    bool stopping_ = false;
};

class QueueTimer final : public TimerSource {
public:
    QueueTimer(std::weak_ptr<SerialQueueCore> core, Clock::duration interval,
               std::function<void()> handler)
        : interval(interval), core_(std::move(core)), handler_(std::move(handler)) {}

    void cancel() override {
        cancelled_.store(true, std::memory_order_release);
        if (auto core = core_.lock()) {
            core->removeTimerEntry(*this);
        }
    }
    bool isCancelled() const override { return cancelled_.load(std::memory_order_acquire); }

    // On the queue's thread only.
    void fire() {
        if (!isCancelled() && handler_) {
            handler_();
        }
    }
    void markCancelled() { cancelled_.store(true, std::memory_order_release); }

    // Zero for a one-shot timer.
    const Clock::duration interval;
    // The timer's next firing in the queue's schedule; guarded by the queue's lock.
    std::optional<SerialQueueCore::Key> pendingKey;

private:
    std::weak_ptr<SerialQueueCore> core_;
    std::function<void()> handler_;
    std::atomic<bool> cancelled_{false};
};

namespace {
thread_local const SerialQueueCore* currentCore = nullptr;

// Thread names are limited to 15 bytes; the last part of a reverse-domain label says most.
void nameThisThread(const std::string& label) {
    const auto dot = label.rfind('.');
    std::string name =
        dot == std::string::npos || dot + 1 == label.size() ? label : label.substr(dot + 1);
    name.resize(std::min<std::size_t>(name.size(), 15));
    pthread_setname_np(pthread_self(), name.c_str());
}
} // namespace

bool SerialQueueCore::enqueue(std::function<void()>& task) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return false;
    }
    // Whatever has come due goes first, so a task never overtakes a due delayed one.
    promoteDueLocked();
    ready_.push_back(std::move(task));
    wake_.notify_one();
    return true;
}

bool SerialQueueCore::enqueueAt(Clock::time_point due, std::function<void()>& task) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return false;
    }
    delayed_.emplace(Key{due, nextSeq_++}, Delayed{std::move(task), nullptr});
    wake_.notify_one();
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
    wake_.notify_one();
    return true;
}

void SerialQueueCore::removeTimerEntry(QueueTimer& timer) {
    decltype(delayed_)::node_type removed;
    std::lock_guard lock(mutex_);
    if (timer.pendingKey) {
        removed = delayed_.extract(*timer.pendingKey);
        timer.pendingKey.reset();
    }
    // `removed` only holds another reference to `timer`, so dropping it runs no user code.
}

void SerialQueueCore::wake() {
    std::lock_guard lock(mutex_);
    wake_.notify_all();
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
            ready_.push_back(std::move(entry.task));
            continue;
        }
        const auto timer = entry.timer;
        timer->pendingKey.reset();
        auto due = node.key().first;
        do {
            ready_.push_back([timer] { timer->fire(); });
            due += timer->interval;
        } while (timer->interval > Clock::duration::zero() && due <= now);
        if (timer->interval > Clock::duration::zero() && !timer->isCancelled() && !stopping_) {
            const Key next{due, nextSeq_++};
            delayed_.emplace(next, Delayed{nullptr, timer});
            timer->pendingKey = next;
        }
    }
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
        for (const auto& weak : timers_) {
            if (auto timer = weak.lock()) {
                timer->markCancelled();
                timer->pendingKey.reset();
                cancelled.push_back(std::move(timer));
            }
        }
        timers_.clear();
        wake_.notify_all();
    }
    if (clockObserver) {
        if (auto manual = std::dynamic_pointer_cast<ManualClock>(clock)) {
            manual->removeObserver(*clockObserver);
        }
    }
    // `dropped` and `cancelled` go here, outside the lock: their captures may run any code.
}

void SerialQueueCore::runWorker() {
    currentCore = this;
    nameThisThread(label);
    std::unique_lock lock(mutex_);
    for (;;) {
        promoteDueLocked();
        if (!ready_.empty()) {
            auto task = std::move(ready_.front());
            ready_.pop_front();
            lock.unlock();
            task();
            // Captures are released before the lock is taken again: releasing one may destroy
            // this very queue.
            task = nullptr;
            lock.lock();
            continue;
        }
        if (stopping_) {
            break;
        }
        if (delayed_.empty()) {
            wake_.wait(lock);
        } else {
            const auto wait = delayed_.begin()->first.first - clock->now();
            if (wait > Clock::duration::zero()) {
                wake_.wait_for(lock, wait);
            }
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
    : core_(std::make_shared<SerialQueueCore>(
          std::move(label), clock ? std::move(clock) : std::make_shared<SteadyClock>())) {
    if (auto manual = std::dynamic_pointer_cast<ManualClock>(core_->clock)) {
        core_->clockObserver = manual->addObserver([weak = std::weak_ptr<SerialQueueCore>(core_)] {
            if (auto core = weak.lock()) {
                core->wake();
            }
        });
    }
    thread_ = std::thread([core = core_] { core->runWorker(); });
}

SerialQueue::~SerialQueue() {
    core_->shutdown();
    if (!thread_.joinable()) {
        return;
    }
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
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

std::shared_ptr<TimerSource> SerialQueue::scheduleTimer(double delaySeconds, double intervalSeconds,
                                                        std::function<void()> handler) {
    using namespace std::chrono_literals;
    Clock::duration interval = Clock::duration::zero();
    if (intervalSeconds > 0.0) {
        // Keeps a tiny interval from flooding the queue with catch-up firings.
        interval = std::max<Clock::duration>(secondsToDuration(intervalSeconds), 1ms);
    }
    auto timer = std::make_shared<QueueTimer>(core_, interval, std::move(handler));
    if (!core_->addTimer(timer, core_->clock->now() + secondsToDuration(delaySeconds))) {
        timer->markCancelled();
    }
    return timer;
}

bool SerialQueue::isCurrent() const {
    return detail::currentCore == core_.get();
}

} // namespace halcyra::dispatch
