#pragma once

namespace halcyra::platform {

// Lets the application's run loop (NSRunLoop, which AppKit runs on a Mac) drive our main run
// loop, so main-queue tasks and main-thread timers run inside it, in order, on the main thread,
// in the default mode and in AppKit's event-tracking and modal-panel modes (while a menu is
// open or a modal alert runs). Work added from any thread wakes the host through the loop's
// wake-up hook: a message to a port the host's run loop watches in those modes queues one drain
// (runUntilIdle), and a one-shot timer in the same modes is armed for the next delayed task.
// Install and uninstall on the main thread; installing twice changes nothing.
class MainRunLoopHost {
public:
    static void install();
    static void uninstall();
};

} // namespace halcyra::platform
