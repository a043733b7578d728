/*
 * Keeps a list of screens under one mutex and answers display queries by searching it for an
 * identifier, the first match winning. Mutators change the list in an inner block, so the lock is
 * released before the notification is posted and an observer can query the screens from its
 * callback. The helpers ending in Locked take no lock themselves and need the caller to hold it.
 * The virtual display is an ordinary list entry whose identifier is also remembered separately.
 */
#include "SimulatedMac/SimScreens.h"

#include "Platform/SystemNotificationNames.h"
#include "SimulatedMac/SimNotificationCenter.h"

#include <algorithm>

namespace halcyra::sim {

SimScreens::SimScreen SimScreens::SimScreen::display(DisplayID display, std::string localizedName,
                                                     std::size_t pixelsWide, std::size_t pixelsHigh,
                                                     bool isBuiltin) {
    SimScreen screen;
    screen.displayID = display;
    // The braces make the compiler reject a DisplayID type whose values might not fit a signed
    // 64-bit integer.
    screen.deviceDescription[screenNumberKey] = platform::NumberValue{std::int64_t{display}};
    screen.localizedName = std::move(localizedName);
    screen.isBuiltin = isBuiltin;
    screen.pixelsWide = pixelsWide;
    screen.pixelsHigh = pixelsHigh;
    return screen;
}

SimScreens::SimScreens(platform::NotificationCenter& defaultCenter, std::vector<SimScreen> screens)
    : defaultCenter_(defaultCenter), screens_(std::move(screens)) {}

std::vector<platform::ScreenList::Screen> SimScreens::screens() const {
    std::lock_guard lock(mutex_);
    std::vector<Screen> result;
    result.reserve(screens_.size());
    for (const auto& screen : screens_) {
        // displayID itself is not passed on. A caller has to read the number from the description,
        // where it may be absent or differ from displayID.
        result.push_back(Screen{screen.deviceDescription, screen.localizedName});
    }
    return result;
}

bool SimScreens::displayIsBuiltin(DisplayID display) const {
    std::lock_guard lock(mutex_);
    const auto screen = findLocked(display);
    return screen && screen->isBuiltin;
}

std::size_t SimScreens::displayPixelsWide(DisplayID display) const {
    std::lock_guard lock(mutex_);
    // An unknown display is 0 wide, the same answer as for a screen stored without a width.
    const auto screen = findLocked(display);
    return screen ? screen->pixelsWide : 0;
}

std::size_t SimScreens::displayPixelsHigh(DisplayID display) const {
    std::lock_guard lock(mutex_);
    const auto screen = findLocked(display);
    return screen ? screen->pixelsHigh : 0;
}

std::vector<SimScreens::SimScreen> SimScreens::simulatedScreens() const {
    std::lock_guard lock(mutex_);
    return screens_;
}

void SimScreens::setScreens(std::vector<SimScreen> screens) {
    {
        std::lock_guard lock(mutex_);
        screens_ = std::move(screens);
    }
    postScreenParametersChanged();
}

void SimScreens::addScreen(SimScreen screen) {
    {
        std::lock_guard lock(mutex_);
        screens_.push_back(std::move(screen));
    }
    postScreenParametersChanged();
}

bool SimScreens::removeScreen(DisplayID display) {
    {
        std::lock_guard lock(mutex_);
        const auto index = indexLocked(display);
        if (index == screens_.size()) {
            return false;
        }
        // Just this entry goes; a second screen with the same identifier stays and answers later
        // queries.
        screens_.erase(screens_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    postScreenParametersChanged();
    return true;
}

bool SimScreens::replaceScreen(DisplayID display, SimScreen screen) {
    {
        std::lock_guard lock(mutex_);
        const auto index = indexLocked(display);
        if (index == screens_.size()) {
            return false;
        }
        // The new screen takes over the list position but may carry another displayID, and lookups
        // then go by that one.
        screens_[index] = std::move(screen);
    }
    postScreenParametersChanged();
    return true;
}

void SimScreens::postScreenParametersChanged() {
    defaultCenter_.post(platform::screenParametersNotification);
}

platform::ScreenList::DisplayID SimScreens::addVirtualDisplay() {
    DisplayID display = 1;
    {
        std::lock_guard lock(mutex_);
        // The remembered identifier does not prove that the screen is present, since removeScreen
        // and setScreens leave it set. It counts only while the list still has a screen with that
        // identifier.
        if (virtualDisplayID_ && indexLocked(*virtualDisplayID_) != screens_.size()) {
            return *virtualDisplayID_;
        }
        for (const auto& screen : screens_) {
            // Ends one above the highest identifier in the list: screens 1 and 5 give 6, and an
            // empty list leaves the starting value 1.
            display = std::max(display, screen.displayID + 1);
        }
        screens_.push_back(SimScreen::display(display, virtualDisplayName, virtualDisplayPixelsWide,
                                              virtualDisplayPixelsHigh));
        // Set under the same lock as the push, so a concurrent call finds the new screen and
        // returns its identifier instead of adding another.
        virtualDisplayID_ = display;
    }
    postScreenParametersChanged();
    return display;
}

bool SimScreens::removeVirtualDisplay() {
    std::optional<DisplayID> display;
    {
        std::lock_guard lock(mutex_);
        // Read and cleared under one lock, so of two concurrent calls just one gets the
        // identifier. The lock must end before removeScreen, which takes the same non-recursive
        // mutex.
        display = virtualDisplayID_;
        virtualDisplayID_.reset();
    }
    return display && removeScreen(*display);
}

std::optional<SimScreens::SimScreen> SimScreens::findLocked(DisplayID display) const {
    const auto index = indexLocked(display);
    if (index == screens_.size()) {
        return std::nullopt;
    }
    return screens_[index];
}

std::size_t SimScreens::indexLocked(DisplayID display) const {
    const auto found = std::find_if(screens_.begin(), screens_.end(),
                                    [display](const auto& s) { return s.displayID == display; });
    return static_cast<std::size_t>(found - screens_.begin());
}

} // namespace halcyra::sim
