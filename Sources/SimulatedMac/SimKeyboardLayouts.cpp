/*
 * Simulates the current keyboard layout and the translation of key codes into text. Each layout is
 * a map from key code to text, wrapped in an input source that does not change after construction;
 * selecting a layout swaps the shared pointer in current_ under the mutex. Code that fetched the
 * earlier source can therefore go on reading it without the lock. A caller takes the source, gets
 * its layout data and passes that to keyTranslate(), which logs each request and can be made to
 * fail.
 */
#include "SimulatedMac/SimKeyboardLayouts.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace halcyra::platform {

// The simulated layout data: the text of each key without modifiers.
struct UCKeyboardLayout {
    // A key with empty text is a dead key; a key code missing from the map types nothing.
    sim::SimKeyboardLayouts::KeyMap keys;
};

} // namespace halcyra::platform

namespace halcyra::sim {

using namespace platform;

namespace {

class SimInputSource final : public TISInputSource {
public:
    explicit SimInputSource(std::optional<UCKeyboardLayout> layout) : layout_(std::move(layout)) {}
    // The pointer leads into this object, so it is valid only while someone holds a reference to
    // the source.
    const UCKeyboardLayout* layout() const { return layout_ ? &*layout_ : nullptr; }

private:
    std::optional<UCKeyboardLayout> layout_;
};

// Key codes of the ANSI keyboard, with what the US layout types on them.
const SimKeyboardLayouts::KeyMap& usKeys() {
    // Built once and copied by the other layouts. Codes 10 and 52 have no entry, so translating
    // them gives no text.
    static const SimKeyboardLayouts::KeyMap keys = {
        {0, u"a"},   {1, u"s"},   {2, u"d"},     {3, u"f"},  {4, u"h"},  {5, u"g"},   {6, u"z"},
        {7, u"x"},   {8, u"c"},   {9, u"v"},     {11, u"b"}, {12, u"q"}, {13, u"w"},  {14, u"e"},
        {15, u"r"},  {16, u"y"},  {17, u"t"},    {18, u"1"}, {19, u"2"}, {20, u"3"},  {21, u"4"},
        {22, u"6"},  {23, u"5"},  {24, u"="},    {25, u"9"}, {26, u"7"}, {27, u"-"},  {28, u"8"},
        {29, u"0"},  {30, u"]"},  {31, u"o"},    {32, u"u"}, {33, u"["}, {34, u"i"},  {35, u"p"},
        {36, u"\r"}, {37, u"l"},  {38, u"j"},    {39, u"'"}, {40, u"k"}, {41, u";"},  {42, u"\\"},
        {43, u","},  {44, u"/"},  {45, u"n"},    {46, u"m"}, {47, u"."}, {48, u"\t"}, {49, u" "},
        {50, u"`"},  {51, u"\b"}, {53, u"\x1b"},
    };
    return keys;
}

// Replaces what the given US keys type.
SimKeyboardLayouts::KeyMap remap(const std::map<std::u16string, std::u16string>& fromUS) {
    SimKeyboardLayouts::KeyMap keys = usKeys();
    // Each key is looked up once by its US text, so replacements do not chain: in dvorakKeys() q
    // becomes ' and ' becomes -, yet key 12 (q) ends as '. Keys without a replacement, such as the
    // digits, keep their US text.
    for (auto& [code, text] : keys) {
        if (auto found = fromUS.find(text); found != fromUS.end()) {
            text = found->second;
        }
    }
    return keys;
}

SimKeyboardLayouts::KeyMap dvorakKeys() {
    return remap({{u"q", u"'"}, {u"w", u","}, {u"e", u"."}, {u"r", u"p"}, {u"t", u"y"},
                  {u"y", u"f"}, {u"u", u"g"}, {u"i", u"c"}, {u"o", u"r"}, {u"p", u"l"},
                  {u"[", u"/"}, {u"]", u"="}, {u"a", u"a"}, {u"s", u"o"}, {u"d", u"e"},
                  {u"f", u"u"}, {u"g", u"i"}, {u"h", u"d"}, {u"j", u"h"}, {u"k", u"t"},
                  {u"l", u"n"}, {u";", u"s"}, {u"'", u"-"}, {u"z", u";"}, {u"x", u"q"},
                  {u"c", u"j"}, {u"v", u"k"}, {u"b", u"x"}, {u"n", u"b"}, {u"m", u"m"},
                  {u",", u"w"}, {u".", u"v"}, {u"/", u"z"}, {u"-", u"["}, {u"=", u"]"}});
}

// No Latin letter is left, so keyCodeTyping() finds no key for "a" here. The period moves from key
// 47 to key 44, the US slash.
SimKeyboardLayouts::KeyMap russianKeys() {
    return remap({{u"q", u"й"}, {u"w", u"ц"}, {u"e", u"у"}, {u"r", u"к"}, {u"t", u"е"},
                  {u"y", u"н"}, {u"u", u"г"}, {u"i", u"ш"}, {u"o", u"щ"}, {u"p", u"з"},
                  {u"[", u"х"}, {u"]", u"ъ"}, {u"a", u"ф"}, {u"s", u"ы"}, {u"d", u"в"},
                  {u"f", u"а"}, {u"g", u"п"}, {u"h", u"р"}, {u"j", u"о"}, {u"k", u"л"},
                  {u"l", u"д"}, {u";", u"ж"}, {u"'", u"э"}, {u"z", u"я"}, {u"x", u"ч"},
                  {u"c", u"с"}, {u"v", u"м"}, {u"b", u"и"}, {u"n", u"т"}, {u"m", u"ь"},
                  {u",", u"б"}, {u".", u"ю"}, {u"/", u"."}, {u"`", u"ё"}});
}

SimKeyboardLayouts::KeyMap upperCased(SimKeyboardLayouts::KeyMap keys) {
    for (auto& [code, text] : keys) {
        for (auto& unit : text) {
            // std::toupper is defined only for values that fit an unsigned char, so units beyond
            // ASCII are left as they are.
            if (unit < 0x80) {
                unit = static_cast<char16_t>(std::toupper(static_cast<int>(unit)));
            }
        }
    }
    return keys;
}

// No map gives a source without layout data, whereas an empty map gives a layout on which no key
// types anything.
TISInputSourceRef makeSource(std::optional<SimKeyboardLayouts::KeyMap> keys) {
    std::optional<UCKeyboardLayout> layout;
    if (keys) {
        layout = UCKeyboardLayout{std::move(*keys)};
    }
    return std::make_shared<SimInputSource>(std::move(layout));
}

} // namespace

SimKeyboardLayouts::KeyMap SimKeyboardLayouts::keyMap(Layout layout) {
    switch (layout) {
    case Layout::us:
        return usKeys();
    case Layout::dvorak:
        return dvorakKeys();
    case Layout::russian:
        return russianKeys();
    case Layout::dvorakUpperCase:
        return upperCased(dvorakKeys());
    }
    return {};
}

SimKeyboardLayouts::SimKeyboardLayouts() : current_(makeSource(usKeys())) {}

TISInputSourceRef SimKeyboardLayouts::copyCurrentKeyboardLayoutInputSource() {
    std::lock_guard lock(mutex_);
    return current_;
}

const UCKeyboardLayout* SimKeyboardLayouts::unicodeKeyLayoutData(const TISInputSource& source) {
    // A source of another class yields null, the same answer as a source without layout data.
    const auto* simSource = dynamic_cast<const SimInputSource*>(&source);
    return simSource ? simSource->layout() : nullptr;
}

// Searches the current layout for a key that types the text, ignoring case for ASCII only: "A"
// finds key 0 on the US layout, but a capital Cyrillic letter does not match its small form. Empty
// text matches a dead key if the layout has one.
std::optional<std::uint16_t> SimKeyboardLayouts::keyCodeTyping(const std::u16string& text) const {
    TISInputSourceRef source;
    {
        std::lock_guard lock(mutex_);
        // Holding a reference keeps the layout alive during the search, even if another layout is
        // selected meanwhile.
        source = current_;
    }
    const auto* simSource = dynamic_cast<const SimInputSource*>(source.get());
    if (!simSource || !simSource->layout()) {
        return std::nullopt;
    }
    const auto folded = [](std::u16string value) {
        for (auto& unit : value) {
            if (unit < 0x80) {
                unit = static_cast<char16_t>(std::tolower(static_cast<int>(unit)));
            }
        }
        return value;
    };
    const std::u16string wanted = folded(text);
    for (const auto& [code, typed] : simSource->layout()->keys) {
        if (folded(typed) == wanted) {
            return code;
        }
    }
    return std::nullopt;
}

std::uint32_t SimKeyboardLayouts::getKbdType() {
    std::lock_guard lock(mutex_);
    return keyboardType_;
}

// The text depends only on the key code and a pending dead key; the action, modifiers, keyboard
// type and options are recorded but do not affect it.
OSStatus SimKeyboardLayouts::keyTranslate(const UCKeyboardLayout* keyLayout,
                                          std::uint16_t virtualKeyCode, std::uint16_t keyAction,
                                          std::uint32_t modifierKeyState,
                                          std::uint32_t keyboardType,
                                          std::uint32_t keyTranslateOptions,
                                          std::uint32_t* deadKeyState, std::size_t maxStringLength,
                                          std::size_t* actualStringLength, UniChar* unicodeString) {
    {
        std::lock_guard lock(mutex_);
        // Recorded before any check, so failed requests show up too, and before the dead-key state
        // is cleared, so the log has the value the caller passed in.
        translations_.push_back({virtualKeyCode, keyAction, modifierKeyState, keyboardType,
                                 keyTranslateOptions, deadKeyState ? *deadKeyState : 0,
                                 maxStringLength});
        if (translateStatus_ != noErr) {
            return translateStatus_;
        }
    }
    if (!keyLayout || !deadKeyState || !actualStringLength ||
        (maxStringLength > 0 && !unicodeString)) {
        return paramErr;
    }
    // Any key uses up the pending accent, even one that types nothing or whose text does not fit.
    // After a dead key has set the state to 1, a key typing "e" yields two units, U+00B4 and e,
    // and the state returns to 0; with room for one unit the result is kUCOutputBufferTooSmall and
    // length 0.
    const bool accentPending = *deadKeyState != 0;
    *deadKeyState = 0;
    *actualStringLength = 0;
    auto found = keyLayout->keys.find(virtualKeyCode);
    if (found == keyLayout->keys.end()) {
        return noErr;
    }
    // A dead key succeeds with length 0 and only sets the state for the next call. A second one in
    // a row leaves the state at 1, and the first accent is not typed.
    if (found->second.empty()) {
        *deadKeyState = 1;
        return noErr;
    }
    const std::u16string text = accentPending ? u"\u00B4" + found->second : found->second;
    if (text.size() > maxStringLength) {
        return kUCOutputBufferTooSmall;
    }
    std::copy(text.begin(), text.end(), unicodeString);
    *actualStringLength = text.size();
    return noErr;
}

void SimKeyboardLayouts::selectLayout(Layout layout) {
    auto source = makeSource(keyMap(layout));
    std::lock_guard lock(mutex_);
    current_ = std::move(source);
}

void SimKeyboardLayouts::selectCustomLayout(KeyMap keys) {
    auto source = makeSource(std::move(keys));
    std::lock_guard lock(mutex_);
    current_ = std::move(source);
}

void SimKeyboardLayouts::selectNoInputSource() {
    std::lock_guard lock(mutex_);
    // There is then no source at all: copyCurrentKeyboardLayoutInputSource() returns null and
    // keyCodeTyping() finds nothing.
    current_ = nullptr;
}

void SimKeyboardLayouts::selectInputSourceWithoutLayoutData() {
    // Here callers do get a source, but unicodeKeyLayoutData() returns null for it.
    auto source = makeSource(std::nullopt);
    std::lock_guard lock(mutex_);
    current_ = std::move(source);
}

void SimKeyboardLayouts::setKeyboardType(std::uint32_t keyboardType) {
    std::lock_guard lock(mutex_);
    keyboardType_ = keyboardType;
}

// The status applies to each later keyTranslate() call, ahead of its argument checks, until noErr
// is set again.
void SimKeyboardLayouts::setTranslateStatus(OSStatus status) {
    std::lock_guard lock(mutex_);
    translateStatus_ = status;
}

std::vector<SimKeyboardLayouts::Translation> SimKeyboardLayouts::translations() const {
    std::lock_guard lock(mutex_);
    return translations_;
}

} // namespace halcyra::sim
