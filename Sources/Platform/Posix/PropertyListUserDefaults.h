#pragma once

#include "Platform/UserDefaults.h"

#include <filesystem>
#include <mutex>

namespace halcyra::platform {

// User defaults kept in one property-list file. Reads answer from the copy in memory; every
// change reads the file afresh, changes that one key and writes it back at once, atomically,
// so what other processes wrote meanwhile survives (and is then read here too). An unreadable
// file counts as empty. One instance per file and process.
class PropertyListUserDefaults final : public UserDefaults {
public:
    explicit PropertyListUserDefaults(std::filesystem::path fileURL);
    ~PropertyListUserDefaults() override;
    PropertyListUserDefaults(const PropertyListUserDefaults&) = delete;
    PropertyListUserDefaults& operator=(const PropertyListUserDefaults&) = delete;

    // home + "Library/Preferences/<bundle identifier>.plist".
    static std::filesystem::path standardFileURL(const std::string& bundleIdentifier);
    // The same for the main bundle's identifier, or the executable's name when it has none.
    static std::filesystem::path standardFileURL();

    const std::filesystem::path& fileURL() const { return fileURL_; }

    bool hasObjectForKey(const std::string& key) const override;
    bool boolForKey(const std::string& key) const override;
    std::optional<std::string> stringForKey(const std::string& key) const override;

    void setBool(bool value, const std::string& key) override;
    void setString(const std::string& value, const std::string& key) override;
    void removeObjectForKey(const std::string& key) override;

private:
    // Takes ownership of `node` (null removes the key) and writes the file.
    void store(const std::string& key, void* node);
    void save(void* dictionary) const;

    std::filesystem::path fileURL_;
    std::mutex writeMutex_;    // one read-change-write of the file at a time
    mutable std::mutex mutex_; // guards dictionary_ only; never held while files are read

    void* dictionary_ = nullptr; // plist_t
};

} // namespace halcyra::platform
