#pragma once

#include <string>
#include <vector>

namespace halcyra::platform {

// The user's preferred languages, most preferred first, as language identifiers ("de-CH",
// "zh-Hant-TW"), read afresh on every call. Safe from any thread.
class PreferredLanguages {
public:
    virtual ~PreferredLanguages() = default;

    virtual std::vector<std::string> preferredLanguages() const = 0;
};

} // namespace halcyra::platform
