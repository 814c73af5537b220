// What the TCP and the KCP client share: the server address, the handler map and the dispatch of
// received frames on the main thread, the bounded receive side, the per-frame notification, the
// disconnected callback, the binding of an updater on the host object and the heartbeat schedule.
// `Self` is the client (TcpNet or UDPNet) and `Updater` its per-frame companion; `Self` supplies
// CutPort(int) (how a port given by the caller is stored).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/Errors.h"
#include "engine/Handle.h"
#include "engine/Log.h"
#include "engine/RepeatedLog.h"
#include "engine/SceneObject.h"
#include "engine/ThreadSafety.h"
#include "engine/Transform.h"
#include "engine/UserCallback.h"
#include "net/ClientUpdater.h"
#include "net/NetFrame.h"
#include "net/NetInbox.h"
#include "net/NetThread.h"
#include "net/ReceiveRecord.h"
#include "util/UtilsExtend.h"

namespace keel::detail {

template <class Self, class Updater>
class NetClientCore : public NetClientStatics {
public:
    using Handler = std::function<void(NetPayload)>;
    // One parsed frame on its way to the main thread; each client class pools its own.
    using ReceiveData = ReceiveRecord<Self>;

    // Heartbeats sent without a reply after which a connection counts as dead.
    static constexpr int kHeartBeatLimit = 4;
    // Seconds between two heartbeats.
    static constexpr int64_t kHeartBeatPeriodSec = 25;
    // Period of the heartbeat thread's tick in milliseconds (1000; tests shorten it).
    static inline std::atomic<int> heartBeatTickMs{1000};
    // Frames, and bytes of them, the receive queue holds at most before the client stops reading
    // from the server until dispatch has drained it (tests lower them).
    static inline std::atomic<size_t> queueFrameLimit{4096};
    static inline std::atomic<size_t> queueByteLimit{8 * 1024 * 1024};

    NetClientCore(const NetClientCore&) = delete;
    NetClientCore& operator=(const NetClientCore&) = delete;

    void SetReceiveInvoke(std::function<void()> call) { dataReceiveInvoke = std::move(call); }
    // Stores the disconnected callback and arms it on the bound updater.
    void OnDisconnected(std::function<void()> call) {
        disEvent = call;
        if (Updater* updater = lastUpdater.get()) updater->ListenDisConnected(std::move(call));
    }
    // Replaces the address and port the next Reconnect uses; nothing else happens.
    void ChangeAddrPort(const std::string& addr, int port) {
        Addr = addr;
        Port = Self::CutPort(port);
    }
    const std::string& GetNetAddr() const { return Addr; }
    int GetNetPort() const { return Port; }
    std::string GetNetUrl() const { return Addr + ":" + std::to_string(Port); }

    // Observers (main thread).
    Updater* lastComponent() const { return lastUpdater.get(); }
    int64_t lastSendSec() const { return lastSend.load(); }
    size_t pendingFrames() const { return receiveQueue->Count(); }

protected:
    NetClientCore()
        : receiveQueue(std::make_shared<NetInbox<ReceiveData>>(NetCipher::FromSettings(),
                                                               queueFrameLimit, queueByteLimit)) {}
    ~NetClientCore() = default;

    // A new client on the host `trans`, its updater bound; the caller connects it.
    template <class Make>
    static std::shared_ptr<Self> Create(Make make, const std::string& addr, int port,
                                        engine::Transform* trans) {
        if (!trans || !trans->sceneObject()) throw engine::ArgumentError("trans");
        std::shared_ptr<Self> client = make();
        client->Addr = addr;
        client->Port = Self::CutPort(port);
        client->obj = trans;
        client->BindUpdater(trans->sceneObject()->template AddComponent<Updater>());
        return client;
    }

    void Register(int msgId, Handler func_) { invokeFuncPool[msgId] = std::move(func_); }

    // A new updater on the host object (which must still exist).
    Updater* AddUpdaterToHost(const char* transport) {
        engine::Transform* host = obj.get();
        if (!host || !host->sceneObject()) {
            throw engine::InvalidOperationError(std::string("the host object of this ") +
                                                transport + " client was destroyed");
        }
        return host->sceneObject()->template AddComponent<Updater>();
    }

