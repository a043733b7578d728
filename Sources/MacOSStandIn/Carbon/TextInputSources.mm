// Text input sources over the simulated Mac's keyboard: a source is an object (released with
// CFRelease, as on a Mac) wrapping the world's current source, and its key layout data an NSData
// that leads UCKeyTranslate back to the world's layout.

#include "SimulatedMac/SimulatedWorld.h"

#include <Carbon/StandInKeyLayoutData.h>
#include <Carbon/TextInputSources.h>
#import <Foundation/Foundation.h>
#include <utility>

namespace {

id object(const void* cf) {
    return static_cast<id>(const_cast<void*>(cf));
}

struct InputSourceState {
    halcyra::platform::TISInputSourceRef source;
    NSData* keyLayoutData = nil; // retained; nil when the source has no layout data
};

} // namespace

@interface HalcyraStandInInputSource : NSObject {
    InputSourceState* state_;
}
// Takes over `source`.
- (instancetype)initWithSource:(halcyra::platform::TISInputSourceRef*)source;
- (NSData*)keyLayoutData;
@end

@implementation HalcyraStandInInputSource

- (instancetype)initWithSource:(halcyra::platform::TISInputSourceRef*)source {
    if ((self = [super init]) != nil) {
        state_ = new InputSourceState{std::move(*source)};
        const halcyra::platform::UCKeyboardLayout* layout =
            halcyra::sim::SimulatedWorld::current().keyboardLayouts().unicodeKeyLayoutData(
                *state_->source);
        if (layout != nullptr) {
            const HalcyraStandInKeyLayoutData data{layout};
            state_->keyLayoutData = [[NSData alloc] initWithBytes:&data length:sizeof data];
        }
    }
    return self;
}

- (void)dealloc {
    [state_->keyLayoutData release];
    delete state_;
    [super dealloc];
}

- (NSData*)keyLayoutData {
    return state_->keyLayoutData;
}

@end

extern "C" {

const CFStringRef kTISPropertyUnicodeKeyLayoutData =
    static_cast<CFStringRef>(static_cast<const void*>(@"TISPropertyUnicodeKeyLayoutData"));

TISInputSourceRef TISCopyCurrentKeyboardLayoutInputSource(void) {
    halcyra::platform::TISInputSourceRef source = halcyra::sim::SimulatedWorld::current()
                                                      .keyboardLayouts()
                                                      .copyCurrentKeyboardLayoutInputSource();
    if (!source) {
        return nullptr;
    }
    return static_cast<TISInputSourceRef>(
        static_cast<void*>([[HalcyraStandInInputSource alloc] initWithSource:&source]));
}

void* TISGetInputSourceProperty(TISInputSourceRef inputSource, CFStringRef propertyKey) {
    if (inputSource == nullptr || propertyKey == nullptr) {
        return nullptr;
    }
    if (![object(propertyKey) isEqual:object(kTISPropertyUnicodeKeyLayoutData)]) {
        return nullptr;
    }
    return [static_cast<HalcyraStandInInputSource*>(object(inputSource)) keyLayoutData];
}

} // extern "C"
