#pragma once

#include <string>
#include <string_view>

namespace halcyra {

// `text` without white space and line breaks (the Unicode White_Space property) at either end.
// Ill-formed UTF-8 counts as content, so it is never cut apart.
std::string trimmingWhiteSpace(std::string_view text);

} // namespace halcyra
