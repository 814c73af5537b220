// The body checker: the thread that reads package bodies back as they land and feeds their
// checks, then finishes each complete transfer. Private to engine/web (see WebRequest.cpp).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include "engine/ThreadSafety.h"
#include "engine/web/detail/WebTransfer.h"

namespace keel::engine::detail {

// Starts the checks of a body over (the file is emptied).
inline void ResetChecks(WebTransfer& t) {
    t.written.store(0, std::memory_order_relaxed);
    t.checked = 0;
    t.hasher.Finish();
    t.runningCrc = 0;
    t.readError.clear();
}

// Checks package bodies while they arrive. The network thread writes each piece to the body
// file and moves `written` on; this thread reads the new bytes back (from the page cache) and
// feeds the SHA-256 and the CRC, so hashing runs beside receiving instead of between the
// pieces, and the final check waits only for the last piece. Memory is one buffer whatever the
// body size; a checker that lags only delays the end of its transfer. When the network thread
// marks a body complete, the checker feeds the rest and then finishes the transfer here (the
// checks, the flush, the commit), off the network thread.
class BodyChecker {
public:
    using Finish = std::function<void(WebTransfer&)>;

    explicit BodyChecker(Finish finishTransfer) : finish(std::move(finishTransfer)) {
        thread = std::thread([this] { Run(); });
    }
    ~BodyChecker() { Stop(); }
    BodyChecker(const BodyChecker&) = delete;
    BodyChecker& operator=(const BodyChecker&) = delete;

    // More bytes of t's body are in the file.
    void Grow(WebTransfer& t) KEEL_EXCLUDES(mutex) {
        MutexLock lock(mutex);
        if (Queued(t) || current == &t) return;  // a running turn picks the new bytes up
        Enqueue(t.shared_from_this());
    }

    // The whole body is in the file: feed the rest, then finish the transfer.
    void Complete(const std::shared_ptr<WebTransfer>& t) KEEL_EXCLUDES(mutex) {
        MutexLock lock(mutex);
        complete.insert(t.get());
        if (!Queued(*t) && current != t.get()) Enqueue(t);
    }

    // Returns once the checker holds nothing of t and will not touch it again (until the next
    // Grow): the network thread may then truncate, close or fail it.
    void Forget(WebTransfer& t) KEEL_EXCLUDES(mutex) {
        MutexLock lock(mutex);
        std::erase_if(queue, [&](const std::shared_ptr<WebTransfer>& q) { return q.get() == &t; });
        complete.erase(&t);
        lock.Wait(idle, [&]() KEEL_NO_THREAD_SAFETY_ANALYSIS { return current != &t; });
    }

    // Finishes the completed transfers still queued, then ends the thread.
    void Stop() KEEL_EXCLUDES(mutex) {
        {
            MutexLock lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
    }

private:
    static constexpr size_t kBuffer = 256 * 1024;
    static constexpr uint64_t kTurn = 1 << 20;  // bytes per turn, so that transfers take turns

    bool Queued(const WebTransfer& t) const KEEL_REQUIRES(mutex) {
        return std::any_of(queue.begin(), queue.end(),
                           [&](const std::shared_ptr<WebTransfer>& q) { return q.get() == &t; });
    }

    void Enqueue(std::shared_ptr<WebTransfer> t) KEEL_REQUIRES(mutex) {
        queue.push_back(std::move(t));
        wake.notify_one();
    }

    // The next transfer to feed, marked as the current one; none when stopping with nothing left.
    std::shared_ptr<WebTransfer> Take() KEEL_EXCLUDES(mutex) {
        MutexLock lock(mutex);
        lock.Wait(wake,
                  [&]() KEEL_NO_THREAD_SAFETY_ANALYSIS { return stopping || !queue.empty(); });
        if (queue.empty()) return nullptr;
        std::shared_ptr<WebTransfer> t = std::move(queue.front());
        queue.pop_front();
        current = t.get();
        return t;
    }

    // After a turn: true when the transfer is complete and fully fed (the caller finishes it).
    bool EndTurn(const std::shared_ptr<WebTransfer>& t) KEEL_EXCLUDES(mutex) {
        MutexLock lock(mutex);
        const bool more =
            t->readError.empty() && t->checked < t->written.load(std::memory_order_acquire);
        const bool finished = !more && complete.erase(t.get()) > 0;
        current = nullptr;
        idle.notify_all();
        if (more && !Queued(*t)) Enqueue(t);
        return finished;
    }

    void Run() {
        std::vector<uint8_t> buffer(kBuffer);
        while (std::shared_ptr<WebTransfer> t = Take()) {
            Feed(*t, buffer);
            if (EndTurn(t)) finish(*t);
        }
    }

    // Feeds the checks with up to one turn of the bytes written so far.
    static void Feed(WebTransfer& t, std::vector<uint8_t>& buffer) {
        const bool hashed = t.kind == TransferKind::HashedPackage;
        if (!t.readError.empty()) return;  // the checks failed for good
        const uint64_t target = t.written.load(std::memory_order_acquire);
        if (!hashed && t.crc == 0) {
            t.checked = target;  // nothing to check
            return;
        }
        uint64_t budget = kTurn;
        while (t.checked < target && budget > 0) {
            const size_t want =
                static_cast<size_t>(std::min<uint64_t>(buffer.size(), target - t.checked));
            ssize_t n = ::pread(t.fd, buffer.data(), want, static_cast<off_t>(t.checked));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                t.readError = n < 0 ? std::strerror(errno) : "the file is shorter than written";
                return;
            }
            std::span<const uint8_t> piece(buffer.data(), static_cast<size_t>(n));
            if (hashed) t.hasher.Update(piece);
            if (t.crc != 0) t.runningCrc = Crc32(piece, t.runningCrc);
            t.checked += static_cast<uint64_t>(n);
            budget -= std::min<uint64_t>(budget, static_cast<uint64_t>(n));
        }
    }

    Finish finish;
    Mutex mutex;
    std::condition_variable wake;  // work arrived, or stop
    std::condition_variable idle;  // a turn ended
    std::deque<std::shared_ptr<WebTransfer>> queue KEEL_GUARDED_BY(mutex);
    std::set<const WebTransfer*> complete KEEL_GUARDED_BY(mutex);  // whole body in the file
    WebTransfer* current KEEL_GUARDED_BY(mutex) = nullptr;  // the transfer of the running turn
    bool stopping KEEL_GUARDED_BY(mutex) = false;
    std::thread thread;
};

}  // namespace keel::engine::detail
