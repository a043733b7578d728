#include "Dispatch/Posix/ThreadSupport.h"

#include <pthread.h>

namespace halcyra::dispatch {

bool isMainThread() {
    return ::pthread_main_np() != 0;
}

void nameCurrentThread(const std::string& name) {
    // macOS names only the calling thread and keeps 63 bytes.
    constexpr std::size_t limit = 63;
    ::pthread_setname_np(name.substr(0, limit).c_str());
}

} // namespace halcyra::dispatch
