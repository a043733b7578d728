// Stands for the SDK's <AppKit/NSImage.h>.
#pragma once

#import <Foundation/Foundation.h>
