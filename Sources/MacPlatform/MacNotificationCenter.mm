#include "MacPlatform/MacNotificationCenter.h"

#include "Dispatch/MainQueue.h"

#import <Foundation/Foundation.h>

namespace halcyra::platform {

struct MacNotificationCenter::ObserverState {
    std::string name;
    NotificationCenter::Delivery delivery;
    NotificationCenter::Handler handler;
    std::mutex mutex;
    bool active = true;

    bool isActive() {
        std::lock_guard lock(mutex);
        return active;
    }
};

} // namespace halcyra::platform

using ObserverState = halcyra::platform::MacNotificationCenter::ObserverState;

// Receives one name for one observer token. The state is held through a plain pointer: not
// every runtime runs the constructors and destructors of C++ instance variables.
@interface HalcyraNotificationObserver : NSObject {
    std::shared_ptr<ObserverState>* state_;
}
- (instancetype)initWithState:(std::shared_ptr<ObserverState>)state;
- (void)receive:(NSNotification*)notification;
@end

@implementation HalcyraNotificationObserver

- (instancetype)initWithState:(std::shared_ptr<ObserverState>)state {
    if ((self = [super init]) != nil) {
        state_ = new std::shared_ptr<ObserverState>(std::move(state));
    }
    return self;
}

- (void)dealloc {
    delete state_;
    [super dealloc];
}

- (void)receive:(NSNotification*)notification {
    const char* utf8 = [[notification name] UTF8String];
    std::string name = utf8 != nullptr ? utf8 : "";
    const std::shared_ptr<ObserverState> state = *state_;
    if (!state->isActive()) {
        return;
    }
    if (state->delivery == halcyra::platform::NotificationCenter::Delivery::postingThread) {
        state->handler(name);
        return;
    }
    halcyra::dispatch::MainQueue::shared().async([state, name] {
        if (state->isActive()) {
            state->handler(name);
        }
    });
}

@end

namespace halcyra::platform {

MacNotificationCenter& MacNotificationCenter::defaultCenter() {
    static auto* center = new MacNotificationCenter([NSNotificationCenter defaultCenter]);
    return *center;
}

MacNotificationCenter& MacNotificationCenter::distributedCenter() {
    static auto* center =
        new MacNotificationCenter([NSDistributedNotificationCenter defaultCenter]);
    return *center;
}

MacNotificationCenter::MacNotificationCenter(void* center)
    : center_([static_cast<id>(center) retain]) {}

MacNotificationCenter::~MacNotificationCenter() {
    std::map<ObserverToken, std::pair<void*, std::shared_ptr<ObserverState>>> observers;
    {
        std::lock_guard lock(mutex_);
        observers.swap(observers_);
    }
    @autoreleasepool {
        for (auto& [token, entry] : observers) {
            [static_cast<NSNotificationCenter*>(center_)
                removeObserver:static_cast<id>(entry.first)];
            [static_cast<id>(entry.first) release];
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
    @autoreleasepool {
        HalcyraNotificationObserver* observer =
            [[HalcyraNotificationObserver alloc] initWithState:state];
        ObserverToken token = 0;
        {
            std::lock_guard lock(mutex_);
            token = ++lastToken_;
            observers_.emplace(token, std::make_pair(static_cast<void*>(observer), state));
        }
        [static_cast<NSNotificationCenter*>(center_)
            addObserver:observer
               selector:@selector(receive:)
                   name:[NSString stringWithUTF8String:name.c_str()]
                 object:nil];
        return token;
    }
}

void MacNotificationCenter::removeObserver(ObserverToken token) {
    std::pair<void*, std::shared_ptr<ObserverState>> entry;
    {
        std::lock_guard lock(mutex_);
        const auto found = observers_.find(token);
        if (found == observers_.end()) {
            return;
        }
        entry = std::move(found->second);
        observers_.erase(found);
    }
    {
        std::lock_guard lock(entry.second->mutex);
        entry.second->active = false;
    }
    @autoreleasepool {
        [static_cast<NSNotificationCenter*>(center_) removeObserver:static_cast<id>(entry.first)];
        [static_cast<id>(entry.first) release];
    }
}

std::size_t MacNotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [token, entry] : observers_) {
        count += entry.second->name == name ? 1 : 0;
    }
    return count;
}

void MacNotificationCenter::post(const std::string& name) {
    @autoreleasepool {
        [static_cast<NSNotificationCenter*>(center_)
            postNotificationName:[NSString stringWithUTF8String:name.c_str()]
                          object:nil];
    }
}

} // namespace halcyra::platform
