#pragma once

#include <mutex>

// Thread rules the compiler checks. Clang's thread-safety analysis (-Wthread-safety) proves at
// every access that a member marked GUARDED_BY is touched only with its capability held: a
// Mutex locked, or a serial context (a queue, the main thread) entered, see SequenceChecker.
// Other compilers see plain code.

#if defined(__clang__)
#define HALCYRA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define HALCYRA_THREAD_ANNOTATION(x)
#endif

#define HALCYRA_CAPABILITY(name) HALCYRA_THREAD_ANNOTATION(capability(name))
#define HALCYRA_SCOPED_CAPABILITY HALCYRA_THREAD_ANNOTATION(scoped_lockable)
#define HALCYRA_GUARDED_BY(x) HALCYRA_THREAD_ANNOTATION(guarded_by(x))
#define HALCYRA_REQUIRES(...) HALCYRA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define HALCYRA_EXCLUDES(...) HALCYRA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define HALCYRA_ACQUIRE(...) HALCYRA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define HALCYRA_RELEASE(...) HALCYRA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define HALCYRA_ASSERT_CAPABILITY(x) HALCYRA_THREAD_ANNOTATION(assert_capability(x))

namespace halcyra::dispatch {

// std::mutex with the annotations libstdc++ leaves out, so that the analysis can follow it.
class HALCYRA_CAPABILITY("mutex") Mutex {
public:
    void lock() HALCYRA_ACQUIRE() { mutex_.lock(); }
    void unlock() HALCYRA_RELEASE() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

// Holds a Mutex for its scope, or until unlock().
class HALCYRA_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) HALCYRA_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() HALCYRA_RELEASE() {
        if (locked_) {
            mutex_.unlock();
        }
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void unlock() HALCYRA_RELEASE() {
        mutex_.unlock();
        locked_ = false;
    }

private:
    Mutex& mutex_;
    bool locked_ = true;
};

} // namespace halcyra::dispatch
