// The strings reader on any bytes: text form, UTF-16, XML and binary property lists.
#include "Fuzz/FuzzCheck.h"
#include "HalcyraCore/StringsFileParser.h"
#include "HalcyraCore/UnicodeText.h"
#include "Platform/Posix/PosixPropertyListSerialization.h"

#include <algorithm>

namespace {

using halcyra::isWellFormedUtf8;
using halcyra::StringsFileParser;

std::optional<StringsFileParser::Table> parse(const std::string& bytes) {
    // Built on the first call and reused for every later input.
    static const halcyra::platform::PosixPropertyListSerialization propertyLists{};
    return StringsFileParser::parse(bytes, propertyLists);
}

std::string widened(const std::string& ascii, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        // 'A' (0x41) becomes 00 41 in big-endian order and 41 00 otherwise; padding with a zero
        // byte is right only for ASCII.
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto table = parse(bytes);
    if (table) {
        for (const auto& [key, value] : *table) {
            HALCYRA_FUZZ_CHECK(isWellFormedUtf8(key) && isWellFormedUtf8(value), key);
        }
    }
    // Plain ASCII reads the same when written as UTF-16 in either byte order.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Widening would break up a leading "bplist", so such input could not be expected to read the
    // same. The size limit bounds the two extra parses to 8194 bytes each: 2 * 4096 plus the byte
    // order mark.
    if (ascii && bytes.rfind("bplist", 0) != 0 && bytes.size() <= 4096) {
        for (bool bigEndian : {false, true}) {
            // Compares the optionals, so text rejected in its plain form must be rejected in both
            // wide forms too.
            HALCYRA_FUZZ_CHECK(parse(widened(bytes, bigEndian)) == table,
                               bigEndian ? "UTF-16BE" : "UTF-16LE");
        }
    }
    return 0;
}
