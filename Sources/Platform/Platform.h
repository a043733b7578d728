#pragma once

#include <memory>

namespace halcyra::dispatch {
class Clock;
class MainQueue;
} // namespace halcyra::dispatch

namespace halcyra::platform {

class Application;
class CarbonEvents;
class DynamicLoader;
class Environment;
class InterfaceFactory;
class KeyboardLayouts;
class LoginSession;
class MainBundle;
class NotificationCenter;
class NotifyService;
class ObjCRuntime;
class PowerAssertions;
class PreferredLanguages;
class ProcessLauncher;
class PropertyListSerialization;
class ScreenList;
class StatusBar;
class SymbolImages;
class UserDefaults;
class Workspace;

// Every port the agent uses, for the backend it runs on. The entry code builds one and hands it
// down; components take the ports they need from it in their constructors and never reach a
// port through a global. Whoever builds the aggregate keeps every port alive for as long as any
// component holds it.
struct Platform {
    ObjCRuntime& runtime;
    DynamicLoader& dynamicLoader;
    NotifyService& notifyService;
    NotificationCenter& defaultCenter;
    NotificationCenter& distributedCenter;
    NotificationCenter& workspaceCenter;
    ScreenList& screens;
    LoginSession& loginSession;
    PowerAssertions& powerAssertions;
    CarbonEvents& carbonEvents;
    KeyboardLayouts& keyboardLayouts;
    ProcessLauncher& processLauncher;
    const Environment& environment;
    UserDefaults& userDefaults;
    // The application's interface and its life cycle.
    Application& application;
    StatusBar& statusBar;
    InterfaceFactory& interfaceFactory;
    SymbolImages& symbolImages;
    Workspace& workspace;
    const MainBundle& mainBundle;
    const PreferredLanguages& preferredLanguages;
    const PropertyListSerialization& propertyLists;
    // Work for the main thread, drained by the application's run loop.
    dispatch::MainQueue& mainQueue;
    // Time for every delay, timeout and time stamp: the real clock in the agent, a ManualClock
    // in tests, so the steady and wall views move together.
    std::shared_ptr<dispatch::Clock> clock;
};

} // namespace halcyra::platform
