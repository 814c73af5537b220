// The switchable log facade of the framework: each given value becomes its own entry in the
// engine log, at error, warning or information level; `show` false silences all of it.
#pragma once

#include <string>

#include "engine/Log.h"
#include "util/Format.h"

namespace keel {

class Log {
public:
    Log() = delete;

    static inline bool show = true;

    template <class V, class... More>
    static void Error(const V& val, const More&... error) {
        Write(engine::LogLevel::Error, val, error...);
    }
    template <class... Values>
    static void Errors(const Values&... error) {
        Write(engine::LogLevel::Error, error...);
    }
    template <class V, class... More>
    static void Debug(const V& val, const More&... error) {
        Write(engine::LogLevel::Info, val, error...);
    }
    template <class... Values>
    static void Debugs(const Values&... v) {
        Write(engine::LogLevel::Info, v...);
    }
    template <class V, class... More>
    static void Warning(const V& val, const More&... error) {
        Write(engine::LogLevel::Warning, val, error...);
    }
    template <class... Values>
    static void Warnings(const Values&... v) {
        Write(engine::LogLevel::Warning, v...);
    }

private:
    template <class... Values>
    static void Write([[maybe_unused]] engine::LogLevel level, const Values&... values) {
        if (!show) return;
        (engine::Log(level, ToText(values)), ...);
    }
};

}  // namespace keel
