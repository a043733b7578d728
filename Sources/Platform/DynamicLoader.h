#pragma once

#include <string>

namespace halcyra::platform {

// The dynamic loader, for the private framework. Libraries are never closed: classes they
// registered must stay valid for the life of the process.
class DynamicLoader {
public:
    using Handle = void*;

    virtual ~DynamicLoader() = default;

    // dlopen of an absolute path with lazy binding; nullptr when the library is absent or
    // cannot be loaded, or the path is not absolute.
    virtual Handle openLazy(const std::string& absolutePath) = 0;
};

} // namespace halcyra::platform
