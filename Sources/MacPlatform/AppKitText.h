#pragma once

// Texts between the port's UTF-8 strings and AppKit's strings, for the Objective-C++ sides of the
// status item and the menu.

#ifndef __OBJC__
#error "AppKitText.h is for Objective-C++ sources"
#endif

#import <Foundation/Foundation.h>
#include <string>

namespace halcyra::platform {

// The text as an autoreleased string, never nil (AppKit's text setters take none): bytes that
// are not UTF-8 give the empty string.
NSString* appKitString(const std::string& text);
// The UTF-8 text of a string; the empty text for nil.
std::string utf8Text(NSString* string);

} // namespace halcyra::platform
