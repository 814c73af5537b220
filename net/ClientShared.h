// Steps both network clients take the same way: queueing parsed frames, dispatching them on the
// main thread, the heartbeat schedule and the connect failure report. For the clients' own
// source files only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/Log.h"
#include "net/ConcurrentQueue.h"
#include "net/NetFrame.h"
#include "util/UtilsExtend.h"

namespace keel::netclient {

// Heartbeats sent without a reply after which a connection counts as dead.
inline constexpr int kHeartBeatLimit = 4;
// Seconds between two heartbeats.
inline constexpr int64_t kHeartBeatPeriodSec = 25;

using Handlers = std::unordered_map<int, std::function<void(NetPayload)>>;

// Hands one parsed frame to the main thread in a record from the pool (receive side).
template <class Record>
void QueueFrame(ConcurrentQueue<Record*>& queue, int msgId, NetPayload payload) {
    Record* record = Record::GetOne();
    record->data = std::move(payload);
    record->MsgId = msgId;
    queue.Enqueue(record);
}

// Gives every queued record back to the pool undispatched.
template <class Record>
void ReturnAll(ConcurrentQueue<Record*>& queue) {
    while (auto record = queue.TryDequeue())
        (*record)->Return();
}

// Dispatches every queued frame in arrival order (main thread): `everyFrame` runs for each one,
// a heartbeat reply runs `heartBeatReply`, any other frame its handler or, without one, logs a
// warning. A handler that throws ends this round; the rest waits for the next.
template <class Record, class OnHeartBeat>
void DispatchFrames(ConcurrentQueue<Record*>& queue, const Handlers& handlers,
                    const std::function<void()>& everyFrame, OnHeartBeat heartBeatReply) {
    while (auto next = queue.TryDequeue()) {
        Record* record = *next;
        // Back to the pool however the handler ends.
        struct Giver {
            Record* record;
            ~Giver() { record->Return(); }
        } giver{record};
        if (everyFrame) everyFrame();
        if (record->MsgId == NetFrame::heartBeatId) {
            heartBeatReply();
            continue;
        }
        auto found = handlers.find(record->MsgId);
        if (found != handlers.end() && found->second) {
            auto handler = found->second;  // the handler may register another for its id
            handler(std::move(record->data));
        } else {
            engine::LogWarning("消息id ->" + std::to_string(record->MsgId) + " 没有注册");
        }
    }
}

// One heartbeat tick's check: true, and `lastSend` moved to now, when a heartbeat is due.
inline bool HeartBeatDue(std::atomic<int64_t>& lastSend) {
    int64_t now = UtilsExtend::CurTimeOfSeconds();
    if (now - lastSend.load() < kHeartBeatPeriodSec) return false;
    lastSend = now;
    return true;
}

// The error logged when a connect cannot even begin; `url` is "address:port".
inline void LogConnectFailure(const std::string& what, const std::string& url) {
    engine::LogError(what + "\n连接超时，服务器没有响应！线程终结\n" + url);
}

}  // namespace keel::netclient
