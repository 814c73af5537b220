// The demo server's log sink: serving threads hand their lines to a bounded queue that a writer
// thread of its own writes out, so a reader of stderr that is slow or never reads never stops
// the serving. Lines that find the queue full are dropped and counted, and the count is written
// once the queue has room again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <thread>

#include "engine/Log.h"
#include "engine/ThreadSafety.h"

namespace keel::demo {

class LogQueue {
public:
    explicit LogQueue(int fd, size_t maxBytes = 1 << 20);
    // Writes what it can of the queue for up to a second, then stops: a reader that never reads
    // does not keep the program from ending.
    ~LogQueue();
    LogQueue(const LogQueue&) = delete;
    LogQueue& operator=(const LogQueue&) = delete;

    // Never blocks on the output.
    void Push(engine::LogLevel level, std::string_view text);
    uint64_t dropped() const;

private:
    void Run();
    bool WriteAll(const std::string& text);  // false when stopped before all of it was written

    const int fd;
    const size_t maxBytes;
    mutable engine::Mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> lines KEEL_GUARDED_BY(mutex);
    size_t queuedBytes KEEL_GUARDED_BY(mutex) = 0;
    uint64_t droppedLines KEEL_GUARDED_BY(mutex) = 0;  // in all
    uint64_t unreported KEEL_GUARDED_BY(mutex) = 0;    // dropped since the last note
    bool stopping KEEL_GUARDED_BY(mutex) = false;
    std::chrono::steady_clock::time_point stopBy KEEL_GUARDED_BY(mutex);
    std::thread writer;
};

}  // namespace keel::demo
