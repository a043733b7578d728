// Stands for the SDK's <AppKit/NSStatusBarButton.h>.
#pragma once

#import <Foundation/Foundation.h>
