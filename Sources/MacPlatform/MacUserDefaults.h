#pragma once

#include "Platform/UserDefaults.h"

namespace halcyra::platform {

// The agent's own domain of [NSUserDefaults standardUserDefaults]. Keys the agent does not
// name are never touched. Readings follow the port's rules on every Foundation: the object is
// read with objectForKey: and converted here, because boolForKey: promises only a few strings
// and numbers, and stringForKey: does not give numbers as text on every Foundation. Every
// change is synchronized at once, so the file holds it while the agent runs. Thread-safe.
class MacUserDefaults final : public UserDefaults {
public:
    bool hasObjectForKey(const std::string& key) const override;
    bool boolForKey(const std::string& key) const override;
    std::optional<std::string> stringForKey(const std::string& key) const override;

    void setBool(bool value, const std::string& key) override;
    void setString(const std::string& value, const std::string& key) override;
    void removeObjectForKey(const std::string& key) override;
};

} // namespace halcyra::platform
