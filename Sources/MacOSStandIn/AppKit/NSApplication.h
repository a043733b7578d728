// Stands for the SDK's <AppKit/NSApplication.h>.
#pragma once

#import <Foundation/Foundation.h>
