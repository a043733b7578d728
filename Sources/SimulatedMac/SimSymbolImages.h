#pragma once

#include "Platform/SymbolImages.h"

#include <atomic>

namespace halcyra::sim {

// The simulated Mac's symbol images, one set per process. Every non-empty name makes an image
// while symbols are available; with symbols off (a system without them) every lookup fails.
// The switch may be thrown from any thread; it counts from the next lookup on.
class SimSymbolImages final : public platform::SymbolImages {
public:
    std::shared_ptr<platform::Image>
    imageWithSystemSymbolName(const std::string& name,
                              const std::string& accessibilityDescription) override;

    void setAvailable(bool available) { available_ = available; }
    bool isAvailable() const { return available_; }

private:
    std::atomic<bool> available_{true};
};

} // namespace halcyra::sim
