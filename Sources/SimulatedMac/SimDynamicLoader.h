#pragma once

#include "Platform/DynamicLoader.h"

namespace halcyra::sim {

// Opens absolute macOS system paths from under the simulated Mac's root, with a real dlopen of
// the mapped file, so a missing file really means a missing library.
class SimDynamicLoader final : public platform::DynamicLoader {
public:
    Handle openLazy(const std::string& absolutePath) override;
};

} // namespace halcyra::sim
