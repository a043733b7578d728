#include "MacPlatform/MacStatusBar.h"

#include "MacPlatform/MacStatusItem.h"

#import <AppKit/AppKit.h>

namespace halcyra::platform {

StatusBar& MacStatusBar::system() {
    // Never destroyed: items may still go after static destruction starts.
    static auto* bar = new MacStatusBar();
    return *bar;
}

std::shared_ptr<StatusItem> MacStatusBar::statusItemWithLength(double length) {
    @autoreleasepool {
        // The port's special lengths are AppKit's values; named here, not assumed.
        CGFloat appKitLength = length;
        if (length == variableLength) {
            appKitLength = NSVariableStatusItemLength;
        } else if (length == squareLength) {
            appKitLength = NSSquareStatusItemLength;
        }
        return std::make_shared<MacStatusItem>(
            [[NSStatusBar systemStatusBar] statusItemWithLength:appKitLength]);
    }
}

} // namespace halcyra::platform
