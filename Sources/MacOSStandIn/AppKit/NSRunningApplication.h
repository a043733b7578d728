// Stands for the SDK's <AppKit/NSRunningApplication.h>: only the activation policies, which
// NSApplication takes.
#pragma once

#import <Foundation/Foundation.h>

typedef NS_ENUM(NSInteger, NSApplicationActivationPolicy) {
    NSApplicationActivationPolicyRegular = 0,
    NSApplicationActivationPolicyAccessory = 1,
    NSApplicationActivationPolicyProhibited = 2,
};
