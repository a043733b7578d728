#pragma once

#include "Platform/MainBundle.h"
#include "Platform/Posix/Bundle.h"

namespace halcyra::platform {

// The main bundle read from the bundle folder around the running executable (or any bundle
// given, for tests).
class PosixMainBundle final : public MainBundle {
public:
    PosixMainBundle() : PosixMainBundle(Bundle::main()) {}
    explicit PosixMainBundle(Bundle bundle) : bundle_(std::move(bundle)) {}

    std::optional<std::string> bundleIdentifier() const override;
    std::optional<std::string> objectForInfoDictionaryKey(const std::string& key) const override;
    std::optional<std::string> executablePath() const override;

private:
    Bundle bundle_;
};

} // namespace halcyra::platform
