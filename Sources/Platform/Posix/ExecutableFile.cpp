/*
 * Rules out folders first, since their execute bit means search, then asks access, which checks
 * the real user ID.
 */
#include "Platform/Posix/ExecutableFile.h"

#include <sys/stat.h>
#include <unistd.h>

namespace halcyra::platform {

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
        return false;
    }
    return ::access(path.c_str(), X_OK) == 0;
}

} // namespace halcyra::platform
