#pragma once

#include "Platform/MainBundle.h"

namespace halcyra::platform {

// The main bundle as NSBundle sees it ([NSBundle mainBundle]), and the bundles it opens
// (bundleWithPath:). The bundle of loaded code is the main bundle for code in the executable,
// else the bundle at the folder of the library that holds it. Thread-safe.
class MacMainBundle final : public MainBundle {
public:
    MacMainBundle();
    ~MacMainBundle() override;
    MacMainBundle(const MacMainBundle&) = delete;
    MacMainBundle& operator=(const MacMainBundle&) = delete;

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
    void* const bundle_; // NSBundle*, retained
};

} // namespace halcyra::platform
