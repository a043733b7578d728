// Power assertions are the simulated Mac's: what the control surface lists is what was asked
// for here, and the failures it injects come back as the statuses the system would return.

#include "SimulatedMac/SimulatedWorld.h"

#import <Foundation/Foundation.h>
#include <IOKit/pwr_mgt/IOPMLib.h>
#include <optional>
#include <string>

namespace {

std::optional<std::string> text(CFStringRef string) {
    id object = static_cast<id>(const_cast<void*>(static_cast<const void*>(string)));
    if (object == nil || ![object isKindOfClass:[NSString class]]) {
        return std::nullopt;
    }
    const char* utf8 = [static_cast<NSString*>(object) UTF8String];
    if (utf8 == nullptr) {
        return std::nullopt;
    }
    return std::string(utf8);
}

} // namespace

extern "C" {

IOReturn IOPMAssertionCreateWithName(CFStringRef AssertionType, IOPMAssertionLevel AssertionLevel,
                                     CFStringRef AssertionName, IOPMAssertionID* AssertionID) {
    std::optional<std::string> type;
    std::optional<std::string> name;
    @autoreleasepool {
        type = text(AssertionType);
        name = text(AssertionName);
    }
    if (!type || !name || AssertionID == nullptr) {
        return kIOReturnBadArgument;
    }
    IOPMAssertionID created = 0;
    const IOReturn status =
        halcyra::sim::SimulatedWorld::current().powerAssertions().createAssertionWithName(
            *type, AssertionLevel, *name, created);
    if (status == kIOReturnSuccess) {
        *AssertionID = created;
    }
    return status;
}

IOReturn IOPMAssertionRelease(IOPMAssertionID AssertionID) {
    return halcyra::sim::SimulatedWorld::current().powerAssertions().releaseAssertion(AssertionID);
}

} // extern "C"
