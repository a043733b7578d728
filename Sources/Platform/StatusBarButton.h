#pragma once

#include <memory>
#include <string>

namespace halcyra::platform {

class Image;

// The button of a status item: what the menu bar shows for it. Its image (or none), the title
// drawn beside the image, where the image sits relative to the title, and the tooltip. Setters
// take effect at once; getters return what was last set. Main thread only.
class StatusBarButton {
public:
    // Values as the platform numbers them.
    enum class ImagePosition : int {
        noImage = 0,
        imageOnly = 1,
        imageLeft = 2,
        imageRight = 3,
        imageBelow = 4,
        imageAbove = 5,
        imageOverlaps = 6,
        imageLeading = 7,  // before the title in reading order
        imageTrailing = 8, // after the title in reading order
    };

    virtual ~StatusBarButton() = default;

    // Null removes the image.
    virtual void setImage(std::shared_ptr<Image> image) = 0;
    virtual std::shared_ptr<Image> image() const = 0;
    virtual void setImagePosition(ImagePosition position) = 0;
    virtual ImagePosition imagePosition() const = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual std::string title() const = 0;
    virtual void setToolTip(const std::string& toolTip) = 0;
    virtual std::string toolTip() const = 0;
};

} // namespace halcyra::platform
