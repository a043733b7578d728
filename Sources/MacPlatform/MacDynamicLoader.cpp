#include "MacPlatform/MacDynamicLoader.h"

#include <dlfcn.h>

namespace halcyra::platform {

MacDynamicLoader::MacDynamicLoader(std::filesystem::path root) : root_(std::move(root)) {}

DynamicLoader::Handle MacDynamicLoader::openLazy(const std::string& absolutePath) {
    // A bare or relative name would make dlopen search the library path.
    if (absolutePath.empty() || absolutePath.front() != '/') {
        return nullptr;
    }
    return ::dlopen((root_ / absolutePath.substr(1)).c_str(), RTLD_LAZY);
}

} // namespace halcyra::platform
