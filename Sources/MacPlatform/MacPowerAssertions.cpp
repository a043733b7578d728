/*
 * Turns the port's texts into CFStrings for IOKit's assertion calls and passes back the system's
 * status and assertion ID, keeping no state between calls.
 */
#include "MacPlatform/MacPowerAssertions.h"

#include "MacPlatform/CFStringText.h"

#include <IOKit/pwr_mgt/IOPMLib.h>

namespace halcyra::platform {

// The port's values are the system's, so they pass through unconverted.
static_assert(PowerAssertions::success == kIOReturnSuccess);
static_assert(PowerAssertions::errorBadArgument == kIOReturnBadArgument);
static_assert(PowerAssertions::errorNoMemory == kIOReturnNoMemory);
static_assert(PowerAssertions::errorNotPermitted == kIOReturnNotPermitted);
static_assert(PowerAssertions::levelOff == kIOPMAssertionLevelOff);
static_assert(PowerAssertions::levelOn == kIOPMAssertionLevelOn);

PowerAssertions::Status MacPowerAssertions::createAssertionWithName(const std::string& type,
                                                                    Level level,
                                                                    const std::string& name,
                                                                    AssertionID& assertionID) {
    const CFStringRef cfType = createCFString(type);
    const CFStringRef cfName = createCFString(name);
    // Stays the result when either text gave no CFString.
    IOReturn status = kIOReturnBadArgument;
    if (cfType != nullptr && cfName != nullptr) {
        // A local receives the ID, so the caller's assertionID changes only on success.
        IOPMAssertionID created = 0;
        status = IOPMAssertionCreateWithName(cfType, level, cfName, &created);
        if (status == kIOReturnSuccess) {
            assertionID = created;
        }
    }
    // CFRelease crashes on null, and one text may convert while the other does not, so each is
    // checked separately.
    if (cfType != nullptr) {
        CFRelease(cfType);
    }
    if (cfName != nullptr) {
        CFRelease(cfName);
    }
    return status;
}

// Nothing here remembers the IDs handed out, so the caller must keep the one
// createAssertionWithName stored.
PowerAssertions::Status MacPowerAssertions::releaseAssertion(AssertionID assertionID) {
    return IOPMAssertionRelease(assertionID);
}

} // namespace halcyra::platform
