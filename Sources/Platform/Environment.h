#pragma once

#include <optional>
#include <string>

namespace halcyra::platform {

// The process's environment variables.
class Environment {
public:
    virtual ~Environment() = default;

    virtual std::optional<std::string> value(const std::string& name) const = 0;
};

} // namespace halcyra::platform
