// The printed forms of texts and of the engine's values, on any texts: always one line, quoted,
// with every control character escaped.
#include "Fuzz/FuzzCheck.h"
#include "HalcyraCore/AutoConnectState.h"
#include "HalcyraCore/DebugForm.h"
#include "HalcyraCore/SidecarDeviceSnapshot.h"
#include "HalcyraCore/VirtualDisplayInfo.h"

namespace {

using namespace halcyra;
using fuzz::InputReader;

// No C0 control, DEL or C1 control (C2 80 to C2 9F in UTF-8) passes through unescaped.
bool hasNoRawControl(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
        if (byte == 0xC2 && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            return false;
        }
    }
    return true;
}

void checkQuoted(const std::string& printed, const std::string& of) {
    HALCYRA_FUZZ_CHECK(printed.size() >= 2 && printed.front() == '"' && printed.back() == '"', of);
    HALCYRA_FUZZ_CHECK(hasNoRawControl(printed), printed);
    // Every quote inside is escaped: an odd run of backslashes stands before it.
    for (std::size_t i = 1; i + 1 < printed.size(); ++i) {
        if (printed[i] == '"') {
            std::size_t backslashes = 0;
            while (backslashes < i - 1 && printed[i - 1 - backslashes] == '\\') {
                ++backslashes;
            }
            HALCYRA_FUZZ_CHECK(backslashes % 2 == 1, printed);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    const std::string text = input.text();
    const std::string other = input.text();
    const auto number = static_cast<std::int64_t>(input.number(8));

    checkQuoted(DebugForm::text(text), text);
    const std::string optional = DebugForm::optionalText(text);
    HALCYRA_FUZZ_CHECK(optional == "Optional(" + DebugForm::text(text) + ")", optional);

    SidecarDeviceSnapshot device{text,
                                 other,
                                 text,
                                 (number & 1) != 0,
                                 (number & 2) != 0,
                                 static_cast<std::uint64_t>(number)};
    const std::vector<std::string> printed = {
        DebugForm::snapshot(device),
        DebugForm::optionalSnapshot(device),
        AutoConnectState(AutoConnectState::connecting{text, number, (number & 4) != 0})
            .description(),
        AutoConnectState(AutoConnectState::connected{other}).description(),
        DebugForm::seconds(static_cast<double>(number)),
        DebugForm::integer(number),
    };
    for (const auto& line : printed) {
        HALCYRA_FUZZ_CHECK(hasNoRawControl(line), line);
    }
    // The display summary is shown, not logged raw; it only needs to hold the name.
    const VirtualDisplayInfo display{static_cast<std::uint32_t>(number), text, number & 0xFFFF,
                                     number >> 48};
    HALCYRA_FUZZ_CHECK(display.summary().find(text) != std::string::npos, text);
    return 0;
}
