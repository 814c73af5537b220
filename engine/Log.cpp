/*
 * Holds one process-wide sink behind a mutex. Each log call runs the sink under that mutex, so a
 * sink is not swapped out while it is writing.
 */
#include "engine/Log.h"

#include <cstdio>
#include <string>

#include "engine/ThreadSafety.h"

namespace keel::engine {
namespace {

void WriteToStderr(LogLevel level, std::string_view text) {
    // Builds the whole line first, such as "[warning] text", so it reaches stderr in one write.
    std::string line = "[";
    line += LogLevelName(level);
    line += "] ";
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

struct LogState {
    Mutex mutex;
    LogSink sink KEEL_GUARDED_BY(mutex) = WriteToStderr;
};

LogState& State() {
    // Made on first use, so static initialisers elsewhere can log too.
    static LogState state;
    return state;
}

}  // namespace

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "info";
}

LogSink SetLogSink(LogSink sink) {
    auto& state = State();
    MutexLock lock(state.mutex);
    LogSink old = std::move(state.sink);
    // An empty function restores the stderr writer, so Log does not call an empty sink.
    state.sink = sink ? std::move(sink) : LogSink(WriteToStderr);
    return old;
}

void Log(LogLevel level, std::string_view text) {
    auto& state = State();
    // One lock for the whole write: lines from network threads never interleave.
    MutexLock lock(state.mutex);
    state.sink(level, text);
}

}  // namespace keel::engine
