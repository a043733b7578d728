// Stands for the SDK's <AppKit/NSScreen.h>.
#pragma once

#import <Foundation/Foundation.h>
