// A mutex and its locks that clang's thread-safety analysis understands (-Wthread-safety), so the
// rule "this field is only touched under that lock" is checked by the compiler, not by review.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define KEEL_TSA(x) __attribute__((x))
#else
#define KEEL_TSA(x)
#endif

#define KEEL_CAPABILITY(name) KEEL_TSA(capability(name))
#define KEEL_SCOPED_CAPABILITY KEEL_TSA(scoped_lockable)
#define KEEL_GUARDED_BY(m) KEEL_TSA(guarded_by(m))
#define KEEL_PT_GUARDED_BY(m) KEEL_TSA(pt_guarded_by(m))
#define KEEL_REQUIRES(...) KEEL_TSA(requires_capability(__VA_ARGS__))
#define KEEL_EXCLUDES(...) KEEL_TSA(locks_excluded(__VA_ARGS__))
#define KEEL_ACQUIRE(...) KEEL_TSA(acquire_capability(__VA_ARGS__))
#define KEEL_RELEASE(...) KEEL_TSA(release_capability(__VA_ARGS__))
#define KEEL_TRY_ACQUIRE(...) KEEL_TSA(try_acquire_capability(__VA_ARGS__))
#define KEEL_RETURN_CAPABILITY(m) KEEL_TSA(lock_returned(m))
#define KEEL_NO_THREAD_SAFETY_ANALYSIS KEEL_TSA(no_thread_safety_analysis)

namespace keel::engine {

// std::mutex with the capability attribute; lock it through MutexLock.
class KEEL_CAPABILITY("mutex") Mutex {
public:
    void lock() KEEL_ACQUIRE() { m.lock(); }
    void unlock() KEEL_RELEASE() { m.unlock(); }
    bool try_lock() KEEL_TRY_ACQUIRE(true) { return m.try_lock(); }

private:
    friend class MutexLock;
    std::mutex m;
};

// Holds a Mutex for a scope; also what a condition variable waits with.
class KEEL_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) KEEL_ACQUIRE(mutex) : lock(mutex.m) {}
    ~MutexLock() KEEL_RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // Waits on `cv`, releasing the mutex meanwhile; the analysis sees it held throughout, which is
    // what the caller's code after the wait may assume.
    template <typename Predicate>
    void Wait(std::condition_variable& cv, Predicate ready) {
        cv.wait(lock, std::move(ready));
    }
    template <typename Duration, typename Predicate>
    bool WaitFor(std::condition_variable& cv, Duration timeout, Predicate ready) {
        return cv.wait_for(lock, timeout, std::move(ready));
    }

private:
    std::unique_lock<std::mutex> lock;
};

}  // namespace keel::engine
