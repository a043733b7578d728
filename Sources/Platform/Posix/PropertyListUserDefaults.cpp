#include "Platform/Posix/PropertyListUserDefaults.h"

#include "Platform/Posix/AtomicFile.h"
#include "Platform/Posix/HomeDirectory.h"
#include "Platform/Posix/PosixBundle.h"
#include "Platform/Posix/PropertyList.h"
#include "Platform/UserDefaultsReading.h"

#include <cinttypes>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <plist/plist.h>
#include <string_view>
#include <utility>

namespace halcyra::platform {

namespace {

plist_t readDictionary(const std::filesystem::path& fileURL) {
    std::ifstream input(fileURL, std::ios::binary);
    if (input) {
        const std::string bytes((std::istreambuf_iterator<char>(input)),
                                std::istreambuf_iterator<char>());
        PropertyListTree root = parsePropertyList(bytes);
        if (root && plist_get_node_type(static_cast<plist_t>(root.get())) == PLIST_DICT) {
            return static_cast<plist_t>(root.release());
        }
    }
    // An unreadable file counts as an empty database; the next change replaces it.
    return plist_new_dict();
}

// The text of a string node, by its length: the library's copying getter aborts on a text that
// holds a NUL character.
std::string_view textOf(plist_t node) {
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text ? std::string_view(text, static_cast<std::size_t>(length)) : std::string_view();
}

} // namespace

PropertyListUserDefaults::PropertyListUserDefaults(std::filesystem::path fileURL)
    : fileURL_(std::move(fileURL)), dictionary_(readDictionary(fileURL_)) {}

PropertyListUserDefaults::~PropertyListUserDefaults() {
    plist_free(static_cast<plist_t>(dictionary_));
}

std::filesystem::path
PropertyListUserDefaults::standardFileURL(const std::string& bundleIdentifier) {
    return homeDirectory() / "Library/Preferences" / (bundleIdentifier + ".plist");
}

std::filesystem::path PropertyListUserDefaults::standardFileURL() {
    const PosixBundle& bundle = PosixBundle::main();
    if (std::optional<std::string> identifier = bundle.bundleIdentifier();
        identifier && !identifier->empty()) {
        return standardFileURL(*identifier);
    }
    const auto& executable = bundle.executablePath();
    return standardFileURL(executable ? executable->filename().string() : "Halcyra");
}

bool PropertyListUserDefaults::hasObjectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return plist_dict_get_item(static_cast<plist_t>(dictionary_), key.c_str()) != nullptr;
}

bool PropertyListUserDefaults::boolForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    plist_t node = plist_dict_get_item(static_cast<plist_t>(dictionary_), key.c_str());
    switch (node ? plist_get_node_type(node) : PLIST_NONE) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value != 0;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return value != 0;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value != 0;
    }
    case PLIST_STRING:
        return booleanReadingOfText(textOf(node));
    default:
        return false;
    }
}

std::optional<std::string> PropertyListUserDefaults::stringForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    plist_t node = plist_dict_get_item(static_cast<plist_t>(dictionary_), key.c_str());
    switch (node ? plist_get_node_type(node) : PLIST_NONE) {
    case PLIST_STRING:
        return std::string(textOf(node));
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value ? "1" : "0";
    }
    case PLIST_UINT: {
        // libplist keeps integers as 64-bit patterns; negative numbers come back as such.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return std::to_string(static_cast<int64_t>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return decimalTextOfReal(value);
    }
    default:
        return std::nullopt;
    }
}

void PropertyListUserDefaults::setBool(bool value, const std::string& key) {
    store(key, plist_new_bool(value ? 1 : 0));
}

void PropertyListUserDefaults::setString(const std::string& value, const std::string& key) {
    store(key, plist_new_string(value.c_str()));
}

void PropertyListUserDefaults::removeObjectForKey(const std::string& key) {
    store(key, nullptr);
}

void PropertyListUserDefaults::store(const std::string& key, void* node) {
    // One change at a time from this process, so two of its writes never start from the same
    // file and drop each other's key.
    std::lock_guard writing(writeMutex_);
    // Start from the file as it is now: what another process (the defaults command, a second
    // copy) wrote since it was read survives, and only this key changes.
    plist_t dictionary = readDictionary(fileURL_);
    bool changed = true;
    if (node) {
        plist_dict_set_item(dictionary, key.c_str(), static_cast<plist_t>(node));
    } else if (plist_dict_get_item(dictionary, key.c_str())) {
        plist_dict_remove_item(dictionary, key.c_str());
    } else {
        changed = false;
    }
    if (changed) {
        save(dictionary);
    }
    void* previous = nullptr;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(dictionary_, dictionary);
    }
    plist_free(static_cast<plist_t>(previous));
}

void PropertyListUserDefaults::save(void* dictionary) const {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(dictionary), &xml, &length);
    if (!xml) {
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(fileURL_.parent_path(), ignored);
    // Like the system's defaults, a failed write keeps the value for this process's lifetime.
    writeFileAtomically(fileURL_, std::string_view(xml, length));
    plist_to_xml_free(xml);
}

} // namespace halcyra::platform
