#pragma once

#include "Platform/Image.h"

namespace halcyra::platform {

// An image over an NSImage, which it retains for as long as it lives. Main thread only.
class MacImage final : public Image {
public:
    // `nsImage` is an NSImage*, not nil.
    explicit MacImage(void* nsImage);
    ~MacImage() override;
    MacImage(const MacImage&) = delete;
    MacImage& operator=(const MacImage&) = delete;

    void setTemplate(bool isTemplate) override;
    bool isTemplate() const override;
    std::optional<std::string> accessibilityDescription() const override;

    // The NSImage*, for the button that shows it.
    void* nsImage() const { return image_; }

private:
    void* const image_;
};

} // namespace halcyra::platform
