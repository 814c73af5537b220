// Waking the real-time frame loop: Engine::Run sleeps until its next tick, and a thread that
// finishes something a frame task waits for (a web transfer) wakes it, so the frame that looks
// at the result comes at once instead of up to a frame later. Safe to call from any thread.
#pragma once

#include <chrono>

namespace keel::engine {

// The next frame of a running Engine::Run starts now (or at once after the current one).
void WakeFrameLoop();

namespace detail {
// Sleeps until `tick` or until WakeFrameLoop is called (also before this call, since the last
// sleep ended); true when woken.
bool SleepUntilTickOrWake(std::chrono::steady_clock::time_point tick);
}  // namespace detail

}  // namespace keel::engine
