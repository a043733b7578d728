#include "MacPlatform/MacSymbolImages.h"

#include "MacPlatform/AppKitText.h"
#include "MacPlatform/MacImage.h"

#import <AppKit/AppKit.h>

namespace halcyra::platform {

std::shared_ptr<Image>
MacSymbolImages::imageWithSystemSymbolName(const std::string& name,
                                           const std::string& accessibilityDescription) {
    @autoreleasepool {
        NSImage* image = [NSImage imageWithSystemSymbolName:appKitString(name)
                                   accessibilityDescription:appKitString(accessibilityDescription)];
        if (image == nil) {
            return nullptr;
        }
        return std::make_shared<MacImage>(image);
    }
}

} // namespace halcyra::platform
