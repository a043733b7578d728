#pragma once

// The one exception boundary of the macOS backend. It lives in a plain Objective-C file: with
// GCC's runtime an exception caught in Objective-C++ ends in the C++ personality routine.

#import <Foundation/Foundation.h>

#ifdef __cplusplus
extern "C" {
#endif

// [object valueForKey:key], or nil with *raised set when the read raised (an undefined key).
id HalcyraValueForKeyCatching(id object, NSString* key, BOOL* raised);

#ifdef __cplusplus
}
#endif
