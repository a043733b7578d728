// The distributed notification center is system IPC: on a Mac a daemon carries notifications
// between processes. Here the other processes are the simulated Mac's world, so the process's
// distributed center is one that delivers within the process and hears what the world posts in
// its distributed center (screen lock and unlock). Foundation's own class would start its
// daemon instead, which must never run here: when this library is loaded,
// +[NSDistributedNotificationCenter defaultCenter] is made to return this center.

#include "SimulatedMac/SimulatedWorld.h"

#import <Foundation/Foundation.h>
#include <cstdio>
#include <cstdlib>
#include <objc/runtime.h>
#include <string>

// Observers and posts go to a Foundation center of its own, delivering on the posting thread.
@interface HalcyraStandInDistributedCenter : NSDistributedNotificationCenter {
    NSNotificationCenter* local_;
}
+ (HalcyraStandInDistributedCenter*)sharedCenter;
@end

namespace {

using halcyra::sim::SimulatedWorld;

void repostDistributedNotifications(SimulatedWorld& world) {
    world.distributedCenter().addPostListener([&world](const std::string& posted) {
        // A replaced world is inert; a late post from its threads concerns no one now.
        if (&SimulatedWorld::current() != &world) {
            return;
        }
        @autoreleasepool {
            [[HalcyraStandInDistributedCenter sharedCenter]
                postNotificationName:[NSString stringWithUTF8String:posted.c_str()]
                              object:nil];
        }
    });
}

id standInDefaultCenter(id, SEL) {
    return [HalcyraStandInDistributedCenter sharedCenter];
}

__attribute__((constructor)) void startDistributedCenterStandIn() {
    SimulatedWorld::addSetUpForEveryWorld(repostDistributedNotifications);
}

} // namespace

@implementation HalcyraStandInDistributedCenter

+ (void)load {
    // Before anything asks Foundation for its distributed center. A library that cannot take
    // the daemon's place must not let the process start one.
    //
    // The classes are initialised first: replaced before then, the new implementation also
    // answers +[NSNotificationCenter defaultCenter] here, at least on its first call.
    (void)[NSDistributedNotificationCenter class];
    Class metaclass = object_getClass(objc_getClass("NSDistributedNotificationCenter"));
    Method original =
        metaclass != Nil ? class_getInstanceMethod(metaclass, @selector(defaultCenter)) : nullptr;
    if (original == nullptr) {
        std::fputs("The stand-in distributed center found no +defaultCenter to replace\n", stderr);
        std::abort();
    }
    class_replaceMethod(metaclass, @selector(defaultCenter),
                        reinterpret_cast<IMP>(standInDefaultCenter),
                        method_getTypeEncoding(original));
}

// Foundation's class refuses to be allocated directly; this one is a plain object underneath.
+ (id)allocWithZone:(NSZone*)zone {
    return NSAllocateObject(self, 0, zone);
}

+ (id)alloc {
    return [self allocWithZone:NSDefaultMallocZone()];
}

+ (HalcyraStandInDistributedCenter*)sharedCenter {
    static HalcyraStandInDistributedCenter* const center =
        [[HalcyraStandInDistributedCenter alloc] initLocal];
    return center;
}

- (instancetype)initLocal {
    // The superclass's -init raises by design, and NSObject's state is all this object needs.
    // NOLINTNEXTLINE(clang-analyzer-osx.cocoa.SelfInit): no [super init] to call, see above.
    local_ = [[NSNotificationCenter alloc] init];
    return self;
}

- (void)dealloc {
    [local_ release];
    [super dealloc];
}

// Within one process nothing is held back while the application is inactive, so every
// suspension behaviour delivers at once.
- (void)addObserver:(id)observer
              selector:(SEL)selector
                  name:(NSString*)name
                object:(NSString*)object
    suspensionBehavior:(NSNotificationSuspensionBehavior)suspensionBehavior {
    (void)suspensionBehavior;
    [local_ addObserver:observer selector:selector name:name object:object];
}

- (void)addObserver:(id)observer
           selector:(SEL)selector
               name:(NSString*)name
             object:(NSString*)object {
    [local_ addObserver:observer selector:selector name:name object:object];
}

- (void)removeObserver:(id)observer {
    [local_ removeObserver:observer];
}

- (void)removeObserver:(id)observer name:(NSString*)name object:(NSString*)object {
    [local_ removeObserver:observer name:name object:object];
}

- (void)postNotification:(NSNotification*)notification {
    [local_ postNotification:notification];
}

- (void)postNotificationName:(NSString*)name object:(NSString*)object {
    [local_ postNotificationName:name object:object];
}

- (void)postNotificationName:(NSString*)name
                      object:(NSString*)object
                    userInfo:(NSDictionary*)userInfo {
    [local_ postNotificationName:name object:object userInfo:userInfo];
}

- (void)postNotificationName:(NSString*)name
                      object:(NSString*)object
                    userInfo:(NSDictionary*)userInfo
          deliverImmediately:(BOOL)deliverImmediately {
    (void)deliverImmediately;
    [local_ postNotificationName:name object:object userInfo:userInfo];
}

@end
