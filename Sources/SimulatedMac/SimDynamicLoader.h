#pragma once

#include "Platform/DynamicLoader.h"

#include <filesystem>
#include <optional>

namespace halcyra::sim {

// Opens absolute macOS system paths from under the simulated Mac's root, with a real dlopen of
// the mapped file, so a missing file really means a missing library. Without a root of its own
// it maps under the simulated root of the moment.
class SimDynamicLoader final : public platform::DynamicLoader {
public:
    explicit SimDynamicLoader(std::optional<std::filesystem::path> root = std::nullopt);

    Handle openLazy(const std::string& absolutePath) override;

private:
    std::optional<std::filesystem::path> root_;
};

} // namespace halcyra::sim
