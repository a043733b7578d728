#include "MacPlatform/MacScreenList.h"

#include "MacPlatform/SystemDictionaryBridging.h"

#import <AppKit/AppKit.h>
#include <CoreGraphics/CoreGraphics.h>

namespace halcyra::platform {

std::vector<ScreenList::Screen> MacScreenList::screens() const {
    std::vector<Screen> result;
    @autoreleasepool {
        for (NSScreen* screen in [NSScreen screens]) {
            Screen entry;
            if (auto description = dictionaryFromObject([screen deviceDescription])) {
                entry.deviceDescription = std::move(*description);
            }
            const char* name = [[screen localizedName] UTF8String];
            entry.localizedName = name != nullptr ? name : "";
            result.push_back(std::move(entry));
        }
    }
    return result;
}

bool MacScreenList::displayIsBuiltin(DisplayID display) const {
    return CGDisplayIsBuiltin(display) != 0;
}

std::size_t MacScreenList::displayPixelsWide(DisplayID display) const {
    return CGDisplayPixelsWide(display);
}

std::size_t MacScreenList::displayPixelsHigh(DisplayID display) const {
    return CGDisplayPixelsHigh(display);
}

} // namespace halcyra::platform
