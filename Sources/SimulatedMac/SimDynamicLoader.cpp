#include "SimulatedMac/SimDynamicLoader.h"

#include "SimulatedMac/SimulatedRoot.h"

#include <dlfcn.h>

namespace halcyra::sim {

platform::DynamicLoader::Handle SimDynamicLoader::openLazy(const std::string& absolutePath) {
    // A bare or relative name would make dlopen search the library path.
    if (absolutePath.empty() || absolutePath.front() != '/') {
        return nullptr;
    }
    return ::dlopen(resolveSystemPath(absolutePath).c_str(), RTLD_LAZY);
}

} // namespace halcyra::sim
