#pragma once

#include "Platform/StatusBarButton.h"

namespace halcyra::platform {

// A status item's button over its NSStatusBarButton, retained for as long as this lives. The
// image given must be a MacImage (the only kind this platform makes); another kind shows no image.
// Main thread only.
class MacStatusBarButton final : public StatusBarButton {
public:
    // `nsStatusBarButton` is an NSStatusBarButton*, not nil.
    explicit MacStatusBarButton(void* nsStatusBarButton);
    ~MacStatusBarButton() override;
    MacStatusBarButton(const MacStatusBarButton&) = delete;
    MacStatusBarButton& operator=(const MacStatusBarButton&) = delete;

    void setImage(std::shared_ptr<Image> image) override;
    // A new MacImage over the NSImage the button shows, or null.
    std::shared_ptr<Image> image() const override;
    void setImagePosition(ImagePosition position) override;
    ImagePosition imagePosition() const override;
    void setTitle(const std::string& title) override;
    std::string title() const override;
    void setToolTip(const std::string& toolTip) override;
    std::string toolTip() const override;

private:
    void* const button_;
};

} // namespace halcyra::platform
