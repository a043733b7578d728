#pragma once

#include "Platform/NotificationCenter.h"
#include "Platform/ScreenList.h"

#include <mutex>
#include <optional>

namespace halcyra::sim {

// The simulated Mac's screens. Every change of the list posts the screen-parameters
// notification on the given (default) center, after the change is visible.
class SimScreens final : public platform::ScreenList {
public:
    // One screen as the simulation keeps it: the display behind it, answering the display
    // queries, and what the screen list shows for it. The device description normally carries
    // the display's identifier; tests may give it any entry, or none.
    struct SimScreen {
        DisplayID displayID = 0;
        platform::Dictionary deviceDescription;
        std::string localizedName;
        bool isBuiltin = false;
        std::size_t pixelsWide = 0;
        std::size_t pixelsHigh = 0;

        // A screen whose device description carries `display` as its number.
        static SimScreen display(DisplayID display, std::string localizedName,
                                 std::size_t pixelsWide, std::size_t pixelsHigh,
                                 bool isBuiltin = false);
    };

    static constexpr const char* virtualDisplayName = "Mac Virtual Display";
    static constexpr std::size_t virtualDisplayPixelsWide = 3840;
    static constexpr std::size_t virtualDisplayPixelsHigh = 2160;

    explicit SimScreens(platform::NotificationCenter& defaultCenter,
                        std::vector<SimScreen> screens = {});

    std::vector<Screen> screens() const override;
    bool displayIsBuiltin(DisplayID display) const override;
    std::size_t displayPixelsWide(DisplayID display) const override;
    std::size_t displayPixelsHigh(DisplayID display) const override;

    // Control surface; callable from any thread.
    std::vector<SimScreen> simulatedScreens() const;
    void setScreens(std::vector<SimScreen> screens);
    void addScreen(SimScreen screen);
    // Remove or replace the first screen of `display`; false (and nothing posted) when there is
    // none.
    bool removeScreen(DisplayID display);
    bool replaceScreen(DisplayID display, SimScreen screen);
    // Posts the notification without changing anything, like an unrelated reconfiguration.
    void postScreenParametersChanged();

    // What the headset's connection does to the screen list: adds "Mac Virtual Display" at
    // 3840 by 2160 under a fresh identifier and returns it. While that screen is present a
    // further call changes nothing and returns the same identifier.
    DisplayID addVirtualDisplay();
    // Removes the screen added by addVirtualDisplay; false when it is not there.
    bool removeVirtualDisplay();

    // The screens of the process-wide simulated Mac: a built-in panel, posting on the default
    // center.

private:
    std::optional<SimScreen> findLocked(DisplayID display) const;
    std::size_t indexLocked(DisplayID display) const; // screens_.size() when absent

    platform::NotificationCenter& defaultCenter_;
    mutable std::mutex mutex_;
    std::vector<SimScreen> screens_;
    std::optional<DisplayID> virtualDisplayID_;
};

} // namespace halcyra::sim
