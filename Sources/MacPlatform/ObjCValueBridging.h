#pragma once

// Conversions between Foundation objects and the port's values, for the Objective-C code of the
// macOS backend and its stand-ins. Objective-C++ only.

#ifndef __OBJC__
#error "ObjCValueBridging.h is for Objective-C++ sources"
#endif

#include "Platform/ObjCRuntime.h"

// Objective-C defines Nil as a macro, which hides the value case of the same name; this alias
// names it for Objective-C++ code. Hence too the port's headers come before Foundation's.
#pragma push_macro("Nil")
#undef Nil
namespace halcyra::platform {
using ObjCNil = ObjCValue::Nil;
}
#pragma pop_macro("Nil")

#import <Foundation/Foundation.h>

namespace halcyra::platform {

// isKindOfClass:, for an object that may come from another root class and not answer it at all.
bool isObjectOfKind(id object, Class cls);

// Sorts an object into the kinds the agent inspects; anything else becomes an Object handle.
// Numbers keep the encoding the object reports and are read by it, never by a guessed type.
ObjCValue valueFromObject(id object);
// The Foundation object for a value, autoreleased; nil for Nil or an empty handle. Collections
// cannot hold nil, so a nil element becomes NSNull.
id objectFromValue(const ObjCValue& value);
// A heap block (retained once, for the caller to Block_release) that converts its one argument
// and calls `callback`; it may run on any thread, any number of times.
id copiedBlockFromCallback(ObjCBlock callback);
// A callback that calls a block taking one object; it keeps the block copied while it exists.
ObjCBlock callbackFromBlock(id block);

} // namespace halcyra::platform
