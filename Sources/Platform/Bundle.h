#pragma once

#include <optional>
#include <string>

namespace halcyra::platform {

// A folder of code and resources as the system's bundle facility sees it: where it lies, where
// its resources are, its executable and the text entries of its information dictionary. Paths
// are absolute. An entry that is missing or is not text reads as nothing. Safe from any thread.
class Bundle {
public:
    virtual ~Bundle() = default;

    // The bundle's folder.
    virtual std::string bundlePath() const = 0;
    // The folder of its resources, or nothing when it has none.
    virtual std::optional<std::string> resourcePath() const = 0;
    // The absolute path of the bundle's executable, or nothing when it has none.
    virtual std::optional<std::string> executablePath() const = 0;

    virtual std::optional<std::string> bundleIdentifier() const = 0;
    virtual std::optional<std::string> objectForInfoDictionaryKey(const std::string& key) const = 0;

    // The path of the resource `name`.`type` (just `name` when the type is empty) in the
    // resource folder, or in its `subdirectory` when one is given; nothing when there is none.
    virtual std::optional<std::string> pathForResource(const std::string& name,
                                                       const std::string& type,
                                                       const std::string& subdirectory) const = 0;
};

} // namespace halcyra::platform
