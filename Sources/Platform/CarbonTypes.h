#pragma once

#include <cstdint>

namespace halcyra::platform {

// The scalar vocabulary of the Carbon-era interfaces: status codes and four-character codes.
using OSStatus = std::int32_t;
using OSType = std::uint32_t;
using UniChar = char16_t;

constexpr OSStatus noErr = 0;
constexpr OSStatus paramErr = -50;

// 'abcd' with the first character in the most significant byte; spelled as a function because
// multi-character literals are implementation-defined in C++.
constexpr OSType fourCharCode(const char (&code)[5]) {
    return (static_cast<OSType>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<OSType>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<OSType>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<OSType>(static_cast<unsigned char>(code[3]));
}

} // namespace halcyra::platform
