// Stands for the SDK's <AppKit/NSStatusBar.h>.
#pragma once

#import <Foundation/Foundation.h>
