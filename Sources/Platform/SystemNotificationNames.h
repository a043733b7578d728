#pragma once

namespace halcyra::platform {

// Names of the system notifications the agent observes, as the system posts them.

// Distributed center: the login window's screen lock.
inline constexpr const char* screenIsLockedNotification = "com.apple.screenIsLocked";
inline constexpr const char* screenIsUnlockedNotification = "com.apple.screenIsUnlocked";

// Workspace center: sleep, wake and fast user switching.
inline constexpr const char* workspaceScreensDidSleepNotification =
    "NSWorkspaceScreensDidSleepNotification";
inline constexpr const char* workspaceWillSleepNotification = "NSWorkspaceWillSleepNotification";
inline constexpr const char* workspaceSessionDidResignActiveNotification =
    "NSWorkspaceSessionDidResignActiveNotification";
inline constexpr const char* workspaceScreensDidWakeNotification =
    "NSWorkspaceScreensDidWakeNotification";
inline constexpr const char* workspaceDidWakeNotification = "NSWorkspaceDidWakeNotification";
inline constexpr const char* workspaceSessionDidBecomeActiveNotification =
    "NSWorkspaceSessionDidBecomeActiveNotification";

// Default center: the screen configuration changed.
inline constexpr const char* screenParametersNotification =
    "NSApplicationDidChangeScreenParametersNotification";

} // namespace halcyra::platform
