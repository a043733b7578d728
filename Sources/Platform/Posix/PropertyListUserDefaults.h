#pragma once

#include "Dispatch/ThreadSafety.h"
#include "Platform/Posix/PropertyList.h"
#include "Platform/UserDefaults.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace halcyra::platform {

// User defaults kept in one property-list file. Reads answer from the copy in memory; every
// change reads the file afresh, changes that one key and writes it back at once, atomically,
// so what other processes wrote meanwhile survives (and is then read here too). One instance
// per file and process.
//
// A missing file is the empty database. Anything else that does not read as a property list
// with a dictionary at its root is unreadable: a damaged file, one larger than maxFileSize, one
// this user may not read, a directory, a FIFO or a device (opened without blocking, never read).
// An unreadable file at the start gives the defaults; at a change, the copy in memory (what this
// process last read, with its own changes) stands in for it, so no key is lost. A regular file
// is then kept as the same path with ".corrupt" appended (replacing an older one) and the
// database saved in its place; anything else is left where it is and changes stay with this
// process until the file reads again. `warn` hears one line when the file turns unreadable
// (none for the reads while it stays so), one whenever a file is kept aside, and one for each
// failed save; it is called on the calling thread with no lock held.
class PropertyListUserDefaults final : public UserDefaults {
public:
    using ProblemSink = std::function<void(const std::string&)>;

    // Past this many bytes the file is unreadable: ours are a few hundred.
    static constexpr std::size_t maxFileSize = std::size_t{4} * 1024 * 1024;

    explicit PropertyListUserDefaults(std::filesystem::path fileURL, ProblemSink warn = {});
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
    // Sets `node` under `key` (null removes the key) and writes the file.
    void store(const std::string& key, PropertyListTree node);
    std::optional<std::string> save(const PropertyListTree& dictionary) const;
    std::filesystem::path asideURL() const;

    std::filesystem::path fileURL_;
    ProblemSink warn_;
    // One read-change-write of the file at a time.
    dispatch::Mutex writeMutex_;
    // Never held while files are read.
    mutable dispatch::Mutex mutex_;

    PropertyListTree dictionary_ HALCYRA_GUARDED_BY(mutex_);
    bool unreadableReported_ HALCYRA_GUARDED_BY(writeMutex_) = false;
};

} // namespace halcyra::platform
