// The TCP client of the game logic: connects to the game server, receives and parses frames on
// the I/O thread, hands them to the main thread, dispatches them by message id, keeps the
// connection alive with heartbeats and can close and reconnect. Callers build every outgoing
// frame themselves (length and id with IntoBytesBigEnd, then the payload).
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

class TcpNet : public NetClientStatics, public std::enable_shared_from_this<TcpNet> {
public:
    using Handler = std::function<void(NetPayload)>;

    // True while the application is without focus; one flag for every TCP client.
    static inline std::atomic<bool> onBackEnd{false};
    // Period of the heartbeat thread's tick in milliseconds (1000; tests shorten it).
    static inline std::atomic<int> heartBeatTickMs{1000};

    // One parsed frame on its way from the I/O thread to the main thread; pooled.
    using ReceiveData = ReceiveRecord<TcpNet>;

    // Values the I/O and heartbeat threads share with an updater; they outlive the component.
    struct UpdaterLink : UpdaterFlags {
        std::mutex connectedMutex;
        std::function<void()> connected;  // guarded by connectedMutex
    };

    // The per-frame companion on the client's host object: the only place where frames are
    // dispatched and where the connected and disconnected callbacks run (the main thread).
    class Updater : public ClientUpdater<UpdaterLink> {
    public:
        void SetTcp(std::shared_ptr<TcpNet> client);
        void SetOnConnected(std::function<void()> a);

        void Update() override;
        void OnApplicationFocus(bool focus) override;
        void OnApplicationQuit() override;

        const std::shared_ptr<TcpNet>& tcp() const { return client; }

    private:
        friend class TcpNet;
        std::shared_ptr<TcpNet> client;
    };

    // Makes a client, adds a new Updater to the scene object of `trans` and starts connecting
    // to the numeric address `addr`; returns at once. An address that is not an IP literal or a
    // port outside 0..65535 throws; an empty address asks the application to quit.
    static std::shared_ptr<TcpNet> NewInstance(const std::string& addr, int port,
                                               engine::Transform* trans,
                                               std::function<void()> connected);
    ~TcpNet();
    TcpNet(const TcpNet&) = delete;
    TcpNet& operator=(const TcpNet&) = delete;

    void RegistFunc(int msgId, Handler func_);
    // Sends one complete frame as given, asynchronously; frames go out whole and in call order.
    void SendDataToServer(std::span<const uint8_t> bytes);
    void SetReceiveInvoke(std::function<void()> call);
    void OnDisconnected(std::function<void()> call);
    void Reconnect(std::function<void()> connted);
    void CloseAll();
    void ChangeAddrPort(const std::string& addr, int port);
    const std::string& GetNetAddr() const { return Addr; }
    int GetNetPort() const { return Port; }
    std::string GetNetUrl() const;

    // Observers (main thread).
    bool IsConnected() const;
    Updater* lastComponent() const { return lastUpdater.get(); }
    int64_t lastSendSec() const { return lastSend.load(); }
    size_t pendingFrames() const { return receiveQueue.Count(); }

private:
    struct Connection;
    TcpNet();

    void ConnectToServer(std::function<void()> onConnected);
    void OnConnect(const std::shared_ptr<Connection>& conn, bool ok,
                   std::function<void()> onConnected);
    void ReceiveMsgFromServer(const std::shared_ptr<Connection>& conn, size_t index);
    void ReadBuffer(uint8_t* newBuffer, size_t totalCount, size_t& len);
    void StartToReadMsg();
    void CheckHearBeat(std::stop_token stop);
    void closeSocket();
    void BindUpdater(Updater* updater);
    std::shared_ptr<UpdaterLink> CurrentLink() const;
    void RestartHeartBeat(const std::shared_ptr<Connection>& conn);

    std::string Addr;
    int Port = 0;
    std::unordered_map<int, Handler> invokeFuncPool;
    ConcurrentQueue<ReceiveData*> receiveQueue;
    engine::Handle<engine::Transform> obj;
    std::function<void()> disEvent;
    NetCipher cipher;
    std::function<void()> dataReceiveInvoke;
    std::unique_ptr<uint8_t[]> buffer;  // the I/O thread's only
    std::atomic<int64_t> lastSend{0};

    engine::Handle<Updater> lastUpdater;  // main thread
    mutable std::mutex stateMutex;        // guards socket and link
    std::shared_ptr<Connection> socket;
    std::shared_ptr<UpdaterLink> link;
    std::mutex heartMutex;  // guards heartBeat (main thread and I/O thread restart it)
    NetThread heartBeat;
};

}  // namespace keel
