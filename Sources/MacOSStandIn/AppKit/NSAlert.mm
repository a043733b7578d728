// An alert is the world's simulated alert (SimAlert): its texts and buttons go there as they are
// set, the field's when it runs, and the simulated user's answer comes back from there.

#include "MacOSStandIn/Internal/FoundationText.h"
#include "SimulatedMac/SimAlert.h"
#include "SimulatedMac/SimAlertAnswer.h"
#include "SimulatedMac/SimulatedWorld.h"

#import <AppKit/NSAlert.h>
#import <AppKit/NSTextField.h>
#include <functional>

static_assert(NSModalResponseAbort == halcyra::sim::SimAlertAnswer::abortResponse);
static_assert(NSAlertFirstButtonReturn == halcyra::platform::Alert::firstButtonReturn);

struct HalcyraStandInAlert {
    explicit HalcyraStandInAlert(halcyra::sim::SimAlerts& alerts) : alert(alerts) {}

    halcyra::sim::SimAlert alert;
    NSView* accessoryView = nil; // retained
};

namespace {

// Waits as AppKit's modal session does, in the run loop's modal-panel mode, so that whatever
// runs in that mode (the main loop's host) keeps running. An answer queued from another thread
// wakes nothing here, so the run loop looks up every tenth of a second.
void runModalPanelModeUntil(const std::function<bool()>& answered) {
    while (!answered()) {
        @autoreleasepool {
            [[NSRunLoop currentRunLoop] runMode:@"NSModalPanelRunLoopMode"
                                     beforeDate:[NSDate dateWithTimeIntervalSinceNow:0.1]];
        }
    }
}

} // namespace

@implementation NSAlert

- (instancetype)init {
    if ((self = [super init]) != nil) {
        standIn_ = new HalcyraStandInAlert(halcyra::sim::SimulatedWorld::current().alerts());
    }
    return self;
}

- (void)dealloc {
    [standIn_->accessoryView release];
    delete standIn_;
    [super dealloc];
}

- (void)setMessageText:(NSString*)messageText {
    standIn_->alert.setMessageText(halcyra::standin::utf8Text(messageText));
}

- (void)setInformativeText:(NSString*)informativeText {
    standIn_->alert.setInformativeText(halcyra::standin::utf8Text(informativeText));
}

- (NSButton*)addButtonWithTitle:(NSString*)title {
    standIn_->alert.addButtonWithTitle(halcyra::standin::utf8Text(title));
    return nil;
}

- (void)setAccessoryView:(NSView*)accessoryView {
    [accessoryView retain];
    [standIn_->accessoryView release];
    standIn_->accessoryView = accessoryView;
}

- (NSModalResponse)runModal {
    using halcyra::standin::utf8Text;
    auto& alert = standIn_->alert;
    NSTextField* field = [standIn_->accessoryView isKindOfClass:[NSTextField class]]
                             ? static_cast<NSTextField*>(standIn_->accessoryView)
                             : nil;
    if (field != nil) {
        const NSRect frame = [field frame];
        alert.setAccessoryTextField(utf8Text([field stringValue]),
                                    utf8Text([field placeholderString]), frame.size.width,
                                    frame.size.height);
    }
    const NSModalResponse response = alert.runModal(runModalPanelModeUntil);
    if (field != nil) {
        [field setStringValue:halcyra::standin::foundationString(alert.accessoryTextFieldValue())];
    }
    return response;
}

@end
