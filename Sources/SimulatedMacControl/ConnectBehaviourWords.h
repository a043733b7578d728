#pragma once

#include <optional>
#include <string>

namespace halcyra::sim {

// How a headset answers a connect, in the words `headset behaviour` takes and the
// "headset-behaviour" request carries: succeed[:SECONDS], fail:TEXT[:SECONDS], never, twice and
// default (the world's own). Both ends read them alike, so halcyra-sim refuses a wrong word
// before it sends anything, without knowing the simulated Mac that carries the behaviour out.
struct ConnectBehaviourWords {
    enum class Kind { succeed, fail, never, twice, worldDefault };

    Kind kind = Kind::worldDefault;
    double afterSeconds = 0; // succeed and fail: the delay before the answer
    std::string errorText;   // fail: never empty

    // Nothing when the text is none of the words above.
    static std::optional<ConnectBehaviourWords> parse(const std::string& text);
};

} // namespace halcyra::sim
