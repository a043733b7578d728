#pragma once

#include <optional>
#include <string>

namespace halcyra::platform {

// The application's user defaults database. Safe to use from any thread.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // Whether anything at all is stored under the key (so a stored false is told from absent).
    virtual bool hasObjectForKey(const std::string& key) const = 0;
    // The Boolean reading of the stored object: false when absent or unreadable as a Boolean.
    virtual bool boolForKey(const std::string& key) const = 0;
    // The stored text (numbers read as their decimal form), or nothing.
    virtual std::optional<std::string> stringForKey(const std::string& key) const = 0;

    virtual void setBool(bool value, const std::string& key) = 0;
    virtual void setString(const std::string& value, const std::string& key) = 0;
    virtual void removeObjectForKey(const std::string& key) = 0;
};

} // namespace halcyra::platform
