#pragma once

#include <string_view>

namespace halcyra::platform {

// Writes every byte to `fd`, going on after interrupted or short writes. False when a write
// fails or makes no progress (the rest is then not written).
bool writeAll(int fd, std::string_view bytes);

} // namespace halcyra::platform
