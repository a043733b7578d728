// The preferences file in a hostile world. It starts as whatever the input makes of it: raw
// bytes, an XML or binary list built from the input (whole or cut short), nothing, a directory
// or a FIFO. Then the input interleaves this process's changes with what others do to the path:
// damage the file, store a key of their own, put a directory or a FIFO there, remove it. After
// each step the port must hold what a model of it holds (a file that reads is read afresh and
// one key changed; one that does not stands for nothing, so no key this process knew is lost),
// and the file, the damaged one kept aside, and what stands at the path must be as the model
// says.
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzFolder.h"
#include "Platform/Posix/PosixPropertyListSerialization.h"
#include "Platform/Posix/PropertyList.h"
#include "Platform/Posix/PropertyListUserDefaults.h"
#include "Platform/UserDefaultsReading.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using halcyra::fuzz::InputReader;
using halcyra::platform::PropertyListDictionary;
using halcyra::platform::PropertyListObject;
using halcyra::platform::PropertyListOther;
using halcyra::platform::PropertyListUserDefaults;
using halcyra::platform::PropertyListValue;

// The agent's keys, and one of somebody else's.
const std::vector<std::string> keys = {
    "autoConnectEnabled",         "preventDisplaySleep",      "customDeviceKeyword",
    "hasConfiguredLaunchAgentV2", "launchAtLoginUserEnabled", "com.example.other",
};

std::string keyFrom(InputReader& input) {
    return keys[input.byte() % keys.size()];
}

// Printable ASCII, markup characters among it: texts that need escaping, always valid UTF-8.
std::string textFrom(InputReader& input) {
    std::string text;
    for (unsigned length = input.byte() % 12; length > 0; --length) {
        text += static_cast<char>(0x20 + input.byte() % 0x5f);
    }
    return text;
}

std::string bytesFrom(InputReader& input) {
    std::string bytes;
    for (auto length = input.number(2) % 2048; length > 0 && !input.atEnd(); --length) {
        bytes += static_cast<char>(input.byte());
    }
    return bytes;
}

PropertyListObject valueFrom(InputReader& input) {
    switch (input.byte() % 6) {
    case 0:
        return input.byte() % 2 == 1;
    case 1:
        return static_cast<std::int64_t>(input.number(8));
    case 2: {
        const std::uint64_t bits = input.number(8);
        double real = 0;
        std::memcpy(&real, &bits, sizeof real);
        return real;
    }
    case 3:
        return textFrom(input);
    case 4:
        return PropertyListObject::Array{true, textFrom(input)};
    default:
        return PropertyListObject::Dictionary{{textFrom(input), 1}};
    }
}

// A list built from the input, XML or binary, so that the reader gets past the header; empty
// when the serializer refuses it.
std::string listFrom(InputReader& input, PropertyListObject::Dictionary dictionary = {}) {
    using Format = halcyra::platform::PropertyListSerialization::Format;
    static const halcyra::platform::PosixPropertyListSerialization propertyLists{};
    const bool binary = input.byte() % 2 == 1;
    for (unsigned count = input.byte() % 6; count > 0; --count) {
        std::string key = input.byte() % 4 == 0 ? textFrom(input) : keyFrom(input);
        dictionary[std::move(key)] = valueFrom(input);
    }
    return propertyLists.dataWithPropertyList(dictionary, binary ? Format::binary : Format::xml)
        .value_or("");
}

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// What the port reads from a regular file with these bytes; nothing when it is unreadable.
std::optional<PropertyListDictionary> readingOf(const std::string& bytes) {
    if (bytes.size() > PropertyListUserDefaults::maxFileSize) {
        return std::nullopt;
    }
    return halcyra::platform::parsePropertyListDictionary(bytes);
}

// The port's text reading of a stored value.
std::optional<std::string> textOf(const PropertyListValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    if (const auto* flag = std::get_if<bool>(&value)) {
        return *flag ? "1" : "0";
    }
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*number);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return halcyra::platform::decimalTextOfReal(*real);
    }
    return std::nullopt;
}

bool sameValue(const PropertyListValue& a, const PropertyListValue& b) {
    const auto* x = std::get_if<double>(&a);
    const auto* y = std::get_if<double>(&b);
    if (x && y && std::isnan(*x) && std::isnan(*y)) {
        return true;
    }
    return a == b;
}

bool sameDictionary(const PropertyListDictionary& a, const PropertyListDictionary& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x->first != y->first || !sameValue(x->second, y->second)) {
            return false;
        }
    }
    return true;
}

void checkHolds(const PropertyListUserDefaults& port, const PropertyListDictionary& known,
                const std::string& step) {
    for (const auto& [key, value] : known) {
        HALCYRA_FUZZ_CHECK(port.hasObjectForKey(key), step + ": lost " + key);
        HALCYRA_FUZZ_CHECK(port.stringForKey(key) == textOf(value), step + ": changed " + key);
    }
    for (const auto& key : keys) {
        HALCYRA_FUZZ_CHECK(known.contains(key) || !port.hasObjectForKey(key),
                           step + ": invented " + key);
    }
}

// What stands at the path, as the model has put it there or seen the port leave it.
enum class Kind { missing, file, directory, fifo };

