#include "Platform/Posix/PropertyListUserDefaults.h"

#include "Platform/Posix/AtomicFile.h"
#include "Platform/Posix/BoundedFileRead.h"
#include "Platform/Posix/ErrorText.h"
#include "Platform/Posix/HomeDirectory.h"
#include "Platform/Posix/PosixBundle.h"
#include "Platform/Posix/PropertyList.h"
#include "Platform/UserDefaultsReading.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <plist/plist.h>
#include <string_view>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <variant>

namespace halcyra::platform {

namespace {

namespace fs = std::filesystem;

// What stands at the preferences path.
struct FileReading {
    enum class Outcome { readable, missing, unreadable };
    Outcome outcome = Outcome::missing;
    PropertyListTree dictionary; // readable and missing: the database
    std::string problem;         // unreadable: why, as the log tells it
    bool regularFile = false;    // unreadable: a file that may be kept aside and replaced
};

PropertyListTree newDictionary() {
    return PropertyListTree(plist_new_dict());
}

FileReading unreadable(std::string problem, bool regularFile) {
    return {FileReading::Outcome::unreadable, nullptr, std::move(problem), regularFile};
}

FileReading readFile(const fs::path& path) {
    const auto read = BoundedFileRead::whole(path, PropertyListUserDefaults::maxFileSize);
    if (read.failure) {
        switch (*read.failure) {
        case BoundedFileRead::Failure::missing:
            return {FileReading::Outcome::missing, newDictionary(), {}, false};
        case BoundedFileRead::Failure::directory:
            return unreadable("it is a directory", false);
        case BoundedFileRead::Failure::notRegular:
            return unreadable("it is not a regular file", false);
        case BoundedFileRead::Failure::tooLarge:
            return unreadable("it is larger than " +
                                  std::to_string(PropertyListUserDefaults::maxFileSize) + " bytes",
                              true);
        case BoundedFileRead::Failure::unreadable:
            return unreadable(
                std::string(read.opened ? "reading it failed: " : "opening it failed: ") +
                    errorText(read.error),
                read.regularFile);
        }
    }
    PropertyListTree root = parsePropertyList(read.bytes);
    if (!root || plist_get_node_type(static_cast<plist_t>(root.get())) != PLIST_DICT) {
        return unreadable("it is not a property list with a dictionary at its root", true);
    }
    return {FileReading::Outcome::readable, std::move(root), {}, false};
}

// What a change does while the file stays as it is, for the line that tells it is unreadable.
std::string whatChangesDo(bool regularFile, const fs::path& aside) {
    return regularFile ? "the next change keeps it as \"" + aside.string() + "\" and saves anew"
                       : "changes are not saved while it is so";
}

std::string unreadableLine(const fs::path& path, const std::string& problem) {
    return "Preferences file \"" + path.string() + "\" unreadable: " + problem;
}

// A second name for the damaged file rather than a move, so the path never goes missing for
// another reader and a failed save leaves it where it was. The error, or nothing.
std::optional<std::string> keepAside(const fs::path& file, const fs::path& aside) {
    if (::unlink(aside.c_str()) != 0 && errno != ENOENT) {
        return errorText(errno);
    }
    if (::link(file.c_str(), aside.c_str()) == 0) {
        return std::nullopt;
    }
    // Where the file system allows no second name, a move keeps it too.
    if (::rename(file.c_str(), aside.c_str()) == 0) {
        return std::nullopt;
    }
    return errorText(errno);
}

} // namespace

PropertyListUserDefaults::PropertyListUserDefaults(std::filesystem::path fileURL, ProblemSink warn)
    : fileURL_(std::move(fileURL)), warn_(std::move(warn)) {
    FileReading file = readFile(fileURL_);
    if (file.outcome != FileReading::Outcome::unreadable) {
        dictionary_ = std::move(file.dictionary);
        return;
    }
    dictionary_ = newDictionary();
    unreadableReported_ = true;
    if (warn_) {
        warn_(unreadableLine(fileURL_, file.problem) + "; using the defaults; " +
              whatChangesDo(file.regularFile, asideURL()));
    }
}

PropertyListUserDefaults::~PropertyListUserDefaults() = default;

std::filesystem::path PropertyListUserDefaults::asideURL() const {
    return fileURL_.string() + ".corrupt";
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
    dispatch::MutexLock lock(mutex_);
    return plist_dict_get_item(static_cast<plist_t>(dictionary_.get()), key.c_str()) != nullptr;
}

bool PropertyListUserDefaults::boolForKey(const std::string& key) const {
    dispatch::MutexLock lock(mutex_);
    plist_t node = plist_dict_get_item(static_cast<plist_t>(dictionary_.get()), key.c_str());
    if (node == nullptr) {
        return false;
    }
    return std::visit(
        [](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return booleanReadingOfText(value);
            } else if constexpr (std::is_same_v<T, PropertyListOther>) {
                return false;
            } else {
                return value != T{};
            }
        },
        propertyListValueOf(node));
}

