/*
 * Checks named notifications that carry a 64-bit state. Registering a name gives a token and a
 * handler to run on a chosen serial queue; each post adds one to the state of the name and queues
 * a delivery per registration. The service is shared by the whole process, so the cases use names
 * of their own, and they empty the queue before looking at what arrived.
 */
#include "Dispatch/SerialQueue.h"
#include "SimulatedMac/SimNotifyService.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace halcyra::sim {
namespace {

using platform::NotifyService;

// Records the tokens delivered and whether each delivery ran on the queue it was meant for.
struct Deliveries {
    // Handlers run on the queue while the test thread reads, so both sides take this lock.
    std::mutex mutex;
    std::vector<int> tokens;
    // Turns false at the first delivery off the queue and stays false.
    bool allOnQueue = true;

    // The handler refers to this object and to the queue, so both must outlive the registration.
    NotifyService::Handler handler(dispatch::SerialQueue& queue) {
        return [this, &queue](int token) {
            std::lock_guard lock(mutex);
            tokens.push_back(token);
            allOnQueue = allOnQueue && queue.isCurrent();
        };
    }
    std::vector<int> snapshot() {
        std::lock_guard lock(mutex);
        return tokens;
    }
};

TEST(SimNotifyService, PostBumpsTheSharedStateAndDeliversOnTheQueue) {
    auto& service = SimulatedWorld::current().notifyService();
    dispatch::SerialQueue queue("SimNotifyServiceTests.post");
    Deliveries deliveries;
    const std::string name = "SimNotifyServiceTests.post.name";
    int first = 0;
    int second = 0;
    ASSERT_EQ(service.registerDispatch(name, first, queue, deliveries.handler(queue)),
              NotifyService::statusOK);
    ASSERT_EQ(service.registerDispatch(name, second, queue, deliveries.handler(queue)),
              NotifyService::statusOK);
    EXPECT_NE(first, second);

    EXPECT_EQ(service.post(name), NotifyService::statusOK);
    EXPECT_EQ(service.post(name), NotifyService::statusOK);
    EXPECT_EQ(service.post("SimNotifyServiceTests.post.other"), NotifyService::statusOK);
    // On a serial queue this empty job runs after everything queued before it, so all deliveries
    // are done when it returns.
    queue.sync([] {});

    std::uint64_t state = 0;
    EXPECT_EQ(service.getState(first, state), NotifyService::statusOK);
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(service.getState(second, state), NotifyService::statusOK);
    EXPECT_EQ(state, 2u) << "the state belongs to the name, not the token";
    // Each post reaches the registrations in the order they were made; the post to the other name
    // adds nothing.
    EXPECT_EQ(deliveries.snapshot(), (std::vector<int>{first, second, first, second}));
    EXPECT_TRUE(deliveries.allOnQueue);

    service.setState(name, 1234567890123ull);
    EXPECT_EQ(service.getState(first, state), NotifyService::statusOK);
    EXPECT_EQ(state, 1234567890123ull);
    // Ends the registrations while the queue and deliveries they refer to still exist.
    service.cancel(first);
    service.cancel(second);
}

TEST(SimNotifyService, CancelStopsDeliveriesIncludingOnesAlreadyQueued) {
    auto& service = SimulatedWorld::current().notifyService();
    dispatch::SerialQueue queue("SimNotifyServiceTests.cancel");
    Deliveries deliveries;
    const std::string name = "SimNotifyServiceTests.cancel.name";
    int token = 0;
    ASSERT_EQ(service.registerDispatch(name, token, queue, deliveries.handler(queue)),
              NotifyService::statusOK);

    // Hold the queue so the delivery waits behind it, then cancel before letting it run.
    std::promise<void> release;
    queue.async([gate = release.get_future().share()] { gate.wait(); });
    service.post(name);
    // The delivery of the first post is already in the queue, stuck behind the gate, so cancelling
    // must also stop that one.
    EXPECT_EQ(service.cancel(token), NotifyService::statusOK);
    release.set_value();
    service.post(name);
    queue.sync([] {});

    EXPECT_TRUE(deliveries.snapshot().empty());
    EXPECT_EQ(service.registrationCount(name), 0u);
    std::uint64_t state = 0;
    EXPECT_EQ(service.cancel(token), NotifyService::statusInvalidToken);
    EXPECT_EQ(service.getState(token, state), NotifyService::statusInvalidToken);
    // One post before the cancel and one after make 2, although no handler ran.
    EXPECT_EQ(service.state(name), 2u) << "posting still bumps the name";
}

TEST(SimNotifyService, RefusesEmptyNamesAndUnknownTokens) {
    auto& service = SimulatedWorld::current().notifyService();
    dispatch::SerialQueue queue("SimNotifyServiceTests.invalid");
    // An unlikely starting value, so that any write by the failing call would show. The 99 below
    // does the same for the state.
    int token = -7;
    EXPECT_EQ(service.registerDispatch("", token, queue, [](int) {}),
              NotifyService::statusInvalidName);
    EXPECT_EQ(token, -7) << "left untouched on failure";
    EXPECT_EQ(service.post(""), NotifyService::statusInvalidName);
    std::uint64_t state = 99;
    EXPECT_EQ(service.getState(987654, state), NotifyService::statusInvalidToken);
    EXPECT_EQ(state, 99u);
    EXPECT_EQ(service.cancel(987654), NotifyService::statusInvalidToken);
}

} // namespace
} // namespace halcyra::sim
