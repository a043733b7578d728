// Stands for the SDK's <AppKit/NSWorkspace.h>.
#pragma once

#import <Foundation/Foundation.h>
