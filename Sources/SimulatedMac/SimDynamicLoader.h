#pragma once

#include "Platform/DynamicLoader.h"

#include <filesystem>
#include <optional>

namespace halcyra::sim {

class SimulatedWorld;

// Opens absolute macOS system paths from under the simulated Mac's root, with a real dlopen of
// the mapped file, so a missing file really means a missing library. Without a root of its own
// it maps under the simulated root of the moment.
//
// A library built for the simulated Mac makes its classes known in a world the first time that
// world's loader opens it, through the C function it exports under imageDidLoadSymbol (called
// with the world). A process dlopens a library only once, so a fresh world (the next test case)
// would otherwise never see the classes, or keep the ones of the world before.
class SimDynamicLoader final : public platform::DynamicLoader {
public:
    static constexpr const char* imageDidLoadSymbol = "halcyraSimulatedImageDidLoad";
    using ImageDidLoad = void (*)(SimulatedWorld* world);

    // Loads into the current world.
    explicit SimDynamicLoader(std::optional<std::filesystem::path> root = std::nullopt);
    explicit SimDynamicLoader(SimulatedWorld& world,
                              std::optional<std::filesystem::path> root = std::nullopt);

    Handle openLazy(const std::string& absolutePath) override;

private:
    SimulatedWorld& world_;
    std::optional<std::filesystem::path> root_;
};

} // namespace halcyra::sim
