#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace halcyra::platform {

// Writes `bytes` to `path` through a temporary file in the same folder and a rename, so a
// reader sees the old content or the new one, never a part. The folder must exist. Returns a
// description of the failure, or nothing on success.
std::optional<std::string> writeFileAtomically(const std::filesystem::path& path,
                                               std::string_view bytes, mode_t mode = 0644);

} // namespace halcyra::platform
