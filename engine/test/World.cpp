/*
 * Runs an engine on a clock moved by hand while its log goes into a list that tests can search.
 * The world's constructor installs the capture as the log sink, and its destructor puts the
 * earlier sink back. A mutex guards the list, since lines may arrive from other threads.
 */
#include "engine/test/World.h"

#include <algorithm>

namespace keel::engine::test {

void LogCapture::Add(LogLevel level, std::string_view text) {
    MutexLock lock(mutex);
    captured.push_back({level, std::string(text)});
}

std::vector<LogLine> LogCapture::lines() const {
    MutexLock lock(mutex);
    return captured;
}

bool LogCapture::Contains(LogLevel level, std::string_view text) const {
    return Count(level, text) > 0;
}

bool LogCapture::Contains(std::string_view text) const {
    MutexLock lock(mutex);
    return std::any_of(captured.begin(), captured.end(),
                       [&](const LogLine& l) { return l.text.find(text) != std::string::npos; });
}

// An empty text is found in every line, so the count is then of the whole level.
int LogCapture::Count(LogLevel level, std::string_view text) const {
    MutexLock lock(mutex);
    return static_cast<int>(std::count_if(captured.begin(), captured.end(), [&](const LogLine& l) {
        return l.level == level && l.text.find(text) != std::string::npos;
    }));
}

void LogCapture::Clear() {
    MutexLock lock(mutex);
    captured.clear();
}

std::string LogCapture::Dump() const {
    std::string out;
    for (auto& l : lines())
        out += std::string("[") + LogLevelName(l.level) + "] " + l.text + "\n";
    return out;
}

World::World() : manual(std::make_shared<ManualClock>()), capture(std::make_shared<LogCapture>()) {
    // Installed before the engine is made, so that lines logged while it starts are captured too.
    previousSink =
        SetLogSink([c = capture](LogLevel level, std::string_view text) { c->Add(level, text); });
    runtime = std::make_unique<Engine>(manual);
}

World::~World() {
    // The engine goes first, so lines it logs while shutting down still reach the capture.
    runtime.reset();
    SetLogSink(previousSink);
}

void World::Step(float dt) {
    manual->Advance(dt);
    runtime->Step(dt);
}

void World::StepFrames(int frames, float dt) {
    for (int i = 0; i < frames; ++i)
        Step(dt);
}

}  // namespace keel::engine::test
