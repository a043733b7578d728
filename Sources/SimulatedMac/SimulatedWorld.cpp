#include "SimulatedMac/SimulatedWorld.h"

#include "Dispatch/Clock.h"

#include <atomic>
#include <utility>
#include <vector>

namespace halcyra::sim {

namespace {

struct Worlds {
    std::mutex mutex;
    std::atomic<SimulatedWorld*> current{nullptr};
    std::vector<std::function<void(SimulatedWorld&)>> setUps;
    // Every world replaced so far, still reachable (see the header).
    std::vector<SimulatedWorld*> retired;
};

// Never destroyed, as no world is: framework objects and queue threads may outlive static
// destruction.
Worlds& worlds() {
    static auto* const all = new Worlds();
    return *all;
}

// Makes `world` the current one (under the lock held by `lock`), keeping the one it replaces,
// then sets it up outside the lock, as a library loaded earlier would be.
SimulatedWorld& install(Worlds& all, std::unique_lock<std::mutex>& lock, SimulatedWorld* world) {
    if (auto* replaced = all.current.exchange(world, std::memory_order_acq_rel)) {
        all.retired.push_back(replaced);
    }
    const auto setUps = all.setUps;
    lock.unlock();
    for (const auto& setUp : setUps) {
        setUp(*world);
    }
    return *world;
}

} // namespace

SimulatedWorld::SimulatedWorld()
    : screens_(defaultCenter_,
               {SimScreens::SimScreen::display(1, "Built-in Retina Display", 3024, 1964, true)}),
      loginSession_(distributedCenter_), alerts_(application_),
      sidecar_(defaultCenter_, notifyService_) {}

SimulatedWorld& SimulatedWorld::current() {
    auto& all = worlds();
    if (auto* world = all.current.load(std::memory_order_acquire)) {
        return *world;
    }
    std::unique_lock lock(all.mutex);
    if (auto* world = all.current.load(std::memory_order_acquire)) {
        return *world;
    }
    return install(all, lock, new SimulatedWorld());
}

SimulatedWorld& SimulatedWorld::reset() {
    auto& all = worlds();
    auto* world = new SimulatedWorld();
    std::unique_lock lock(all.mutex);
    return install(all, lock, world);
}

void SimulatedWorld::addSetUpForEveryWorld(const std::function<void(SimulatedWorld&)>& setUp) {
    current();
    SimulatedWorld* world = nullptr;
    {
        std::lock_guard lock(worlds().mutex);
        worlds().setUps.push_back(setUp);
        world = worlds().current.load(std::memory_order_acquire);
    }
    setUp(*world);
}

bool SimulatedWorld::noteImageLoaded(const void* image) {
    std::lock_guard lock(imagesMutex_);
    return loadedImages_.insert(image).second;
}

void SimulatedWorld::stopKeepingTestRecords() {
    defaultCenter_.setRecordsPosts(false);
    distributedCenter_.setRecordsPosts(false);
    workspaceCenter_.setRecordsPosts(false);
    sidecar_.setKeepsCallLog(false);
}

std::shared_ptr<dispatch::Clock> SimulatedWorld::clock() const {
    std::lock_guard lock(clockMutex_);
    return clock_ ? clock_ : dispatch::Clock::system();
}

void SimulatedWorld::setClock(std::shared_ptr<dispatch::Clock> clock) {
    {
        std::lock_guard lock(clockMutex_);
        clock_ = clock;
    }
    sidecar_.setClock(std::move(clock));
}

} // namespace halcyra::sim
