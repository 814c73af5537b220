// The engine's clocks as components see them: scaled frame time and time scale, real time since
// start, time since the scene was loaded, frame count and the wall clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "engine/Clock.h"

namespace keel::engine {

class Time {
public:
    // Scaled duration of the current frame (of the fixed step, inside fixed-step hooks).
    static float deltaTime();
    static float unscaledDeltaTime();
    static float timeScale();
    static void SetTimeScale(float scale);
    static float fixedDeltaTime();
    static void SetFixedDeltaTime(float seconds);
    // Scaled seconds since the engine started.
    static double time();
    // Unscaled seconds since the application started, read from the clock.
    static float realtimeSinceStartup();
    // Scaled seconds since the active scene was loaded.
    static float timeSinceLevelLoad();
    static int64_t frameCount();

    // The wall clock; safe from any thread.
    static std::chrono::system_clock::time_point WallNow();

    static Clock& clock();
    // Installs the time source (the engine installs a system clock unless told otherwise).
    static void SetClock(std::shared_ptr<Clock> clock);

    // Engine-internal: the frame values the engine writes (engine/detail/TimeState.h).
    struct State;
    static State& state();
};

}  // namespace keel::engine
