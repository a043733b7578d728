#pragma once

#include "Platform/CarbonTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace halcyra::platform {

// A keyboard layout's Unicode key-translation data; opaque, owned by its input source.
struct UCKeyboardLayout;

// An input source of the text input system; opaque.
class TISInputSource {
public:
    virtual ~TISInputSource() = default;
};
using TISInputSourceRef = std::shared_ptr<const TISInputSource>;

constexpr std::uint16_t kUCKeyActionDown = 0;
constexpr std::uint16_t kUCKeyActionDisplay = 3;
constexpr OSStatus kUCOutputBufferTooSmall = -25340;

// The text input sources and key translation of the keyboard layout in use.
class KeyboardLayouts {
public:
    virtual ~KeyboardLayouts() = default;

    // The current keyboard layout, or null when there is none.
    virtual TISInputSourceRef copyCurrentKeyboardLayoutInputSource() = 0;
    // The source's Unicode key layout data, or null when it has none. Valid while the source
    // is held.
    virtual const UCKeyboardLayout* unicodeKeyLayoutData(const TISInputSource& source) = 0;
    // The physical keyboard type.
    virtual std::uint32_t getKbdType() = 0;

    // Translates one virtual key code into at most `maxStringLength` UTF-16 units.
    virtual OSStatus keyTranslate(const UCKeyboardLayout* keyLayout, std::uint16_t virtualKeyCode,
                                  std::uint16_t keyAction, std::uint32_t modifierKeyState,
                                  std::uint32_t keyboardType, std::uint32_t keyTranslateOptions,
                                  std::uint32_t* deadKeyState, std::size_t maxStringLength,
                                  std::size_t* actualStringLength, UniChar* unicodeString) = 0;
};

} // namespace halcyra::platform
