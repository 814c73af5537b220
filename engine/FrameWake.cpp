#include "engine/FrameWake.h"

#include <condition_variable>

#include "engine/ThreadSafety.h"

namespace keel::engine {

namespace {

struct WakeState {
    Mutex mutex;
    std::condition_variable cv;
    bool woken KEEL_GUARDED_BY(mutex) = false;
};

// Never destroyed: the network thread may wake the loop while the process's statics are being
// destroyed at exit.
WakeState& State() {
    static WakeState* state = new WakeState;
    return *state;
}

}  // namespace

void WakeFrameLoop() {
    WakeState& s = State();
    {
        MutexLock lock(s.mutex);
        s.woken = true;
    }
    s.cv.notify_one();
}

bool detail::SleepUntilTickOrWake(std::chrono::steady_clock::time_point tick) {
    WakeState& s = State();
    MutexLock lock(s.mutex);
    const auto left = tick - std::chrono::steady_clock::now();
    const bool woken =
        lock.WaitFor(s.cv, left, [&]() KEEL_NO_THREAD_SAFETY_ANALYSIS { return s.woken; });
    s.woken = false;
    return woken;
}

}  // namespace keel::engine
