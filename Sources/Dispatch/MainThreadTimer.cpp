/*
 * Puts a block on the main run loop as a delayed task whose closure shares ownership of the timer,
 * so the timer outlives a caller that drops it. Firing and invalidating both exchange the same
 * flag, so whichever comes first wins and the other does nothing.
 */
#include "Dispatch/MainThreadTimer.h"

#include "Dispatch/RunLoop.h"

#include <atomic>

namespace halcyra::dispatch {

namespace {

class RunLoopTimer final : public MainThreadTimer {
public:
    explicit RunLoopTimer(std::function<void()> block) : block_(std::move(block)) {}

    void invalidate() override {
        if (valid_.exchange(false)) {
            // Frees the loop's reference (and with it the block) at once.
            RunLoop::main().cancelPerform(token_.load());
        }
    }
    bool isValid() const override { return valid_.load(); }

    void schedule(double seconds, const std::shared_ptr<RunLoopTimer>& self) {
        token_.store(
            RunLoop::main().performAfter(secondsToDuration(seconds), [self] { self->fire(); }));
    }

private:
    // On the main thread.
    void fire() {
        if (!valid_.exchange(false)) {
            return;
        }
        // Moving the block out lets its captures go when this call ends, even if a caller still
        // holds the timer.
        auto block = std::move(block_);
        if (block) {
            block();
        }
    }

    std::function<void()> block_;
    std::atomic<bool> valid_{true};
    std::atomic<RunLoop::TaskToken> token_{0};
};

} // namespace

std::shared_ptr<MainThreadTimer> MainThreadTimer::scheduledTimer(double seconds,
                                                                 std::function<void()> block) {
    auto timer = std::make_shared<RunLoopTimer>(std::move(block));
    timer->schedule(seconds, timer);
    return timer;
}

} // namespace halcyra::dispatch