void place(const fs::path& file, Kind kind, const std::string& bytes = {}) {
    std::error_code ignored;
    fs::remove_all(file, ignored);
    switch (kind) {
    case Kind::missing:
        break;
    case Kind::file:
        writeBytes(file, bytes);
        break;
    case Kind::directory:
        fs::create_directory(file, ignored);
        break;
    case Kind::fifo:
        ::mkfifo(file.c_str(), 0600);
        break;
    }
}

Kind kindAt(const fs::path& file) {
    switch (fs::symlink_status(file).type()) {
    case fs::file_type::not_found:
        return Kind::missing;
    case fs::file_type::directory:
        return Kind::directory;
    case fs::file_type::fifo:
        return Kind::fifo;
    default:
        return Kind::file;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    const fs::path file = halcyra::fuzz::processFolder() / "com.quorvel.Halcyra.plist";
    const fs::path aside = file.string() + ".corrupt";
    std::error_code ignored;
    fs::remove_all(aside, ignored);

    Kind kind = Kind::file;
    std::string start;
    switch (input.byte() % 7) {
    case 0:
        start = bytesFrom(input);
        break;
    case 1:
    case 2:
        start = listFrom(input);
        break;
    case 3: {
        // A list cut short: damaged past its header.
        const std::string whole = listFrom(input);
        start = whole.substr(0, whole.empty() ? 0 : input.number(2) % whole.size());
        break;
    }
    case 4:
        kind = Kind::missing;
        break;
    case 5:
        kind = Kind::directory;
        break;
    default:
        kind = Kind::fifo;
        break;
    }
    place(file, kind, start);
    PropertyListDictionary known;
    if (kind == Kind::file) {
        known = readingOf(start).value_or(PropertyListDictionary{});
    }
    std::optional<std::string> keptAside;

    std::vector<std::string> warnings;
    PropertyListUserDefaults port(
        file, [&warnings](const std::string& line) { warnings.push_back(line); });
    checkHolds(port, known, "start");

    for (int step = 0; step < 6 && !input.atEnd(); ++step) {
        const std::string name = "step " + std::to_string(step);
        const unsigned action = input.byte() % 10;
        if (action >= 4) {
            // Another program at work on the path.
            switch (action) {
            case 4:
                place(file, Kind::file, bytesFrom(input));
                kind = Kind::file;
                break;
            case 5:
                if (kind == Kind::file) {
                    const std::string bytes = readBytes(file);
                    writeBytes(file,
                               bytes.substr(0, bytes.empty() ? 0 : input.number(2) % bytes.size()));
                }
                break;
            case 6: {
                // Stores a key of its own, starting from the file when it reads.
                PropertyListObject::Dictionary base;
                if (kind == Kind::file) {
                    const halcyra::platform::PosixPropertyListSerialization lists;
                    if (const auto list = lists.propertyListWithData(readBytes(file))) {
                        if (const auto* dictionary =
                                list->getIf<PropertyListObject::Dictionary>()) {
                            base = *dictionary;
                        }
                    }
                }
                place(file, Kind::file, listFrom(input, std::move(base)));
                kind = Kind::file;
                break;
            }
            default:
                kind = action == 7 ? Kind::directory : action == 8 ? Kind::fifo : Kind::missing;
                place(file, kind);
                break;
            }
            continue;
        }

        // This process's change: from the file when it reads, else from what this process holds.
        const std::string before = kind == Kind::file ? readBytes(file) : "";
        std::optional<PropertyListDictionary> onDisk;
        if (kind == Kind::file) {
            onDisk = readingOf(before);
        } else if (kind == Kind::missing) {
            onDisk = PropertyListDictionary{};
        }
        PropertyListDictionary expected = onDisk ? *onDisk : known;
        const std::string key = keyFrom(input);
        bool changed = true;
        switch (action) {
        case 0: {
            const bool flag = input.byte() % 2 == 1;
            port.setBool(flag, key);
            expected[key] = flag;
            break;
        }
        case 1: {
            const std::string text = textFrom(input);
            port.setString(text, key);
            expected[key] = text;
            break;
        }
        default:
            port.removeObjectForKey(key);
            changed = expected.erase(key) > 0;
            break;
        }
        checkHolds(port, expected, name);

        const bool damagedFile = kind == Kind::file && !onDisk;
        if (changed && (onDisk || damagedFile)) {
            HALCYRA_FUZZ_CHECK(kindAt(file) == Kind::file, name + ": not saved");
            const auto saved = readingOf(readBytes(file));
            HALCYRA_FUZZ_CHECK(saved && sameDictionary(*saved, expected), name + ": saved wrong");
            kind = Kind::file;
            if (damagedFile) {
                keptAside = before;
            }
        } else {
            HALCYRA_FUZZ_CHECK(kindAt(file) == kind, name + ": the path was replaced");
            if (kind == Kind::file) {
                HALCYRA_FUZZ_CHECK(readBytes(file) == before, name + ": rewritten for nothing");
            }
        }
        HALCYRA_FUZZ_CHECK(keptAside ? readBytes(aside) == *keptAside : !fs::exists(aside),
                           name + ": kept aside wrong");
        known = std::move(expected);
    }

    for (const auto& line : warnings) {
        HALCYRA_FUZZ_CHECK(line.starts_with("Preferences "), line);
    }
    return 0;
}
