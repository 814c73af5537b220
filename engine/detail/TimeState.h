// The frame values behind Time; written by the engine on the main thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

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
    std::mutex clockMutex;
    std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    std::atomic<Clock*> current{clock.get()};
};

}  // namespace keel::engine
