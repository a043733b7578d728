// The session dictionary is the simulated Mac's login session, rebuilt as Foundation objects at
// each call, as a Mac hands out a fresh copy.

#include "MacOSStandIn/Internal/FoundationDictionary.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <CoreGraphics/CGSession.h>
#import <Foundation/Foundation.h>

extern "C" {

CFDictionaryRef CGSessionCopyCurrentDictionary(void) {
    const auto session =
        halcyra::sim::SimulatedWorld::current().loginSession().copyCurrentDictionary();
    if (!session) {
        return nullptr;
    }
    @autoreleasepool {
        // Owned by the caller (the Copy rule), who releases it.
        return reinterpret_cast<CFDictionaryRef>(
            [halcyra::standin::foundationDictionary(*session) copy]);
    }
}

} // extern "C"
