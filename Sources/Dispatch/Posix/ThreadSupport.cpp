#include "Dispatch/Posix/ThreadSupport.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace halcyra::dispatch {

bool isMainThread() {
    // On Linux the first thread's id is the process id.
    return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

void nameCurrentThread(const std::string& name) {
    // Linux keeps 15 bytes and refuses longer names outright.
    constexpr std::size_t limit = 15;
    const std::string kept = name.substr(0, limit);
    ::pthread_setname_np(::pthread_self(), kept.c_str());
}

} // namespace halcyra::dispatch
