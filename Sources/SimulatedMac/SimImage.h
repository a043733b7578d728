#pragma once

#include "Platform/Image.h"

namespace halcyra::sim {

// A symbol image of the simulated Mac: it remembers the symbol it was made from, so the
// control surface can tell which symbol the status item shows.
class SimImage final : public platform::Image {
public:
    SimImage(std::string symbolName, std::optional<std::string> accessibilityDescription)
        : symbolName_(std::move(symbolName)),
          accessibilityDescription_(std::move(accessibilityDescription)) {}

    void setTemplate(bool isTemplate) override { template_ = isTemplate; }
    bool isTemplate() const override { return template_; }
    std::optional<std::string> accessibilityDescription() const override {
        return accessibilityDescription_;
    }

    const std::string& symbolName() const { return symbolName_; }

private:
    std::string symbolName_;
    std::optional<std::string> accessibilityDescription_;
    bool template_ = false;
};

} // namespace halcyra::sim
