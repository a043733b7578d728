#include "MacPlatform/MacNotificationCenter.h"

#include "Dispatch/MainQueue.h"
#include "MacPlatform/CallGate.h"
#include "MacPlatform/CallbackBoundary.h"
#include "MacPlatform/ObjCExceptionBoundary.h"

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>
#include <algorithm>
#include <vector>

namespace halcyra::platform {

struct MacNotificationCenter::ObserverState {
    std::string name;
    NotificationCenter::Delivery delivery;
    NotificationCenter::Handler handler;
    CallGate gate;

    // Runs the handler unless the observer is gone; a removal waits for it to end.
    void deliver(const std::string& posted) {
        gate.pass([&] { runContained([&] { handler(posted); }); });
    }

    // No handler starts after this returns, and none is running on another thread.
    void deactivate() { gate.close(); }
};

struct MacNotificationCenter::Observers {
    std::mutex mutex;
    ObserverToken lastToken = 0;
    std::map<ObserverToken, std::shared_ptr<ObserverState>> byToken;

    // A notification the center delivered to the receiver of `name`.
    void deliver(const std::string& name) {
        std::vector<std::shared_ptr<ObserverState>> targets;
        {
            std::lock_guard lock(mutex);
            for (const auto& [token, state] : byToken) {
                if (state->name == name) {
                    targets.push_back(state);
                }
            }
        }
        for (auto& state : targets) {
            if (state->delivery == NotificationCenter::Delivery::postingThread) {
                state->deliver(name);
            } else {
                dispatch::MainQueue::shared().async([state, name] { state->deliver(name); });
            }
        }
    }
};

} // namespace halcyra::platform

using Observers = halcyra::platform::MacNotificationCenter::Observers;

// Receives one name for one port. The observers are held through a plain pointer: not every
// runtime runs the constructors and destructors of C++ instance variables.
@interface HalcyraNotificationReceiver : NSObject {
    std::shared_ptr<Observers>* observers_;
    std::string* name_;
}
- (instancetype)initWithObservers:(std::shared_ptr<Observers>)observers name:(std::string)name;
- (void)receive:(NSNotification*)notification;
@end

@implementation HalcyraNotificationReceiver

- (instancetype)initWithObservers:(std::shared_ptr<Observers>)observers name:(std::string)name {
    if ((self = [super init]) != nil) {
        observers_ = new std::shared_ptr<Observers>(std::move(observers));
        name_ = new std::string(std::move(name));
    }
    return self;
}

- (void)dealloc {
    delete observers_;
    delete name_;
    [super dealloc];
}

- (void)receive:(NSNotification*)notification {
    (void)notification;
    // Called by Foundation: nothing may unwind into it.
    halcyra::platform::runContained([self] { (*observers_)->deliver(*name_); });
}

@end

namespace halcyra::platform {

namespace {

// Receivers of ports that were destroyed: removed from their center but kept, since a delivery
// may still be reaching them. Never destroyed.
std::vector<void*>& retiredReceivers() {
    static auto* receivers = new std::vector<void*>();
    return *receivers;
}
std::mutex retiredMutex;

} // namespace

MacNotificationCenter& MacNotificationCenter::defaultCenter() {
    static auto* center =
        new MacNotificationCenter([NSNotificationCenter defaultCenter], Kind::local);
    return *center;
}

MacNotificationCenter& MacNotificationCenter::distributedCenter() {
    static auto* center = new MacNotificationCenter([NSDistributedNotificationCenter defaultCenter],
                                                    Kind::distributed);
    return *center;
}

MacNotificationCenter& MacNotificationCenter::workspaceCenter() {
    static auto* center =
        new MacNotificationCenter([[NSWorkspace sharedWorkspace] notificationCenter], Kind::local);
    return *center;
}

MacNotificationCenter::MacNotificationCenter(void* center, Kind kind)
    : center_([static_cast<id>(center) retain]), kind_(kind),
      observers_(std::make_shared<Observers>()) {}

MacNotificationCenter::~MacNotificationCenter() {
    std::map<ObserverToken, std::shared_ptr<ObserverState>> observers;
    {
        std::lock_guard lock(observers_->mutex);
        observers.swap(observers_->byToken);
    }
    for (auto& [token, state] : observers) {
        state->deactivate();
    }
    std::lock_guard registration(registrationMutex_);
    @autoreleasepool {
        for (auto& entry : receivers_) {
            void* receiver = entry.second;
            runCatchingObjCException([&] {
                [static_cast<NSNotificationCenter*>(center_)
                    removeObserver:static_cast<id>(receiver)];
            });
            std::lock_guard retired(retiredMutex);
            retiredReceivers().push_back(receiver);
        }
        [static_cast<id>(center_) release];
    }
}

NotificationCenter::ObserverToken
MacNotificationCenter::addObserver(const std::string& name, Delivery delivery, Handler handler) {
    auto state = std::make_shared<ObserverState>();
    state->name = name;
    state->delivery = delivery;
    state->handler = std::move(handler);
    {
        std::lock_guard registration(registrationMutex_);
        if (receivers_.find(name) == receivers_.end()) {
            @autoreleasepool {
                HalcyraNotificationReceiver* receiver =
                    [[HalcyraNotificationReceiver alloc] initWithObservers:observers_ name:name];
                NSString* observed = [NSString stringWithUTF8String:name.c_str()];
                const bool registered = runCatchingObjCException([&] {
                    if (kind_ == Kind::distributed) {
                        [static_cast<NSDistributedNotificationCenter*>(center_)
                                   addObserver:receiver
                                      selector:@selector(receive:)
                                          name:observed
                                        object:nil
                            suspensionBehavior:NSNotificationSuspensionBehaviorDeliverImmediately];
                    } else {
                        [static_cast<NSNotificationCenter*>(center_) addObserver:receiver
                                                                        selector:@selector(receive:)
                                                                            name:observed
                                                                          object:nil];
                    }
                });
                if (registered) {
                    receivers_.emplace(name, static_cast<void*>(receiver));
                } else {
                    // The center may or may not hold it now; it is kept either way.
                    std::lock_guard retired(retiredMutex);
                    retiredReceivers().push_back(static_cast<void*>(receiver));
                }
            }
        }
    }
    std::lock_guard lock(observers_->mutex);
    const ObserverToken token = ++observers_->lastToken;
    observers_->byToken.emplace(token, std::move(state));
    return token;
}

void MacNotificationCenter::removeObserver(ObserverToken token) {
    std::shared_ptr<ObserverState> state;
    {
        std::lock_guard lock(observers_->mutex);
        const auto found = observers_->byToken.find(token);
        if (found == observers_->byToken.end()) {
            return;
        }
        state = std::move(found->second);
        observers_->byToken.erase(found);
    }
    state->deactivate();
}

std::size_t MacNotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(observers_->mutex);
    return static_cast<std::size_t>(
        std::count_if(observers_->byToken.begin(), observers_->byToken.end(),
                      [&](const auto& entry) { return entry.second->name == name; }));
}

void MacNotificationCenter::post(const std::string& name) {
    @autoreleasepool {
        // An observer of someone else may raise inside the post; that ends the post here.
        runCatchingObjCException([&] {
            [static_cast<NSNotificationCenter*>(center_)
                postNotificationName:[NSString stringWithUTF8String:name.c_str()]
                              object:nil];
        });
    }
}

} // namespace halcyra::platform
