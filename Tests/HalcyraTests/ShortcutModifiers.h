#pragma once

#include <cstdint>

namespace halcyra::testing {

// Control+Option+Command as Carbon's modifier bits, written out rather than taken from the
// manager, so the tests check the manager's value.
constexpr std::uint32_t kShortcutModifiers = 0x1900;

} // namespace halcyra::testing
