#pragma once

#include "SimulatedMac/SidecarWorld.h"
#include "SimulatedMac/SimAlerts.h"
#include "SimulatedMac/SimApplication.h"
#include "SimulatedMac/SimCarbonEvents.h"
#include "SimulatedMac/SimKeyboardLayouts.h"
#include "SimulatedMac/SimLoginSession.h"
#include "SimulatedMac/SimNotificationCenter.h"
#include "SimulatedMac/SimNotifyService.h"
#include "SimulatedMac/SimPowerAssertions.h"
#include "SimulatedMac/SimRuntime.h"
#include "SimulatedMac/SimScreens.h"
#include "SimulatedMac/SimStatusBar.h"
#include "SimulatedMac/SimSymbolImages.h"
#include "SimulatedMac/SimWorkspace.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace halcyra::sim {

// Everything a Mac has once per process, simulated: the object runtime, the notification
// centers and the notify service, the screens, the login session, power management, the event
// manager's hot keys and the keyboard layouts, the application object with its status bar, symbols,
// alerts and file viewer, and the headset world the stand-in framework serves. This is the one
// process-wide place of the simulation: the stand-in framework, loaded by dlopen, finds its world
// here, and so does the macOS backend's stand-in of the OS, through the OS's own process-wide entry
// points.
//
// A SimulatedPlatform takes its ports from one world (the current one unless given another).
// Tests start each case from a fresh world with reset(). A replaced world is never destroyed:
// queue threads of components from the case before may still be finishing a task on it, so it
// stays, inert, until the process ends.
class SimulatedWorld final {
public:
    // The world of the moment; made on first use. Callable from any thread.
    static SimulatedWorld& current();
    // Makes a fresh world the current one and returns it (main thread, between test cases).
    static SimulatedWorld& reset();
    // Runs `setUp` on the current world now and on every world made afterwards: for a library
    // that stays loaded for the rest of the process once loaded (the Objective-C stand-in,
    // whose classes the real runtime keeps).
    static void addSetUpForEveryWorld(const std::function<void(SimulatedWorld&)>& setUp);

    SimRuntime& runtime() { return runtime_; }
    SimNotifyService& notifyService() { return notifyService_; }
    SimNotificationCenter& defaultCenter() { return defaultCenter_; }
    SimNotificationCenter& distributedCenter() { return distributedCenter_; }
    SimNotificationCenter& workspaceCenter() { return workspaceCenter_; }
    SimScreens& screens() { return screens_; }
    SimLoginSession& loginSession() { return loginSession_; }
    SimPowerAssertions& powerAssertions() { return powerAssertions_; }
    SimCarbonEvents& carbonEvents() { return carbonEvents_; }
    SimKeyboardLayouts& keyboardLayouts() { return keyboardLayouts_; }
    SimApplication& application() { return application_; }
    SimStatusBar& statusBar() { return statusBar_; }
    SimSymbolImages& symbolImages() { return symbolImages_; }
    SimWorkspace& workspace() { return workspace_; }
    SimAlerts& alerts() { return alerts_; }
    SidecarWorld& sidecar() { return sidecar_; }

    // The clock of the world's own delays (the headset world's, the OS stand-in's queues): the
    // real clock unless set. Setting it resets the headset world; do it before the agent starts.
    std::shared_ptr<dispatch::Clock> clock() const;
    void setClock(std::shared_ptr<dispatch::Clock> clock);

    // True the first time a library image is loaded into this world: as in a new process, a
    // library dlopen kept from an earlier world still has to make its classes known here.
    bool noteImageLoaded(const void* image);

    // Turns off the records only in-process tests read back (posted names, framework calls),
    // which would grow with a running agent's uptime.
    void stopKeepingTestRecords();

    SimulatedWorld(const SimulatedWorld&) = delete;
    SimulatedWorld& operator=(const SimulatedWorld&) = delete;

private:
    SimulatedWorld();
    ~SimulatedWorld() = default;

    SimRuntime runtime_;
    SimNotifyService notifyService_;
    SimNotificationCenter defaultCenter_;
    SimNotificationCenter distributedCenter_;
    SimNotificationCenter workspaceCenter_;
    SimScreens screens_;
    SimLoginSession loginSession_;
    SimPowerAssertions powerAssertions_;
    SimCarbonEvents carbonEvents_;
    SimKeyboardLayouts keyboardLayouts_;
    SimApplication application_;
    SimStatusBar statusBar_;
    SimSymbolImages symbolImages_;
    SimWorkspace workspace_;
    SimAlerts alerts_;
    SidecarWorld sidecar_;

    mutable std::mutex clockMutex_;
    std::shared_ptr<dispatch::Clock> clock_;

    std::mutex imagesMutex_;
    std::set<const void*> loadedImages_;
};

} // namespace halcyra::sim
