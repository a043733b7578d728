// Stands for the SDK's <AppKit/NSEvent.h>: the modifier flag a menu item's key equivalent takes.
#pragma once

#import <Foundation/Foundation.h>

typedef NS_OPTIONS(NSUInteger, NSEventModifierFlags) {
    NSEventModifierFlagCommand = 1UL << 20,
};
