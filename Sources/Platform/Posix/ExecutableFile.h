#pragma once

#include <string>

namespace halcyra::platform {

// True when `path` names a file (not a folder) that this process may execute.
bool isExecutableFile(const std::string& path);

} // namespace halcyra::platform
