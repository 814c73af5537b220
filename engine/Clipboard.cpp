/*
 * Holds the last copied text and an optional sink behind one mutex, and passes each copied text to
 * the sink set at that moment.
 */
#include "engine/Clipboard.h"

#include <utility>

#include "engine/ThreadSafety.h"
#include "engine/UserCallback.h"

namespace keel::engine {
namespace {

struct ClipboardState {
    Mutex mutex;
    std::string text KEEL_GUARDED_BY(mutex);
    Clipboard::Sink sink KEEL_GUARDED_BY(mutex);
};

ClipboardState& State() {
    static ClipboardState state;
    return state;
}

}  // namespace

void Clipboard::SetText(std::string text) {
    auto& s = State();
    Sink sink;
    {
        MutexLock lock(s.mutex);
        s.text = text;
        // Copied so that the sink runs after the lock is released; a sink that calls text() would
        // otherwise meet a mutex its own thread holds.
        sink = s.sink;
    }
    if (sink) CallUser("clipboard sink", [&] { sink(text); });
}

std::string Clipboard::text() {
    auto& s = State();
    MutexLock lock(s.mutex);
    return s.text;
}

Clipboard::Sink Clipboard::SetSystemSink(Sink sink) {
    auto& s = State();
    MutexLock lock(s.mutex);
    return std::exchange(s.sink, std::move(sink));
}

}  // namespace keel::engine
