#pragma once

#include "HalcyraCore/AppLogger.h"
#include "HalcyraCore/VirtualDisplayInfo.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ScreenList.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace halcyra {

// Finds the headset's virtual display among the screens and reports when it comes, goes or
// changes. Main thread only. Made by create() only, so it lives in a std::shared_ptr: the
// notification handler holds it weakly.
class DisplayMonitor final : public std::enable_shared_from_this<DisplayMonitor> {
    // Only create() can name it, so the monitor always lives in a shared_ptr.
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // Lower-case words that mark a screen name as a virtual display, in the order they are tried.
    static constexpr std::array<const char*, 11> localizedVirtualDisplayKeywords = {
        "sidecar",
        "airplay",
        "virtual",
        "虛擬顯示器",
        "虚拟显示器",
        "仮想ディスプレイ",
        "가상 디스플레이",
        "écran virtuel",
        "ecran virtuel",
        "pantalla virtual",
        "virtuelles display",
    };

    // `defaultCenter` is the application's default notification center, where screen
    // configuration changes are posted. Observes nothing yet.
    static std::shared_ptr<DisplayMonitor> create(const platform::ScreenList& screens,
                                                  platform::NotificationCenter& defaultCenter,
                                                  std::optional<std::string> customKeyword,
                                                  AppLogger& logger);
    DisplayMonitor(Passkey, const platform::ScreenList& screens,
                   platform::NotificationCenter& defaultCenter,
                   std::optional<std::string> customKeyword, AppLogger& logger);
    ~DisplayMonitor();
    DisplayMonitor(const DisplayMonitor&) = delete;
    DisplayMonitor& operator=(const DisplayMonitor&) = delete;

    std::optional<std::string> customKeyword;
    std::function<void(const std::optional<VirtualDisplayInfo>&)> onChange;

    // Takes the current state as the silent baseline and observes screen changes; a second call
    // re-registers and re-baselines.
    void start();
    // Repeatable; the baseline stays.
    void stop();

    // The first virtual display in the system's screen order, or nothing.
    static std::optional<VirtualDisplayInfo>
    currentVirtualDisplay(const platform::ScreenList& screens,
                          const std::optional<std::string>& customKeyword);
    // The name rule alone.
    static bool isVirtualDisplay(const std::string& screenName, bool isBuiltin,
                                 const std::optional<std::string>& customKeyword);

private:
    void handleScreenParametersChanged();

    const platform::ScreenList& screens_;
    platform::NotificationCenter& defaultCenter_;
    AppLogger& logger_;
    std::optional<platform::NotificationCenter::ObserverToken> observer_;
    std::optional<std::string> lastDisplaySummary_;
    bool lastConnected_ = false;
};

} // namespace halcyra
