// The frame values behind Time; written by the engine on the main thread.
#pragma once

#include <atomic>
#include <memory>

#include "engine/ThreadSafety.h"
#include "engine/Time.h"

namespace keel::engine {

struct Time::State {
    // Frame values belong to the main thread; the clock pointer is read from any thread.
    float deltaTime = 0;
    float unscaledDeltaTime = 0;
    float timeScale = 1;
    float fixedDeltaTime = 0.02f;
    double time = 0;
    double levelLoadTime = 0;  // scaled time at which the active scene was loaded
    int64_t frameCount = 0;
    Mutex clockMutex;
    std::shared_ptr<Clock> clock KEEL_GUARDED_BY(clockMutex) = std::make_shared<SystemClock>();
    std::atomic<Clock*> current{clock.get()};
};

}  // namespace keel::engine
