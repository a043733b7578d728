#pragma once

#include "Platform/KeyboardLayouts.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace halcyra::sim {

// The simulated Mac's keyboard: one current layout, chosen by tests, on an ANSI keyboard.
class SimKeyboardLayouts final : public platform::KeyboardLayouts {
public:
    enum class Layout {
        us,
        dvorak,
        russian,         // Cyrillic letters only: no key types a Latin v
        dvorakUpperCase, // Dvorak whose letter keys type capitals, so its v key yields "V"
    };
    // What each virtual key code types without modifiers. An empty text makes a dead key: it
    // types nothing and leaves a dead-key state, with which the next key types an acute accent
    // before its own text.
    using KeyMap = std::map<std::uint16_t, std::u16string>;
    // One keyTranslate call as it was asked for; `deadKeyState` is the state passed in.
    struct Translation {
        std::uint16_t virtualKeyCode = 0;
        std::uint16_t keyAction = 0;
        std::uint32_t modifierKeyState = 0;
        std::uint32_t keyboardType = 0;
        std::uint32_t keyTranslateOptions = 0;
        std::uint32_t deadKeyState = 0;
        std::size_t maxStringLength = 0;
        bool operator==(const Translation&) const = default;
    };

    static KeyMap keyMap(Layout layout);
    static constexpr std::uint32_t ansiKeyboardType = 40;

    SimKeyboardLayouts(); // US layout

    platform::TISInputSourceRef copyCurrentKeyboardLayoutInputSource() override;
    const platform::UCKeyboardLayout*
    unicodeKeyLayoutData(const platform::TISInputSource& source) override;
    std::uint32_t getKbdType() override;
    platform::OSStatus keyTranslate(const platform::UCKeyboardLayout* keyLayout,
                                    std::uint16_t virtualKeyCode, std::uint16_t keyAction,
                                    std::uint32_t modifierKeyState, std::uint32_t keyboardType,
                                    std::uint32_t keyTranslateOptions, std::uint32_t* deadKeyState,
                                    std::size_t maxStringLength, std::size_t* actualStringLength,
                                    platform::UniChar* unicodeString) override;

    // --- control surface for tests ---
    void selectLayout(Layout layout);
    void selectCustomLayout(KeyMap keys);
    // No keyboard layout input source at all.
    void selectNoInputSource();
    // A current source that carries no Unicode key layout data.
    void selectInputSourceWithoutLayoutData();
    void setKeyboardType(std::uint32_t keyboardType);
    // Every translation fails with `status` (noErr makes them work again).
    void setTranslateStatus(platform::OSStatus status);
    // The lowest key code whose key types `text` on the current layout (ASCII letters compared
    // case-insensitively): where the user finds that letter. Nothing without layout data or
    // such a key. Not recorded as a translation.
    std::optional<std::uint16_t> keyCodeTyping(const std::u16string& text) const;
    // Every keyTranslate call so far, in order.
    std::vector<Translation> translations() const;

private:
    mutable std::mutex mutex_;
    platform::TISInputSourceRef current_;
    std::uint32_t keyboardType_ = ansiKeyboardType;
    platform::OSStatus translateStatus_ = platform::noErr;
    std::vector<Translation> translations_;
};

} // namespace halcyra::sim
