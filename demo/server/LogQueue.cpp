/*
 * Formats log lines on the caller's thread and leaves the writing to one writer thread, so a
 * caller waits for the mutex but not for the descriptor. Push, Run and the destructor share the
 * queue, its byte count, the drop counts and the stop state under that mutex. Run takes one line
 * at a time and writes it with the mutex released. The destructor sets a deadline, wakes the
 * writer and joins it.
 */
#include "LogQueue.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace keel::demo {

LogQueue::LogQueue(int fd_, size_t maxBytes_) : fd(fd_), maxBytes(maxBytes_) {
    writer = std::thread([this] { Run(); });
}

LogQueue::~LogQueue() {
    {
        // The deadline is set under the same lock as the flag, so the writer cannot see stopping
        // without a valid stopBy.
        engine::MutexLock lock(mutex);
        stopping = true;
        stopBy = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }
    wake.notify_all();
    writer.join();
}

void LogQueue::Push(engine::LogLevel level, std::string_view text) {
    std::string line = "[";
    line += engine::LogLevelName(level);
    line += "] ";
    line += text;
    line += '\n';
    {
        engine::MutexLock lock(mutex);
        // The limit counts bytes, newline and level tag included, but not the line already taken
        // by the writer. A shorter line may still fit after a longer one was dropped.
        if (queuedBytes + line.size() > maxBytes) {
            ++droppedLines;
            ++unreported;
            return;
        }
        queuedBytes += line.size();
        lines.push_back(std::move(line));
    }
    wake.notify_one();
}

uint64_t LogQueue::dropped() const {
    engine::MutexLock lock(mutex);
    return droppedLines;
}

void LogQueue::Run() {
    for (;;) {
        std::string text;
        {
            engine::MutexLock lock(mutex);
            lock.Wait(wake, [&]() KEEL_REQUIRES(mutex) {
                return stopping || !lines.empty() || unreported > 0;
            });
            if (lines.empty() && unreported == 0) return;  // stopping, all written
            // Queued lines go before the drop note, and stopping does not skip them: Run returns
            // normally only once both are used up.
            if (!lines.empty()) {
                text = std::move(lines.front());
                lines.pop_front();
                queuedBytes -= text.size();
            } else {
                text = "[warning] " + std::to_string(unreported) +
                       " log lines were dropped: the reader of this output did not keep up\n";
                unreported = 0;
            }
        }
        if (!WriteAll(text)) return;
    }
}

bool LogQueue::WriteAll(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // Waits for room in slices, so that a stop is seen even while nobody reads.
        pollfd out{fd, POLLOUT, 0};
        const int ready = ::poll(&out, 1, 100);
        if (ready < 0 && errno != EINTR) return false;
        // A timeout and an interrupted poll both end here, where the deadline is checked.
        if (ready <= 0) {
            engine::MutexLock lock(mutex);
            if (stopping && std::chrono::steady_clock::now() >= stopBy) return false;
            continue;
        }
        if (out.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
        // At most a pipe's atomic size: a pipe that polls writable takes that much at once.
        const size_t chunk = std::min<size_t>(text.size() - done, PIPE_BUF);
        // A write may be partial, so done advances by what was taken. Where PIPE_BUF is 4096,
        // 10000 bytes go as at least three writes.
        const ssize_t n = ::write(fd, text.data() + done, chunk);
        if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
        if (n > 0) done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace keel::demo
