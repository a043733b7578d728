#pragma once

#include <filesystem>

namespace halcyra::platform {

// The current user's home folder: $HOME when set and non-empty, else the password database.
std::filesystem::path homeDirectory();

} // namespace halcyra::platform
