#pragma once

#include <memory>

namespace halcyra::platform {

// Told by the application about its life cycle, on the main thread. The notification the
// platform passes along carries nothing the agent reads, so it is left out.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    virtual void applicationDidFinishLaunching() = 0;
    virtual void applicationWillTerminate() = 0;
};

// The process's one application object and its event loop; main thread only. The delegate is
// held weakly, as the platform does: whoever sets it keeps it alive. run() first tells the
// delegate that launching has finished, then runs the main loop (the one that drains the main
// queue and fires main-thread timers) until terminate(). terminate() tells the delegate that
// the application will terminate, once, and ends the loop; run() may then return (on the Mac it
// exits the process instead, so the caller ends the process itself when it returns).
class Application {
public:
    // Values as the platform numbers them.
    enum class ActivationPolicy : int {
        regular = 0,    // Dock icon and menu bar
        accessory = 1,  // no Dock icon, no application menu; status items only
        prohibited = 2, // no user interface at all
    };

    virtual ~Application() = default;

    // False when the platform refuses the policy.
    virtual bool setActivationPolicy(ActivationPolicy policy) = 0;
    virtual void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) = 0;
    virtual void run() = 0;
    virtual void terminate() = 0;
    // Brings the application to the front; with `ignoringOtherApps` it takes focus even from
    // the application in use.
    virtual void activateIgnoringOtherApps(bool ignoringOtherApps) = 0;
};

} // namespace halcyra::platform