    // Binds `updater` to this client; it starts afresh, without the failures of an earlier
    // connection.
    void BindUpdater(Updater* updater) {
        updater->Bind(self().shared_from_this());  // SetTcp / SetUdp
        lastUpdater = updater;
        engine::MutexLock lock(linkMutex);
        link = updater->shared();
    }
    // Forgets the bound updater, retiring it.
    void RetireUpdater() {
        if (Updater* updater = lastUpdater.get()) updater->Retire();
        ForgetUpdater();
    }
    // Forgets the bound updater (which is being destroyed).
    void ForgetUpdater() {
        lastUpdater.reset();
        engine::MutexLock lock(linkMutex);
        link.reset();
    }
    std::shared_ptr<UpdaterLink> CurrentLink() const {
        engine::MutexLock lock(linkMutex);
        return link;
    }

    // Dispatches what was queued when it began, in arrival order (main thread). Frames that
    // arrive meanwhile wait for the next frame, so a server that never pauses cannot hold a frame
    // up. A handler or notification that throws is logged and ends this round; the frames after
    // it wait for the next.
    void StartToReadMsg() {
        typename NetInbox<ReceiveData>::Frames batch = std::move(spareBatch);
        batch.clear();
        receiveQueue->TakeAll(batch);
        for (size_t i = 0; i < batch.size(); ++i) {
            typename ReceiveData::Ptr record = std::move(batch[i]);
            // A handler that threw, or that closed the client, ends this round; the rest waits
            // in the queue (for the next frame, or for a reconnect).
            if (!DispatchOne(*record) || !lastUpdater) {
                receiveQueue->PutBack(batch, i + 1);
                break;
            }
        }
        batch.clear();
        spareBatch = std::move(batch);
        receiveQueue->ResumeIfRoom();
    }

    // One heartbeat tick's check: true, and the send time moved to now, when a heartbeat is due.
    bool HeartBeatDue() {
        int64_t now = UtilsExtend::CurTimeOfSeconds();
        if (now - lastSend.load() < kHeartBeatPeriodSec) return false;
        lastSend = now;
        return true;
    }
    static bool SleepTick(const std::stop_token& stop) {
        return NetThread::Sleep(stop, std::chrono::milliseconds(heartBeatTickMs.load()));
    }

    // The error logged when a connect cannot even begin.
    void LogConnectFailure(const std::string& what) const {
        engine::LogError(what + "\n连接超时，服务器没有响应！线程终结\n" + GetNetUrl());
    }

    std::string Addr;
    int Port = 0;
    std::unordered_map<int, Handler> invokeFuncPool;
    const std::shared_ptr<NetInbox<ReceiveData>> receiveQueue;
    engine::Handle<engine::Transform> obj;
    engine::Handle<Updater> lastUpdater;  // main thread
    std::function<void()> disEvent;
    std::function<void()> dataReceiveInvoke;
    std::atomic<int64_t> lastSend{0};
    NetThread heartBeat;

private:
    Self& self() { return static_cast<Self&>(*this); }

    // False when game code threw.
    bool DispatchOne(ReceiveData& record) {
        if (dataReceiveInvoke &&
            !engine::CallUser("network receive notification", dataReceiveInvoke)) {
            return false;
        }
        if (record.MsgId == heartBeatId) {
            if (auto bound = CurrentLink()) bound->HeartBeatNoReply = 0;
            return true;
        }
        auto found = invokeFuncPool.find(record.MsgId);
        if (found == invokeFuncPool.end() || !found->second) {
            unregistered.Write(
                [&] { return "消息id ->" + std::to_string(record.MsgId) + " 没有注册"; });
            return true;
        }
        Handler handler = found->second;  // the handler may register another for its id
        return engine::CallUser("network message handler",
                                [&] { handler(std::move(record.data)); });
    }

    // A server can send frames of unknown ids at any rate: their warnings are one repeated kind.
    engine::RepeatedLog unregistered{engine::LogLevel::Warning};
    mutable engine::Mutex linkMutex;
    std::shared_ptr<UpdaterLink> link KEEL_GUARDED_BY(linkMutex);
    // The last dispatch's empty batch: its room goes back to the receive side.
    typename NetInbox<ReceiveData>::Frames spareBatch;
};

}  // namespace keel::detail
