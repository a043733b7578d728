/*
 * Reads the current keyboard layout and translates key codes with it through the system's text
 * input and Unicode key services. A caller copies the current source, takes the layout table from
 * it and passes that to keyTranslate. The table is borrowed from the source, so the source must be
 * held until the translation is done.
 */
#include "MacPlatform/MacKeyboardLayouts.h"

#include <algorithm>
#include <memory>
#include <vector>

// Last: the SDK's headers bring a large vocabulary into the global namespace.
#include <Carbon/Carbon.h>

namespace halcyra::platform {

static_assert(kUCKeyActionDown == ::kUCKeyActionDown);
static_assert(kUCKeyActionDisplay == ::kUCKeyActionDisplay);
static_assert(kUCOutputBufferTooSmall == ::kUCOutputBufferTooSmall);
// UTF-16 units of the port's type and of the SDK's are the same size; they are still copied
// between buffers rather than read through the other type.
static_assert(sizeof(UniChar) == sizeof(::UniChar));

namespace {

// The port's layout is the SDK's, under the port's name.
const ::UCKeyboardLayout* sdkLayout(const UCKeyboardLayout* layout) {
    // Undoes the cast made in unicodeKeyLayoutData; the table itself is never copied or changed.
    return reinterpret_cast<const ::UCKeyboardLayout*>(layout);
}

// Owns exactly one reference to a system input source. It cannot be copied, as two owners would
// release that one reference twice.
class MacInputSource final : public TISInputSource {
public:
    // Takes over the reference the Copy call returned.
    explicit MacInputSource(::TISInputSourceRef source) : source_(source) {}
    ~MacInputSource() override { ::CFRelease(source_); }
    MacInputSource(const MacInputSource&) = delete;
    MacInputSource& operator=(const MacInputSource&) = delete;

    ::TISInputSourceRef source() const { return source_; }

private:
    ::TISInputSourceRef source_;
};

} // namespace

TISInputSourceRef MacKeyboardLayouts::copyCurrentKeyboardLayoutInputSource() {
    ::TISInputSourceRef source = ::TISCopyCurrentKeyboardLayoutInputSource();
    // CFRelease must not be given null, so a MacInputSource is made only for a source that exists.
    if (source == nullptr) {
        return nullptr;
    }
    return std::make_shared<const MacInputSource>(source);
}

const UCKeyboardLayout* MacKeyboardLayouts::unicodeKeyLayoutData(const TISInputSource& source) {
    // Another implementation of TISInputSource has no system source to ask, and gives null here.
    const auto* macSource = dynamic_cast<const MacInputSource*>(&source);
    if (macSource == nullptr) {
        return nullptr;
    }
    // This is a Get call, not a Copy: the data belongs to the source and must not be released
    // here.
    const auto data = static_cast<::CFDataRef>(
        ::TISGetInputSourceProperty(macSource->source(), ::kTISPropertyUnicodeKeyLayoutData));
    if (data == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<const UCKeyboardLayout*>(::CFDataGetBytePtr(data));
}

std::uint32_t MacKeyboardLayouts::getKbdType() {
    return ::LMGetKbdType();
}

OSStatus MacKeyboardLayouts::keyTranslate(const UCKeyboardLayout* keyLayout,
                                          std::uint16_t virtualKeyCode, std::uint16_t keyAction,
                                          std::uint32_t modifierKeyState,
                                          std::uint32_t keyboardType,
                                          std::uint32_t keyTranslateOptions,
                                          std::uint32_t* deadKeyState, std::size_t maxStringLength,
                                          std::size_t* actualStringLength, UniChar* unicodeString) {
    // Stays empty when the caller wants no text, and the system is then given a null buffer as
    // well.
    std::vector<::UniChar> units(unicodeString != nullptr ? maxStringLength : 0);
    ::UniCharCount length = actualStringLength != nullptr ? *actualStringLength : 0;
    const ::OSStatus status =
        ::UCKeyTranslate(sdkLayout(keyLayout), virtualKeyCode, keyAction, modifierKeyState,
                         keyboardType, keyTranslateOptions, deadKeyState, maxStringLength,
                         actualStringLength != nullptr ? &length : nullptr,
                         unicodeString != nullptr ? units.data() : nullptr);
    // The length goes back whatever the status, while the text is copied only on success.
    if (actualStringLength != nullptr) {
        *actualStringLength = length;
    }
    if (status == ::noErr && unicodeString != nullptr) {
        // Keeps the copy within the buffer: with room for 4 units, a length of 2 copies 2, and a
        // length of 6 would copy 4.
        const std::size_t written = std::min<std::size_t>(length, units.size());
        std::transform(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(written),
                       unicodeString, [](::UniChar unit) { return static_cast<UniChar>(unit); });
    }
    return status;
}

} // namespace halcyra::platform
