// The body checker: the thread that reads package bodies back as they land and feeds their
// checks, then finishes each complete transfer (compare, open, store). Private to engine/web;
// the network thread (NetworkThread.h) owns it.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/ThreadSafety.h"
#include "engine/web/detail/WebTransfer.h"

namespace keel::engine::detail {

// Starts the checks of a body over (the file is emptied).
void ResetChecks(WebTransfer& t);
// The failure of a body fed whole to the checks (read error, CRC, hash), or none.
std::optional<std::string> ChecksFailed(WebTransfer& t);
// Ends a package transfer whose whole body has been fed to the checks: compare, open, store.
void FinishPackage(WebTransfer& t);

// Checks package bodies while they arrive. The network thread writes each piece to the body
// file and moves `written` on; this thread reads the new bytes back (from the page cache) and
// feeds the SHA-256 and the CRC, so hashing runs beside receiving instead of between the
// pieces, and the final check waits only for the last piece. Memory is one buffer whatever the
// body size; a checker that lags only delays the end of its transfer. When the network thread
// marks a body complete, the checker feeds the rest and then finishes the transfer here (the
// checks, the commit), off the network thread.
class BodyChecker {
public:
    BodyChecker();
    ~BodyChecker() { Stop(); }
    BodyChecker(const BodyChecker&) = delete;
    BodyChecker& operator=(const BodyChecker&) = delete;

    // More bytes of t's body are in the file.
    void Grow(WebTransfer& t) KEEL_EXCLUDES(mutex);
    // The whole body is in the file: feed the rest, then finish the transfer.
    void Complete(const std::shared_ptr<WebTransfer>& t) KEEL_EXCLUDES(mutex);
    // Returns once the checker holds nothing of t and will not touch it again (until the next
    // Grow): the network thread may then truncate, close or fail it.
    void Forget(WebTransfer& t) KEEL_EXCLUDES(mutex);
    // Finishes the completed transfers still queued, then ends the thread.
    void Stop() KEEL_EXCLUDES(mutex);

private:
    static constexpr size_t kBuffer = 256 * 1024;
    static constexpr uint64_t kTurn = 1 << 20;  // bytes per turn, so that transfers take turns

    bool Queued(const WebTransfer& t) const KEEL_REQUIRES(mutex);
    void Enqueue(std::shared_ptr<WebTransfer> t) KEEL_REQUIRES(mutex);
    // The next transfer to feed, marked as the current one; none when stopping with nothing left.
    std::shared_ptr<WebTransfer> Take() KEEL_EXCLUDES(mutex);
    // After a turn: true when the transfer is complete and fully fed (the caller finishes it).
    bool EndTurn(const std::shared_ptr<WebTransfer>& t) KEEL_EXCLUDES(mutex);
    void Run();
    // Feeds the checks with up to one turn of the bytes written so far.
    static void Feed(WebTransfer& t, std::vector<uint8_t>& buffer);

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
