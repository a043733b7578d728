#include "SimulatedMac/SimDynamicLoader.h"

#include "SimulatedMac/SimulatedRoot.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <dlfcn.h>

namespace halcyra::sim {

SimDynamicLoader::SimDynamicLoader(std::optional<std::filesystem::path> root)
    : SimDynamicLoader(SimulatedWorld::current(), std::move(root)) {}

SimDynamicLoader::SimDynamicLoader(SimulatedWorld& world, std::optional<std::filesystem::path> root)
    : world_(world), root_(std::move(root)) {}

platform::DynamicLoader::Handle SimDynamicLoader::openLazy(const std::string& absolutePath) {
    // A bare or relative name would make dlopen search the library path.
    if (absolutePath.empty() || absolutePath.front() != '/') {
        return nullptr;
    }
    const auto path = root_ ? *root_ / absolutePath.substr(1) : resolveSystemPath(absolutePath);
    Handle handle = ::dlopen(path.c_str(), RTLD_LAZY);
    if (handle == nullptr || !world_.noteImageLoaded(handle)) {
        return handle;
    }
    // dlsym hands out an object pointer; the library exports a function under that name.
    if (void* symbol = ::dlsym(handle, imageDidLoadSymbol)) {
        reinterpret_cast<ImageDidLoad>(symbol)(&world_);
    }
    return handle;
}

} // namespace halcyra::sim
