#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace halcyra::fuzz {

// One folder per process, not per input, in memory where there is one, so that files and the
// atomic writes' syncs cost little; removed at exit. Never destroyed, so the clean-up at exit
// can still read it.
inline const std::filesystem::path& processFolder() {
    namespace fs = std::filesystem;
    static const fs::path* const folder = [] {
        const char* shm = "/dev/shm";
        std::string pattern =
            (fs::is_directory(shm) ? fs::path(shm) : fs::temp_directory_path()).string() +
            "/halcyra-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(processFolder(), ignored);
        });
        return new fs::path(pattern);
    }();
    return *folder;
}

} // namespace halcyra::fuzz
