// Stands for the SDK's <AppKit/NSStatusItem.h>.
#pragma once

#import <Foundation/Foundation.h>
