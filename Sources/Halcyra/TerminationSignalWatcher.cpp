#include "Halcyra/TerminationSignalWatcher.h"

#include "Dispatch/MainQueue.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace halcyra {

namespace {

constexpr int watchedSignals[] = {SIGTERM, SIGINT};
constexpr char signalByte = 's';

// The handler's only state: where to write. -1 while no watcher exists.
std::atomic<int> writeEnd{-1};
struct sigaction previousActions[std::size(watchedSignals)];

void handleSignal(int) {
    const int savedErrno = errno;
    if (const int fd = writeEnd.load(); fd >= 0) {
        // A full pipe already holds enough requests to terminate; losing this one is harmless.
        [[maybe_unused]] const ssize_t written = ::write(fd, &signalByte, 1);
    }
    errno = savedErrno;
}

} // namespace

TerminationSignalWatcher::TerminationSignalWatcher(dispatch::MainQueue& mainQueue,
                                                   std::function<void()> onSignal)
    : mainQueue_(mainQueue), onSignal_(std::move(onSignal)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        std::perror("TerminationSignalWatcher: pipe");
        std::abort();
    }
    readEnd_ = fds[0];
    // The handler must never block the thread it interrupts.
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    writeEnd.store(fds[1]);
    thread_ = std::thread([this] { watch(); });

    struct sigaction action {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(watchedSignals); ++i) {
        ::sigaction(watchedSignals[i], &action, &previousActions[i]);
    }
}

TerminationSignalWatcher::~TerminationSignalWatcher() {
    for (std::size_t i = 0; i < std::size(watchedSignals); ++i) {
        ::sigaction(watchedSignals[i], &previousActions[i], nullptr);
    }
    // Closing the write end is the thread's end of input.
    ::close(writeEnd.exchange(-1));
    thread_.join();
    ::close(readEnd_);
}

void TerminationSignalWatcher::watch() {
    for (;;) {
        char byte = 0;
        const ssize_t got = ::read(readEnd_, &byte, 1);
        if (got == 1) {
            // Copied, so a request still queued when the watcher goes keeps its callback.
            mainQueue_.async(onSignal_);
        } else if (got == 0 || errno != EINTR) {
            return;
        }
    }
}

} // namespace halcyra
