#pragma once

#include "Platform/Environment.h"

namespace halcyra::platform {

// This process's real environment.
class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> value(const std::string& name) const override;
};

} // namespace halcyra::platform
