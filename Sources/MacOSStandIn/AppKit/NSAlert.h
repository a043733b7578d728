// Stands for the SDK's <AppKit/NSAlert.h>.
#pragma once

#import <Foundation/Foundation.h>
