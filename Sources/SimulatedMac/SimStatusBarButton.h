#pragma once

#include "Platform/StatusBarButton.h"

namespace halcyra::sim {

// A status item's button on the simulated Mac: it keeps what was last set, for the control
// surface to read.
class SimStatusBarButton final : public platform::StatusBarButton {
public:
    void setImage(std::shared_ptr<platform::Image> image) override { image_ = std::move(image); }
    std::shared_ptr<platform::Image> image() const override { return image_; }
    void setImagePosition(ImagePosition position) override { imagePosition_ = position; }
    ImagePosition imagePosition() const override { return imagePosition_; }
    void setTitle(const std::string& title) override { title_ = title; }
    std::string title() const override { return title_; }
    void setToolTip(const std::string& toolTip) override { toolTip_ = toolTip; }
    std::string toolTip() const override { return toolTip_; }

private:
    std::shared_ptr<platform::Image> image_;
    // The platform's default for a status bar button.
    ImagePosition imagePosition_ = ImagePosition::noImage;
    std::string title_;
    std::string toolTip_;
};

} // namespace halcyra::sim
