// Stands for the SDK's <AppKit/NSScreen.h>.
#pragma once

#import <Foundation/Foundation.h>

@interface NSScreen : NSObject
// The screens attached now, in the system's order.
@property(class, readonly, copy) NSArray<NSScreen*>* screens;
// The screen's device description, keyed by AppKit's device-description keys ("NSScreenNumber"
// holds the display identifier).
@property(readonly, copy) NSDictionary<NSString*, id>* deviceDescription;
@property(readonly, copy) NSString* localizedName;
@end
