// Stands for the SDK's <AppKit/NSMenuItem.h>.
#pragma once

#import <Foundation/Foundation.h>
