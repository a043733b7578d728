// Stands for the SDK's <AppKit/NSMenu.h>.
#pragma once

#import <Foundation/Foundation.h>
