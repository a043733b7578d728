#include "SimulatedMac/SimDynamicLoader.h"

#include "SimulatedMac/SimulatedRoot.h"

#include <dlfcn.h>

namespace halcyra::sim {

SimDynamicLoader::SimDynamicLoader(std::optional<std::filesystem::path> root)
    : root_(std::move(root)) {}

platform::DynamicLoader::Handle SimDynamicLoader::openLazy(const std::string& absolutePath) {
    // A bare or relative name would make dlopen search the library path.
    if (absolutePath.empty() || absolutePath.front() != '/') {
        return nullptr;
    }
    const auto path = root_ ? *root_ / absolutePath.substr(1) : resolveSystemPath(absolutePath);
    return ::dlopen(path.c_str(), RTLD_LAZY);
}

} // namespace halcyra::sim
