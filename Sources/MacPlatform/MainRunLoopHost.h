#pragma once

namespace halcyra::platform {

// Lets the application's run loop (NSRunLoop, which AppKit runs on a Mac) drive our main run
// loop, so main-queue tasks and main-thread timers run inside it, in order, on the main thread.
// Work added from any thread wakes the host through the loop's wake-up hook: one drain
// (runUntilIdle) is queued on the main thread with performSelectorOnMainThread, and a one-shot
// timer of the host's run loop is armed for the next delayed task. Install and uninstall on the
// main thread; installing twice changes nothing.
class MainRunLoopHost {
public:
    static void install();
    static void uninstall();
};

} // namespace halcyra::platform
