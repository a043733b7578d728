#pragma once

#include <string_view>

namespace halcyra {

// Whether `part` occurs in `text`; the standard library's own arrives only with C++23.
inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace halcyra
