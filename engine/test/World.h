// A test world: an engine on a manual clock with the log captured, so a test drives real frames
// with chosen frame times and asserts on what was logged.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/ThreadSafety.h"

namespace keel::engine::test {

struct LogLine {
    LogLevel level;
    std::string text;
};

// Captured log lines; written from any thread.
class LogCapture {
public:
    void Add(LogLevel level, std::string_view text);
    std::vector<LogLine> lines() const;
    // A line of that level containing `text`.
    bool Contains(LogLevel level, std::string_view text) const;
    // A line of any level containing `text`.
    bool Contains(std::string_view text) const;
    int Count(LogLevel level, std::string_view text = {}) const;
    void Clear();
    // All lines as "[level] text", one per line (for failure messages).
    std::string Dump() const;

private:
    mutable Mutex mutex;
    std::vector<LogLine> captured KEEL_GUARDED_BY(mutex);
};

class World {
public:
    static constexpr float kFrame = 1.0f / 60;

    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    Engine& engine() { return *runtime; }
    ManualClock& clock() { return *manual; }
    LogCapture& log() { return *capture; }

    // One frame: the clock moves by `dt`, then the engine steps.
    void Step(float dt = kFrame);
    void StepFrames(int frames, float dt = kFrame);
    // Steps until `done` holds or `maxFrames` pass; true when it held.
    template <class Pred>
    bool StepUntil(Pred done, int maxFrames = 600, float dt = kFrame) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            Step(dt);
        }
        return done();
    }

private:
    std::shared_ptr<ManualClock> manual;
    std::shared_ptr<LogCapture> capture;
    LogSink previousSink;
    std::unique_ptr<Engine> runtime;
};

}  // namespace keel::engine::test
