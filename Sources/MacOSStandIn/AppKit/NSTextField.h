// Stands for the SDK's <AppKit/NSTextField.h>.
#pragma once

#import <Foundation/Foundation.h>
