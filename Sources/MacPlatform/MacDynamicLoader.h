#pragma once

#include "Platform/DynamicLoader.h"

#include <filesystem>

namespace halcyra::platform {

// dlopen with lazy binding of an absolute path. On a Mac the root is "/"; tests give a folder
// that stands for it, so a framework path keeps its literal form.
class MacDynamicLoader final : public DynamicLoader {
public:
    explicit MacDynamicLoader(std::filesystem::path root = "/");

    Handle openLazy(const std::string& absolutePath) override;

private:
    std::filesystem::path root_;
};

} // namespace halcyra::platform
