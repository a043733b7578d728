#pragma once

#include "Platform/PreferredLanguages.h"

namespace halcyra::platform {

// The user's preferred languages as Foundation keeps them ([NSLocale preferredLanguages]),
// which on a Mac do not depend on the process environment: launchd starts the agent without
// LANG. Thread-safe.
class MacPreferredLanguages final : public PreferredLanguages {
public:
    std::vector<std::string> preferredLanguages() const override;
};

} // namespace halcyra::platform