std::optional<std::string> PropertyListUserDefaults::stringForKey(const std::string& key) const {
    dispatch::MutexLock lock(mutex_);
    plist_t node = plist_dict_get_item(static_cast<plist_t>(dictionary_.get()), key.c_str());
    if (node == nullptr) {
        return std::nullopt;
    }
    return std::visit(
        [](const auto& value) -> std::optional<std::string> {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return value;
            } else if constexpr (std::is_same_v<T, bool>) {
                return value ? "1" : "0";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(value);
            } else if constexpr (std::is_same_v<T, double>) {
                return decimalTextOfReal(value);
            } else {
                return std::nullopt;
            }
        },
        propertyListValueOf(node));
}

void PropertyListUserDefaults::setBool(bool value, const std::string& key) {
    store(key, PropertyListTree(plist_new_bool(value ? 1 : 0)));
}

void PropertyListUserDefaults::setString(const std::string& value, const std::string& key) {
    store(key, PropertyListTree(plist_new_string(value.c_str())));
}

void PropertyListUserDefaults::removeObjectForKey(const std::string& key) {
    store(key, nullptr);
}

void PropertyListUserDefaults::store(const std::string& key, PropertyListTree node) {
    std::optional<std::string> problem;
    {
        // One change at a time from this process, so two of its writes never start from the
        // same file and drop each other's key.
        dispatch::MutexLock writing(writeMutex_);
        // Start from the file as it is now: what another process (the defaults command, a
        // second copy) wrote since it was read survives, and only this key changes. When it
        // cannot be read, start from what this process holds, so no other key is lost.
        FileReading file = readFile(fileURL_);
        const bool readable = file.outcome != FileReading::Outcome::unreadable;
        PropertyListTree dictionary;
        if (readable) {
            dictionary = std::move(file.dictionary);
            unreadableReported_ = false;
        } else {
            dispatch::MutexLock lock(mutex_);
            dictionary.reset(plist_copy(static_cast<plist_t>(dictionary_.get())));
        }
        const auto root = static_cast<plist_t>(dictionary.get());
        bool changed = true;
        if (node) {
            plist_dict_set_item(root, key.c_str(), static_cast<plist_t>(node.release()));
        } else if (plist_dict_get_item(root, key.c_str())) {
            plist_dict_remove_item(root, key.c_str());
        } else {
            changed = false;
        }

        if (readable) {
            if (changed) {
                if (auto failure = save(dictionary)) {
                    problem = "Preferences not saved: " + *failure;
                }
            }
        } else if (changed && file.regularFile) {
            const std::string line = unreadableLine(fileURL_, file.problem);
            std::string aside = "\"";
            aside += asideURL().string();
            aside += '"';
            // Told every time, whatever the outcome: it is the user's file that goes aside.
            bool saved = false;
            if (auto failure = keepAside(fileURL_, asideURL())) {
                problem = line + "; keeping it as " + aside + " failed (" + *failure +
                          "), so the change to \"" + key + "\" stays with this process";
            } else if (auto saveFailure = save(dictionary)) {
                problem = line + "; kept it as " + aside +
                          ", but saving the values this process holds failed: " + *saveFailure;
            } else {
                saved = true;
                problem = line + "; kept it as " + aside +
                          " and saved the values this process holds, with the change to \"" + key +
                          "\"";
            }
            unreadableReported_ = !saved;
        } else if (!unreadableReported_) {
            problem = unreadableLine(fileURL_, file.problem) +
                      "; keeping the values this process holds; " +
                      whatChangesDo(file.regularFile, asideURL());
            unreadableReported_ = true;
        }

        dispatch::MutexLock lock(mutex_);
        std::swap(dictionary_, dictionary);
    }
    // Outside the locks: the sink may log, or even read these defaults.
    if (problem && warn_) {
        warn_(*problem);
    }
}

std::optional<std::string>
PropertyListUserDefaults::save(const PropertyListTree& dictionary) const {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(dictionary.get()), &xml, &length);
    if (!xml) {
        return "the property list could not be written";
    }
    std::error_code ignored;
    std::filesystem::create_directories(fileURL_.parent_path(), ignored);
    // Like the system's defaults, a failed write keeps the value for this process's lifetime.
    auto failure = writeFileAtomically(fileURL_, std::string_view(xml, length));
    plist_to_xml_free(xml);
    return failure;
}

} // namespace halcyra::platform
