#pragma once

#include <functional>
#include <thread>

namespace halcyra {

namespace dispatch {
class MainQueue;
}

// Turns SIGTERM and SIGINT into a call on the main queue, so that a signal asks the application
// to terminate the ordinary way (the delegate shuts down once and gives the lock up) instead of
// ending the process on the spot. The signal handler only writes one byte to a pipe, which is
// safe in a handler whichever thread the signal lands on; a thread of the watcher reads it and
// queues `onSignal` on `mainQueue`, once per signal. One watcher at a time per process.
// Destroying it restores the earlier handlers and ends its thread.
class TerminationSignalWatcher final {
public:
    TerminationSignalWatcher(dispatch::MainQueue& mainQueue, std::function<void()> onSignal);
    ~TerminationSignalWatcher();
    TerminationSignalWatcher(const TerminationSignalWatcher&) = delete;
    TerminationSignalWatcher& operator=(const TerminationSignalWatcher&) = delete;

private:
    void watch();

    dispatch::MainQueue& mainQueue_;
    std::function<void()> onSignal_;
    int readEnd_ = -1;
    std::thread thread_;
};

} // namespace halcyra
