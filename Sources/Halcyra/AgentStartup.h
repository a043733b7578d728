#pragma once

#include "HalcyraCore/AppLogger.h"
#include "HalcyraCore/SingleInstanceLock.h"
#include "Platform/MainBundle.h"
#include "Platform/Platform.h"

#include <functional>

namespace halcyra {

// The startup both entries share, whichever backend builds the ports: one copy per user, a
// menu-bar-only application, its run loop, and the end of the process.
//
// Construction comes first, before the entry builds anything else: it takes the single-instance
// lock for the main bundle's identifier ("com.quorvel.Halcyra" when it has none), and when
// another copy holds it, logs the duplicate line and ends the process with status 0 there and
// then. run() makes the application an accessory application, sets the delegate (which builds
// the controller when launching has finished and shuts it down at termination), turns SIGTERM
// and SIGINT into an ordinary termination, and runs the event loop; once that returns, it lets
// the log reach its file (for two seconds at most) and ends the process with status 0 without
// running static destructors, under which queue threads of components already gone could still
// be finishing a task. Main thread only; the entry's own pieces go in the hooks.
class AgentStartup final {
public:
    static constexpr const char* defaultBundleID = "com.quorvel.Halcyra";

    struct Hooks {
        // With the delegate set, just before the event loop runs.
        std::function<void()> beforeRun;
        // Once the event loop has returned (the delegate has shut down), before the process ends.
        std::function<void()> afterRun;
    };

    // Never returns when another copy runs. The logger must outlive the process's end.
    AgentStartup(const platform::MainBundle& mainBundle, AppLogger& logger);
    AgentStartup(const AgentStartup&) = delete;
    AgentStartup& operator=(const AgentStartup&) = delete;

    // The ports must stay alive until the process ends.
    [[noreturn]] void run(const platform::Platform& platform, const Hooks& hooks);

private:
    [[noreturn]] void endProcess();

    AppLogger& logger_;
    SingleInstanceLock instanceLock_;
};

} // namespace halcyra
