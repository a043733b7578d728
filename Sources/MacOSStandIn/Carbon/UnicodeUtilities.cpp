// Key translation over the simulated Mac's keyboard: the world translates, with the layout the
// stand-in's key layout data leads to, and records the call as the control surface reads it.

#include "SimulatedMac/SimulatedWorld.h"

#include <Carbon/StandInKeyLayoutData.h>
#include <Carbon/UnicodeUtilities.h>
#include <algorithm>
#include <cstring>
#include <vector>

extern "C" OSStatus UCKeyTranslate(const UCKeyboardLayout* keyLayoutPtr, UInt16 virtualKeyCode,
                                   UInt16 keyAction, UInt32 modifierKeyState, UInt32 keyboardType,
                                   OptionBits keyTranslateOptions, UInt32* deadKeyState,
                                   UniCharCount maxStringLength, UniCharCount* actualStringLength,
                                   UniChar unicodeString[]) {
    HalcyraStandInKeyLayoutData data{nullptr};
    if (keyLayoutPtr != nullptr) {
        std::memcpy(&data, keyLayoutPtr, sizeof data);
    }
    // The world writes UTF-16 units of its own type; they are copied over as the SDK's.
    std::vector<char16_t> units(unicodeString != nullptr ? maxStringLength : 0);
    // Left as the caller had it where the world writes nothing.
    std::size_t length = actualStringLength != nullptr ? *actualStringLength : 0;
    const OSStatus status = halcyra::sim::SimulatedWorld::current().keyboardLayouts().keyTranslate(
        data.simulatedLayout, virtualKeyCode, keyAction, modifierKeyState, keyboardType,
        keyTranslateOptions, deadKeyState, maxStringLength,
        actualStringLength != nullptr ? &length : nullptr,
        unicodeString != nullptr ? units.data() : nullptr);
    if (actualStringLength != nullptr) {
        *actualStringLength = length;
    }
    if (status == noErr && unicodeString != nullptr) {
        std::copy_n(units.begin(), std::min<std::size_t>(length, units.size()), unicodeString);
    }
    return status;
}
