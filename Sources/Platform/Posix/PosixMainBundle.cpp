/*
 * Adapts PosixBundle to the string-based Bundle interface. The main bundle and the bundles opened
 * through it each hold a PosixBundle by value and forward every query to it, turning paths into
 * strings on the way out. A bundle opened here therefore does not depend on the lifetime of the
 * one that opened it.
 */
#include "Platform/Posix/PosixMainBundle.h"

namespace halcyra::platform {

namespace {

// Carries "no path" through as nullopt, so callers never receive an empty string in its place.
std::optional<std::string> text(const std::optional<std::filesystem::path>& path) {
    if (path) {
        return path->string();
    }
    return std::nullopt;
}

// A bundle opened from the main one, read the same way.
class OpenedBundle final : public Bundle {
public:
    explicit OpenedBundle(PosixBundle bundle) : bundle_(std::move(bundle)) {}

    std::string bundlePath() const override { return bundle_.bundlePath().string(); }
    // Always holds a value, even if the folder does not exist, since the path is derived from the
    // layout and not checked.
    std::optional<std::string> resourcePath() const override {
        return bundle_.resourcePath().string();
    }
    std::optional<std::string> executablePath() const override {
        return text(bundle_.executablePath());
    }
    std::optional<std::string> bundleIdentifier() const override {
        return bundle_.bundleIdentifier();
    }
    // Answers for string values only; a key with a boolean or number gives nullopt.
    std::optional<std::string> objectForInfoDictionaryKey(const std::string& key) const override {
        return bundle_.stringForInfoKey(key);
    }
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type,
                                               const std::string& subdirectory) const override {
        return text(bundle_.pathForResource(name, type, subdirectory));
    }

private:
    PosixBundle bundle_;
};

} // namespace

std::string PosixMainBundle::bundlePath() const {
    return bundle_.bundlePath().string();
}

std::optional<std::string> PosixMainBundle::resourcePath() const {
    return bundle_.resourcePath().string();
}

std::optional<std::string> PosixMainBundle::executablePath() const {
    return text(bundle_.executablePath());
}

std::optional<std::string> PosixMainBundle::bundleIdentifier() const {
    return bundle_.bundleIdentifier();
}

// Must stay in step with OpenedBundle, so that main and opened bundles treat non-string values
// alike.
std::optional<std::string>
PosixMainBundle::objectForInfoDictionaryKey(const std::string& key) const {
    return bundle_.stringForInfoKey(key);
}

std::optional<std::string> PosixMainBundle::pathForResource(const std::string& name,
                                                            const std::string& type,
                                                            const std::string& subdirectory) const {
    return text(bundle_.pathForResource(name, type, subdirectory));
}

// Null when the path is empty or names no folder. A folder without an Info.plist still opens, with
// no identifier and no executable.
std::shared_ptr<const Bundle> PosixMainBundle::bundleWithPath(const std::string& path) const {
    if (auto bundle = PosixBundle::withPath(path)) {
        return std::make_shared<const OpenedBundle>(std::move(*bundle));
    }
    return nullptr;
}

// An address in the executable itself yields a separate object holding a copy of
// PosixBundle::main(), even when this object was built from another bundle.
std::shared_ptr<const Bundle> PosixMainBundle::bundleContainingAddress(const void* address) const {
    if (auto bundle = PosixBundle::containingAddress(address)) {
        return std::make_shared<const OpenedBundle>(std::move(*bundle));
    }
    return nullptr;
}

} // namespace halcyra::platform
