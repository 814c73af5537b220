#include "engine/web/detail/WebTransfer.h"

#include <unistd.h>

#include <cstdio>

#include "engine/FrameWake.h"
#include "engine/MainThread.h"
#include "engine/web/Location.h"

namespace keel::engine::detail {

void MarkDone(WebTransfer& t) {
    {
        MutexLock lock(t.waitMutex);
        t.done.store(true, std::memory_order_release);
    }
    t.waitCv.notify_all();
    // Ended by another thread: the frame task that waits for it looks at once. One answered on
    // the main thread (inside Send) is seen by the frame in progress; waking the loop for it
    // would unpace a game that reads a local file every frame.
    if (!OnMainThread()) WakeFrameLoop();
}

void Publish(WebTransfer& t) {
    if (t.entry) {
        t.entry.reset();  // closes the body file and lets go of the partial file
    } else if (t.fd >= 0) {
        ::close(t.fd);
    }
    t.fd = -1;
    if (t.easy) curl_easy_cleanup(t.easy);
    t.easy = nullptr;
    if (t.headerList) curl_slist_free_all(t.headerList);
    t.headerList = nullptr;
    MarkDone(t);
}

void Fail(WebTransfer& t, WebRequest::Result result, std::string error) {
    t.result = result;
    t.error = std::move(error);
    t.package.reset();
    Publish(t);
}

std::string CrcMessage(const WebTransfer& t, uint32_t got) {
    char text[128];
    std::snprintf(text, sizeof text, "CRC mismatch: expected %u, content has %u", t.crc, got);
    return "package " + location::LastSegment(t.url) + ": " + text;
}

}  // namespace keel::engine::detail
