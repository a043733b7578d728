#pragma once

#include <string>

namespace halcyra {

// Text for a key in the user's language, falling back to English, then to the key itself.
class L10n {
public:
    static std::string t(const std::string& key);
};

} // namespace halcyra
