// The KCP client of the game logic: the frames of TcpNet carried over a KCP session on UDP in
// stream mode. A receive thread reads the session and parses frames, a heartbeat thread keeps
// it alive, and an Updater on the main thread ticks the session and dispatches. Every call into
// the session holds the client's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>

#include "engine/Handle.h"
#include "engine/Transform.h"
#include "net/ClientUpdater.h"
#include "net/ConcurrentQueue.h"
#include "net/NetFrame.h"
#include "net/NetThread.h"
#include "net/ReceiveRecord.h"

namespace keel {
namespace kcp {
class UdpSession;
}

class UDPNet : public NetClientStatics, public std::enable_shared_from_this<UDPNet> {
public:
    using Handler = std::function<void(NetPayload)>;

    // The most one read takes from the session.
    static constexpr size_t ReadCacheSize = 1200;
    // Period of the heartbeat thread's tick in milliseconds (1000; tests shorten it).
    static inline std::atomic<int> heartBeatTickMs{1000};

    // One parsed frame on its way from the receive thread to the main thread; pooled apart from
    // the TCP client's records.
    using ReceiveData = ReceiveRecord<UDPNet>;

    // Values the receive and heartbeat threads share with an updater; they outlive the component.
    using UpdaterLink = UpdaterFlags;

    // The per-frame companion on the client's host object (main thread): ticks the session,
    // dispatches frames and runs the connected and disconnected callbacks.
    class Updater : public ClientUpdater<UpdaterLink> {
    public:
        void SetUdp(std::shared_ptr<UDPNet> client);
        void SetOnConnected(std::function<void()> a) { connected = std::move(a); }

        void Update() override;
        void OnApplicationFocus(bool focus) override;
        void OnApplicationQuit() override;

        const std::shared_ptr<UDPNet>& udp() const { return client; }

    private:
        friend class UDPNet;
        std::shared_ptr<UDPNet> client;
        std::function<void()> connected;
    };

    // Makes a client, adds a new Updater to the scene object of `trans` and connects the
    // session to `addr` (a host name or an address literal) and the low 16 bits of `port`.
    static std::shared_ptr<UDPNet> NewInstance(const std::string& addr, int port,
                                               engine::Transform* trans,
                                               std::function<void()> connected);
    ~UDPNet();
    UDPNet(const UDPNet&) = delete;
    UDPNet& operator=(const UDPNet&) = delete;

    void RegisterFunc(int msgId, Handler func_);
    // Hands one complete frame to the session, which flushes it at once.
    void SendDataToServer(std::span<const uint8_t> bytes);
    void SetReceiveInvoke(std::function<void()> call);
    void OnDisconnected(std::function<void()> call);
    // Does nothing while the session is connected; otherwise closes and connects afresh.
    void Reconnect(std::function<void()> connted);
    void CloseAll();
    void ChangeAddrPort(const std::string& addr, int port);
    const std::string& GetNetAddr() const { return Addr; }
    int GetNetPort() const { return Port; }
    std::string GetNetUrl() const;

    // Observers (main thread).
    bool HasSession() const;
    bool IsConnected() const;
    Updater* lastComponent() const { return lastUpdater.get(); }
    int64_t lastSendSec() const { return lastSend.load(); }
    size_t pendingFrames() const { return receiveQueue.Count(); }
    bool threadsRunning() const { return heartBeat.running() || receiveThread.running(); }

private:
    UDPNet();

    void ConnectToServer(std::function<void()> onConnected);
    // One read; `index` is the remainder count, passed in and out. The bytes read, 0 for none,
    // -1 when the stream is lost (a frame longer than the buffer).
    int ReadFromServer(size_t& index);
    size_t ReadBuffer(uint8_t* newBuffer, size_t totalCount, size_t len);
    void ReceiveLoop(std::stop_token stop);
    void CheckHearBeat(std::stop_token stop);
    void StartToReadMsg();
    void Tick();
    void BindUpdater(Updater* updater);
    std::shared_ptr<UpdaterLink> CurrentLink() const;

    mutable std::mutex locker;  // guards socket: every call into the session
    std::unique_ptr<kcp::UdpSession> socket;
    std::string Addr;
    uint16_t Port = 0;
    std::unordered_map<int, Handler> invokeFuncPool;
    ConcurrentQueue<ReceiveData*> receiveQueue;
    engine::Handle<engine::Transform> obj;
    NetThread heartBeat;
    NetThread receiveThread;
    engine::Handle<Updater> lastUpdater;  // main thread
    mutable std::mutex linkMutex;         // guards link
    std::shared_ptr<UpdaterLink> link;
    std::function<void()> disEvent;
    NetCipher cipher;
    std::function<void()> dataReceiveInvoke;
    std::unique_ptr<uint8_t[]> buffer;        // the receive thread's only
    std::unique_ptr<uint8_t[]> buffer_cache;  // the receive thread's only
    std::atomic<int64_t> lastSend{0};
};

}  // namespace keel
