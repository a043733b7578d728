#pragma once

#include "Platform/MainBundle.h"
#include "Platform/Posix/PosixBundle.h"

namespace halcyra::platform {

// The main bundle read from the bundle folder around the running executable (or any bundle
// given, for tests); the bundles it opens are read from their folders the same way.
class PosixMainBundle final : public MainBundle {
public:
    PosixMainBundle() : PosixMainBundle(PosixBundle::main()) {}
    explicit PosixMainBundle(PosixBundle bundle) : bundle_(std::move(bundle)) {}

    std::string bundlePath() const override;
    std::optional<std::string> resourcePath() const override;
    std::optional<std::string> executablePath() const override;
    std::optional<std::string> bundleIdentifier() const override;
    std::optional<std::string> objectForInfoDictionaryKey(const std::string& key) const override;
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type,
                                               const std::string& subdirectory) const override;

    std::shared_ptr<const Bundle> bundleWithPath(const std::string& path) const override;
    std::shared_ptr<const Bundle> bundleContainingAddress(const void* address) const override;

private:
    PosixBundle bundle_;
};

} // namespace halcyra::platform
