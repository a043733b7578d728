#pragma once

#include "Dispatch/SerialQueue.h"
#include "HalcyraCore/AppLogger.h"
#include "HalcyraCore/LaunchAgentPolicy.h"
#include "Platform/Environment.h"
#include "Platform/ProcessLauncher.h"
#include "Platform/PropertyListSerialization.h"
#include "Platform/UserDefaults.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace halcyra {

// Launch at login through a per-user launch agent: writes and removes its property list,
// loads and unloads it with launchctl, and remembers the user's choice. Main thread only; the
// launchctl runs happen one after the other on a queue of their own. The ports and the logger
// must outlive the manager and the launchctl runs it has queued.
class LaunchAgentManager final {
public:
    static constexpr const char* label = "com.quorvel.Halcyra";
    static constexpr const char* fallbackBinaryPath = LaunchAgentPolicy::defaultFallbackBinaryPath;

    // `propertyLists` writes the file's contents; `bundleExecutablePath` is the main bundle's
    // executable, when it has one; `isExecutableFile` tells whether an executable file exists at
    // a path.
    LaunchAgentManager(platform::UserDefaults& defaults, platform::ProcessLauncher& launcher,
                       const platform::Environment& environment,
                       const platform::PropertyListSerialization& propertyLists,
                       std::optional<std::string> bundleExecutablePath,
                       std::function<bool(const std::string&)> isExecutableFile, AppLogger& logger);
    // Waits for the launchctl runs already queued, which use the launcher and the logger.
    ~LaunchAgentManager();
    LaunchAgentManager(const LaunchAgentManager&) = delete;
    LaunchAgentManager& operator=(const LaunchAgentManager&) = delete;

    // home + "Library/LaunchAgents/com.quorvel.Halcyra.plist"
    std::filesystem::path plistURL() const;
    bool isEnabled() const;

    // At start: writes the file on a first run and keeps it current while the choice is on.
    void ensureInstalledIfNeeded();
    bool setEnabled(bool enabled);

private:
    bool installAndBootstrap();
    bool bootoutAndRemove();
    bool writePlistOnly();
    void runLaunchctlAsync(std::vector<std::string> arguments);
    bool isRunningUnderLaunchAgent() const;

    const std::string configuredKey_ = "hasConfiguredLaunchAgentV2";
    const std::string userEnabledKey_ = "launchAtLoginUserEnabled";
    dispatch::SerialQueue launchctlQueue_{"com.quorvel.Halcyra.launchctl"};

    platform::UserDefaults& defaults_;
    platform::ProcessLauncher& launcher_;
    const platform::Environment& environment_;
    const platform::PropertyListSerialization& propertyLists_;
    std::optional<std::string> bundleExecutablePath_;
    std::function<bool(const std::string&)> isExecutableFile_;
    AppLogger& logger_;
};

} // namespace halcyra
