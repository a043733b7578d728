#pragma once

#include "Platform/KeyboardLayouts.h"

namespace halcyra::platform {

// The KeyboardLayouts port over the Text Input Sources and Unicode key translation. A source
// holds the system's input source, released when the last reference goes; its layout data is the
// source's Unicode key layout table, valid while the source is held. Main thread, as the text
// input sources want.
class MacKeyboardLayouts final : public KeyboardLayouts {
public:
    TISInputSourceRef copyCurrentKeyboardLayoutInputSource() override;
    const UCKeyboardLayout* unicodeKeyLayoutData(const TISInputSource& source) override;
    std::uint32_t getKbdType() override;
    OSStatus keyTranslate(const UCKeyboardLayout* keyLayout, std::uint16_t virtualKeyCode,
                          std::uint16_t keyAction, std::uint32_t modifierKeyState,
                          std::uint32_t keyboardType, std::uint32_t keyTranslateOptions,
                          std::uint32_t* deadKeyState, std::size_t maxStringLength,
                          std::size_t* actualStringLength, UniChar* unicodeString) override;
};

} // namespace halcyra::platform
