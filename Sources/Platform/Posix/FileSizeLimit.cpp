/*
 * Sets the signal's disposition to ignored, which, unlike a handler, stays in force across exec.
 */
#include "Platform/Posix/FileSizeLimit.h"

#include <csignal>

namespace halcyra::platform {

void ignoreFileSizeLimitSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

} // namespace halcyra::platform
