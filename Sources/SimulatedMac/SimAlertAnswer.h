#pragma once

#include "Platform/Alert.h"

#include <optional>
#include <string>

namespace halcyra::sim {

// How the simulated user ends the next alert: which button, and what they typed into the text
// field first (nothing: the field keeps what it held).
struct SimAlertAnswer {
    // What an alert returns when the application ends while it is showing.
    static constexpr platform::Alert::ModalResponse abortResponse = -1001;

    platform::Alert::ModalResponse response = platform::Alert::secondButtonReturn;
    std::optional<std::string> fieldText;

    // The first button, after typing `text`.
    static SimAlertAnswer save(std::string text) {
        return {platform::Alert::firstButtonReturn, std::move(text)};
    }
    // The second button, leaving the field alone.
    static SimAlertAnswer cancel() { return {platform::Alert::secondButtonReturn, std::nullopt}; }

    friend bool operator==(const SimAlertAnswer&, const SimAlertAnswer&) = default;
};

} // namespace halcyra::sim
