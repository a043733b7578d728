/*
 * Turns the text of a connect behaviour into a kind, a delay and an error text, or into nothing
 * when the text does not fit. Fixed words are compared first, then the two prefixes that carry
 * values.
 */
#include "SimulatedMacControl/ConnectBehaviourWords.h"

#include <charconv>
#include <cmath>

namespace halcyra::sim {

namespace {

// Accepts only text that is a number from end to end: "1.5" passes, "1.5s" and an empty text do
// not. from_chars also reads "inf" and "nan", which is why finiteness is checked.
std::optional<double> parseSeconds(const std::string& text) {
    double value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}

ConnectBehaviourWords words(ConnectBehaviourWords::Kind kind, double afterSeconds = 0,
                            std::string errorText = {}) {
    ConnectBehaviourWords result;
    result.kind = kind;
    result.afterSeconds = afterSeconds;
    result.errorText = std::move(errorText);
    return result;
}

} // namespace

std::optional<ConnectBehaviourWords> ConnectBehaviourWords::parse(const std::string& text) {
    if (text == "never") {
        return words(Kind::never);
    }
    if (text == "twice") {
        return words(Kind::twice);
    }
    if (text == "default") {
        return words(Kind::worldDefault);
    }
    if (text == "succeed") {
        return words(Kind::succeed);
    }
    if (text.starts_with("succeed:")) {
        const auto seconds = parseSeconds(text.substr(8));
        if (!seconds) {
            return std::nullopt;
        }
        return words(Kind::succeed, *seconds);
    }
    if (text.starts_with("fail:")) {
        std::string errorText = text.substr(5);
        double seconds = 0;
        // A trailing ":SECONDS" is the delay; any other colon belongs to the text.
        if (const auto colon = errorText.rfind(':'); colon != std::string::npos) {
            // "fail:Busy: retry:2" gives the text "Busy: retry" and 2 seconds, while "fail:Error:
            // timeout" keeps its colon because " timeout" is no number.
            if (const auto delay = parseSeconds(errorText.substr(colon + 1))) {
                seconds = *delay;
                errorText.resize(colon);
            }
        }
        // Refuses "fail:" and also "fail::3", where nothing is left once the delay is cut off.
        if (errorText.empty()) {
            return std::nullopt;
        }
        return words(Kind::fail, seconds, std::move(errorText));
    }
    return std::nullopt;
}

} // namespace halcyra::sim
