/*
 * Scans the screens for the headset's virtual display and reports when the result changes. start()
 * takes one scan as a silent baseline and then registers for screen-parameter notifications; each
 * notification scans again, compares the connected flag and the summary with the baseline, and on
 * a difference stores the new values, logs them and calls onChange. A scan skips screens without a
 * usable number, rejects built-in panels, applies the name rules and stops at the first match.
 */
#include "HalcyraCore/DisplayMonitor.h"

#include "HalcyraCore/DeviceNameMatcher.h"
#include "HalcyraCore/WeakCallback.h"
#include "Platform/SystemNotificationNames.h"

#include <cmath>
#include <limits>

namespace halcyra {
namespace {

// The display identifier a screen number stands for, read as an unsigned 32-bit value the way
// the system converts a number. A fractional number is truncated; one that no 32-bit value
// can hold (or NaN) names no display.
std::optional<platform::ScreenList::DisplayID>
displayIDFrom(const platform::DictionaryValue& screenNumber) {
    const auto* number = std::get_if<platform::NumberValue>(&screenNumber);
    if (number == nullptr) {
        return std::nullopt;
    }
    // A whole number keeps its low 32 bits: -1 becomes 4294967295 and 4294967297 becomes 1. The
    // range test below applies to floating-point values alone.
    if (const auto* integer = std::get_if<std::int64_t>(&number->value)) {
        return static_cast<platform::ScreenList::DisplayID>(*integer);
    }
    const double real = std::trunc(std::get<double>(number->value));
    // Converting an out-of-range double to an integer is undefined, so the range is tested first.
    // The condition is negated because comparisons with NaN are false, which sends NaN to the
    // rejection too. After truncation 4294967295.7 still passes, as 4294967295.
    if (!(real >= 0 && real <= std::numeric_limits<platform::ScreenList::DisplayID>::max())) {
        return std::nullopt;
    }
    return static_cast<platform::ScreenList::DisplayID>(real);
}

std::int64_t pixelCount(std::size_t pixels) {
    // A plain cast of a count above the signed maximum would come out negative, so it is capped.
    constexpr auto largest = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(pixels > largest ? largest : pixels);
}

std::string summaryOf(const std::optional<VirtualDisplayInfo>& display) {
    return display ? display->summary() : std::string();
}

} // namespace

std::shared_ptr<DisplayMonitor> DisplayMonitor::create(const platform::ScreenList& screens,
                                                       platform::NotificationCenter& defaultCenter,
                                                       std::optional<std::string> customKeyword,
                                                       AppLogger& logger) {
    return std::make_shared<DisplayMonitor>(Passkey{}, screens, defaultCenter,
                                            std::move(customKeyword), logger);
}

DisplayMonitor::DisplayMonitor(Passkey, const platform::ScreenList& screens,
                               platform::NotificationCenter& defaultCenter,
                               std::optional<std::string> customKeyword, AppLogger& logger)
    : customKeyword(std::move(customKeyword)), screens_(screens), defaultCenter_(defaultCenter),
      logger_(logger) {}

DisplayMonitor::~DisplayMonitor() {
    stop();
}

void DisplayMonitor::start() {
    // Dropping the old registration first keeps a second start() from leaving two observers, of
    // which stop() could remove just the later one.
    stop();
    const auto display = currentVirtualDisplay(screens_, customKeyword);
    lastConnected_ = display.has_value();
    lastDisplaySummary_ = display ? std::optional(display->summary()) : std::nullopt;
    // Registered after the baseline is set, so the first notification has something to compare
    // with. weak_from_this() is empty until a shared_ptr owns the monitor, so this cannot move
    // into the constructor.
    observer_ = defaultCenter_.addObserver(
        platform::screenParametersNotification, platform::NotificationCenter::Delivery::mainQueue,
        weakly(weak_from_this(), [](DisplayMonitor& self, const std::string&) {
            self.handleScreenParametersChanged();
        }));
}

void DisplayMonitor::stop() {
    if (observer_) {
        defaultCenter_.removeObserver(*observer_);
        observer_.reset();
    }
}

std::optional<VirtualDisplayInfo>
DisplayMonitor::currentVirtualDisplay(const platform::ScreenList& screens,
                                      const std::optional<std::string>& customKeyword) {
    for (const auto& screen : screens.screens()) {
        const auto entry = screen.deviceDescription.find(platform::ScreenList::screenNumberKey);
        if (entry == screen.deviceDescription.end()) {
            continue;
        }
        const auto displayID = displayIDFrom(entry->second);
        if (!displayID) {
            continue;
        }
        if (!isVirtualDisplay(screen.localizedName, screens.displayIsBuiltin(*displayID),
                              customKeyword)) {
            continue;
        }
        return VirtualDisplayInfo{*displayID, screen.localizedName,
                                  pixelCount(screens.displayPixelsWide(*displayID)),
                                  pixelCount(screens.displayPixelsHigh(*displayID))};
    }
    return std::nullopt;
}

bool DisplayMonitor::isVirtualDisplay(const std::string& screenName, bool isBuiltin,
                                      const std::optional<std::string>& customKeyword) {
    // A built-in panel is never the headset, whatever it is called.
    if (isBuiltin) {
        return false;
    }
    const std::string normalized = DeviceNameMatcher::normalize(screenName);
    if (normalized.empty()) {
        return false;
    }
    // These words count whatever the custom keyword is: with the keyword "studio", a screen called
    // "AirPlay" still matches. The search is case-sensitive, so it relies on the name having been
    // normalized.
    for (const char* keyword : localizedVirtualDisplayKeywords) {
        if (normalized.find(keyword) != std::string::npos) {
            return true;
        }
    }
    return DeviceNameMatcher::matchesVisionPro(screenName, customKeyword);
}

void DisplayMonitor::handleScreenParametersChanged() {
    const auto display = currentVirtualDisplay(screens_, customKeyword);
    const bool connected = display.has_value();
    const std::string summary = summaryOf(display);
    // A missing summary compares as empty text, so the flag is needed to tell no display from one
    // whose summary is empty.
    if (connected == lastConnected_ && summary == lastDisplaySummary_.value_or("")) {
        return;
    }
    // The baseline moves before onChange runs, so a scan set off by the handler compares with the
    // new state.
    lastConnected_ = connected;
    lastDisplaySummary_ = connected ? std::optional(summary) : std::nullopt;
    logger_.info(std::string("Display state changed: connected=") + (connected ? "true" : "false") +
                 ", summary=" + (connected ? summary : "none"));
    // The call goes through a copy, so the handler may replace or clear onChange while it runs.
    if (auto callback = onChange) {
        callback(display);
    }
}

} // namespace halcyra
