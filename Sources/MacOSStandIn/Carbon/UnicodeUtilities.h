// Stands for the SDK's <CarbonCore/UnicodeUtilities.h>: translating a virtual key code with a
// keyboard layout's Unicode data.
#pragma once

#include <MacTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

// The layout's data as TISGetInputSourceProperty hands it out; the backend reads none of its
// fields.
typedef struct UCKeyboardLayout UCKeyboardLayout;

enum {
    kUCKeyActionDown = 0,
    kUCKeyActionDisplay = 3,
};

OSStatus UCKeyTranslate(const UCKeyboardLayout* keyLayoutPtr, UInt16 virtualKeyCode,
                        UInt16 keyAction, UInt32 modifierKeyState, UInt32 keyboardType,
                        OptionBits keyTranslateOptions, UInt32* deadKeyState,
                        UniCharCount maxStringLength, UniCharCount* actualStringLength,
                        UniChar unicodeString[]);

#ifdef __cplusplus
}
#endif
