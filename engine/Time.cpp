#include "engine/Time.h"

#include "engine/detail/TimeState.h"

#include <atomic>
#include <mutex>

namespace keel::engine {

Time::State& Time::state() {
    static State s;
    return s;
}

float Time::deltaTime() {
    return state().deltaTime;
}
float Time::unscaledDeltaTime() {
    return state().unscaledDeltaTime;
}
float Time::timeScale() {
    return state().timeScale;
}
void Time::SetTimeScale(float scale) {
    state().timeScale = scale < 0 ? 0 : scale;
}
float Time::fixedDeltaTime() {
    return state().fixedDeltaTime;
}
void Time::SetFixedDeltaTime(float seconds) {
    state().fixedDeltaTime = seconds;
}
double Time::time() {
    return state().time;
}
float Time::realtimeSinceStartup() {
    return static_cast<float>(clock().RealSeconds());
}
float Time::timeSinceLevelLoad() {
    return static_cast<float>(state().time - state().levelLoadTime);
}
int64_t Time::frameCount() {
    return state().frameCount;
}

std::chrono::system_clock::time_point Time::WallNow() {
    return clock().WallNow();
}

Clock& Time::clock() {
    return *state().current.load();
}

void Time::SetClock(std::shared_ptr<Clock> clock) {
    auto& s = state();
    MutexLock lock(s.clockMutex);
    if (!clock) clock = std::make_shared<SystemClock>();
    // The previous clock stays alive with the state until replaced again, so a background thread
    // that just read the old pointer never sees it freed under it.
    static std::shared_ptr<Clock> retired;
    retired = s.clock;
    s.clock = std::move(clock);
    s.current = s.clock.get();
}

}  // namespace keel::engine
