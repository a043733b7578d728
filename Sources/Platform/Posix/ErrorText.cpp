#include "Platform/Posix/ErrorText.h"

#include <cstring>
#include <type_traits>

namespace halcyra::platform {

namespace {

// glibc's strerror_r returns the text (which may or may not be the buffer); the POSIX one, as
// on a Mac, fills the buffer, even for a number it does not know, and returns a status.
template <typename Result> const char* textOf(Result result, const char* buffer) {
    if constexpr (std::is_same_v<Result, int>) {
        return buffer;
    } else {
        return result;
    }
}

} // namespace

std::string errorText(int error) {
    char buffer[256] = {};
    const char* text = textOf(::strerror_r(error, buffer, sizeof buffer), buffer);
    if (text == nullptr || *text == '\0') {
        return "Unknown error " + std::to_string(error);
    }
    return text;
}

} // namespace halcyra::platform
