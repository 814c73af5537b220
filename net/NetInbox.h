// The receive side of a network client, shared between the thread that reads the socket and the
// main thread: the 3 MiB receive buffer and the parser's cipher (reading thread only), and the
// queue of parsed frames, bounded so that a server that never pauses cannot grow it without end.
// While the queue is over its bound the reader stops reading; the main thread resumes it once
// dispatch has drained the queue. Payloads that do not decipher are logged as one kind of
// repeated line. It holds no game object, so a reading thread that holds it last releases nothing
// of the game's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Assert.h"
#include "engine/RepeatedLog.h"
#include "engine/ThreadSafety.h"
#include "net/NetFrame.h"

namespace keel {

template <class Record>
class NetInbox {
public:
    using RecordPtr = typename Record::Ptr;
    using Frames = std::vector<RecordPtr>;

    // `frameLimit` and `byteLimit` (payloads and headers) bound the queue; they outlive it.
    NetInbox(NetCipher cipher, const std::atomic<size_t>& frameLimit,
             const std::atomic<size_t>& byteLimit)
        : cipherState(WithFailureLog(std::move(cipher), decipherFailures)),
          receiveBuffer(new uint8_t[NetFrame::BufferSize]),
          frameLimit(frameLimit),
          byteLimit(byteLimit) {}

    // The receive buffer (reading thread only).
    uint8_t* buffer() { return receiveBuffer.get(); }

    // Parses the first `totalCount` bytes of the buffer, queues the frames in stream order and
    // returns the count of bytes left over, moved to the buffer's start (reading thread).
    size_t Parse(size_t totalCount) {
        parsed.clear();
        size_t frameBytes = 0;
        size_t left = NetFrame::Parse(receiveBuffer.get(), totalCount, cipherState,
                                      [&](int msgId, NetPayload payload) {
                                          RecordPtr record = Record::GetOne();
                                          frameBytes += Cost(payload);
                                          record->data = std::move(payload);
                                          record->MsgId = msgId;
                                          parsed.push_back(std::move(record));
                                      });
        if (!parsed.empty()) {
            engine::MutexLock lock(mutex);
            if (frames.empty()) {
                frames.swap(parsed);  // the usual case: dispatch took everything
            } else {
                for (RecordPtr& record : parsed)
                    frames.push_back(std::move(record));
            }
            bytes += frameBytes;
            queued = frames.size();
        }
        parsed.clear();
        return left;
    }

    // Every frame queued now, oldest first; the queue is left empty (main thread).
    Frames TakeAll() {
        Frames taken;
        TakeAll(taken);
        return taken;
    }
    // The same into `taken`, which must be empty; its room is kept for the frames to come.
    void TakeAll(Frames& taken) {
        KEEL_ASSERT(taken.empty(), "the frames taken before were not all dispatched or put back");
        if (queued.load(std::memory_order_acquire) == 0) return;  // idle frames take no lock
        engine::MutexLock lock(mutex);
        taken.swap(frames);
        bytes = 0;
        queued = 0;
    }
    // Puts the frames of `taken` from `first` on, taken but not dispatched, back in front of
    // the queue, in their order.
    void PutBack(Frames& taken, size_t first) {
        engine::MutexLock lock(mutex);
        for (size_t i = first; i < taken.size(); ++i)
            bytes += Cost(taken[i]->data);
        frames.insert(frames.begin(),
                      std::make_move_iterator(taken.begin() + static_cast<long>(first)),
                      std::make_move_iterator(taken.end()));
        queued = frames.size();
    }
    // Drops every queued frame (its record goes back to the pool).
    void Clear() { TakeAll(); }
    size_t Count() const {
        engine::MutexLock lock(mutex);
        return frames.size();
    }

    // Reading thread: true when the queue is over its bound. `resume` is then kept and run by
    // ResumeIfRoom once dispatch has made room; the caller stops reading until then.
    bool PauseIfFull(std::function<void()> resume) {
        engine::MutexLock lock(mutex);
        if (!FullLocked()) return false;
        resumeReading = std::move(resume);
        paused = true;
        return true;
    }
    // Reading thread that cannot be resumed by a call: whether the queue is over its bound.
    bool Full() const {
        engine::MutexLock lock(mutex);
        return FullLocked();
    }
    // Main thread, after dispatch: resumes a paused reader when the queue has room again.
    void ResumeIfRoom() {
        if (!paused.load(std::memory_order_acquire)) return;
        std::function<void()> resume;
        {
            engine::MutexLock lock(mutex);
            if (!resumeReading || FullLocked()) return;
            resume = std::move(resumeReading);
            resumeReading = nullptr;
            paused = false;
        }
        resume();
    }
    // Forgets a paused reader (its connection closed).
    void ForgetReader() {
        engine::MutexLock lock(mutex);
        resumeReading = nullptr;
        paused = false;
    }

private:
    // What a frame counts against the byte bound: its payload and its header.
    static size_t Cost(const NetPayload& payload) {
        return (payload ? payload->size() : 0) + NetFrame::TCPDataLen + NetFrame::TCPMsgIdLen;
    }
    bool FullLocked() const KEEL_REQUIRES(mutex) {
        return frames.size() >= frameLimit.load() || bytes >= byteLimit.load();
    }

    static NetCipher WithFailureLog(NetCipher cipher, engine::RepeatedLog& log) {
        cipher.failureLog = &log;
        return cipher;
    }

    engine::RepeatedLog decipherFailures{engine::LogLevel::Error};  // before cipherState
    const NetCipher cipherState;
    const std::unique_ptr<uint8_t[]> receiveBuffer;
    std::vector<RecordPtr> parsed;  // the reading thread's scratch
    const std::atomic<size_t>& frameLimit;
    const std::atomic<size_t>& byteLimit;

    mutable engine::Mutex mutex;
    Frames frames KEEL_GUARDED_BY(mutex);
    size_t bytes KEEL_GUARDED_BY(mutex) = 0;
    std::function<void()> resumeReading KEEL_GUARDED_BY(mutex);
    // Written under the mutex, read without it by the main thread's per-frame checks.
    std::atomic<size_t> queued{0};
    std::atomic<bool> paused{false};
};

}  // namespace keel
