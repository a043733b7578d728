#pragma once

#include <optional>
#include <string>

namespace halcyra::platform {

// The running application's own bundle, as far as the agent reads it: its identifier, its
// executable and the text entries of its information dictionary (Info.plist). An entry that is
// missing or is not text reads as nothing. Safe from any thread.
class MainBundle {
public:
    static constexpr const char* shortVersionStringKey = "CFBundleShortVersionString";

    virtual ~MainBundle() = default;

    virtual std::optional<std::string> bundleIdentifier() const = 0;
    virtual std::optional<std::string> objectForInfoDictionaryKey(const std::string& key) const = 0;
    // The absolute path of the bundle's executable, or nothing when it has none.
    virtual std::optional<std::string> executablePath() const = 0;
};

} // namespace halcyra::platform
