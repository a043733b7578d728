#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace halcyra::platform {

// A folder of code and resources, laid out either the Mac way (X.app/Contents/{Info.plist,
// MacOS/, Resources/}) or flat (Info.plist and resources directly inside the folder).
class PosixBundle {
public:
    // Top-level scalar values of the Info.plist; arrays and dictionaries are not kept.
    using InfoValue = std::variant<std::string, bool, std::int64_t, double>;
    using InfoDictionary = std::map<std::string, InfoValue>;

    // The bundle of the running executable (computed once).
    static const PosixBundle& main();

    // The main bundle for an executable at `executablePath`: the .app folder around it when it
    // sits at .../X.app/Contents/MacOS/exe, else the folder that holds it.
    static PosixBundle forExecutable(const std::filesystem::path& executablePath);

    // The bundle of the loaded image (executable or shared library) that holds `address`.
    static std::optional<PosixBundle> containingAddress(const void* address);

    // Opens an existing folder as a bundle; nullopt when `path` is not a folder.
    static std::optional<PosixBundle> withPath(const std::filesystem::path& path);

    // Absolute, lexically normalized location of the bundle folder.
    const std::filesystem::path& bundlePath() const { return bundlePath_; }
    // Contents/Resources for a Mac-style bundle, the bundle folder itself for a flat one.
    const std::filesystem::path& resourcePath() const { return resourcePath_; }
    // The executable: given for the main bundle, else named by CFBundleExecutable when present.
    const std::optional<std::filesystem::path>& executablePath() const { return executablePath_; }

    const InfoDictionary& infoDictionary() const { return *info_; }
    std::optional<std::string> stringForInfoKey(const std::string& key) const;
    std::optional<std::string> bundleIdentifier() const;

    // <resourcePath>/<subdirectory>/<name>.<type> when it exists (file or folder). An empty
    // type means the name is the whole file name. Names or subfolders that climb out with ".."
    // find nothing.
    std::optional<std::filesystem::path>
    pathForResource(const std::string& name, const std::string& type,
                    const std::string& subdirectory = {}) const;

    // Same bundle when the normalized bundle paths are equal.
    friend bool operator==(const PosixBundle& a, const PosixBundle& b) {
        return a.bundlePath_ == b.bundlePath_;
    }

private:
    PosixBundle(const std::filesystem::path& bundlePath,
                std::optional<std::filesystem::path> executablePath);

    std::filesystem::path bundlePath_;
    std::filesystem::path resourcePath_;
    std::optional<std::filesystem::path> executablePath_;
    std::shared_ptr<const InfoDictionary> info_;
};

} // namespace halcyra::platform
