// The engine log: three levels to one replaceable sink; safe to call from any thread.
#pragma once

#include <functional>
#include <string_view>

namespace keel::engine {

enum class LogLevel { Info, Warning, Error };

const char* LogLevelName(LogLevel level);  // "info", "warning", "error"

using LogSink = std::function<void(LogLevel, std::string_view)>;

// Replaces the sink (the default writes "[level] text" lines to stderr); returns the old one.
LogSink SetLogSink(LogSink sink);

void Log(LogLevel level, std::string_view text);
inline void LogInfo(std::string_view text) {
    Log(LogLevel::Info, text);
}
inline void LogWarning(std::string_view text) {
    Log(LogLevel::Warning, text);
}
inline void LogError(std::string_view text) {
    Log(LogLevel::Error, text);
}

}  // namespace keel::engine
