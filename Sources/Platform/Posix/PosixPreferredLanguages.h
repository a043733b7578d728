#pragma once

#include "Platform/Environment.h"
#include "Platform/PreferredLanguages.h"

namespace halcyra::platform {

// The preferred languages named by the locale variables of an environment (see
// PreferredLanguages.h beside this file for the rules). The environment must outlive it.
class PosixPreferredLanguages final : public PreferredLanguages {
public:
    explicit PosixPreferredLanguages(const Environment& environment) : environment_(environment) {}

    std::vector<std::string> preferredLanguages() const override;

private:
    const Environment& environment_;
};

} // namespace halcyra::platform
