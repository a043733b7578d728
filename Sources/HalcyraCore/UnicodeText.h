#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halcyra {

// `text` without white space and line breaks (the Unicode White_Space property) at either end.
// Ill-formed UTF-8 counts as content, so it is never cut apart.
std::string trimmingWhiteSpace(std::string_view text);

// The first `count` user-perceived characters (extended grapheme clusters) of `text`, or all of
// it when it has fewer. Ill-formed UTF-8 is kept byte for byte.
std::string prefixOfGraphemeClusters(std::string_view text, std::size_t count);

} // namespace halcyra
