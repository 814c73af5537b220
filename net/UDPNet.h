// The KCP client of the game logic: the frames of TcpNet carried over a KCP session on UDP in
// stream mode. A receive thread reads the session and parses frames, a heartbeat thread keeps
// it alive, and an Updater on the main thread ticks the session and dispatches. Every call into
// the session holds the client's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/ThreadSafety.h"
#include "engine/Transform.h"
#include "net/ClientUpdater.h"
#include "net/NetClientCore.h"

namespace keel {
namespace kcp {
class UdpSession;
}

class UDPNet;

// The per-frame companion of a UDPNet on its host object (main thread): ticks the session,
// dispatches frames and runs the connected and disconnected callbacks.
class UDPNetUpdater : public ClientUpdater {
public:
    void SetUdp(std::shared_ptr<UDPNet> udp);
    void Bind(std::shared_ptr<UDPNet> udp) { SetUdp(std::move(udp)); }

    void Update() override;
    void OnApplicationFocus(bool focus) override;
    void OnApplicationQuit() override;
    // Destroying the host closes the session and stops the client's threads.
    void OnDestroy() override;

    const std::shared_ptr<UDPNet>& udp() const { return client; }

private:
    std::shared_ptr<UDPNet> client;
};

class UDPNet : public detail::NetClientCore<UDPNet, UDPNetUpdater>,
               public std::enable_shared_from_this<UDPNet> {
public:
    using Updater = UDPNetUpdater;

    // The most one read takes from the session.
    static constexpr size_t ReadCacheSize = 1200;

    // Makes a client, adds a new Updater to the scene object of `trans` and connects the
    // session to `addr` (a host name or an address literal) and the low 16 bits of `port`.
    static std::shared_ptr<UDPNet> NewInstance(const std::string& addr, int port,
                                               engine::Transform* trans,
                                               std::function<void()> connected);
    ~UDPNet();

    void RegisterFunc(int msgId, Handler func_) { Register(msgId, std::move(func_)); }
    // Hands one complete frame to the session, which flushes it at once.
    void SendDataToServer(std::span<const uint8_t> bytes);
    // Does nothing while the session is connected; otherwise closes and connects afresh.
    void Reconnect(std::function<void()> connted);
    void CloseAll();

    // Observers (main thread).
    bool HasSession() const;
    bool IsConnected() const;
    bool threadsRunning() const { return heartBeat.running() || receiveThread.running(); }
    // Reads the receive thread has asked of the session so far.
    uint64_t readCount() const { return reads.load(); }

    static int CutPort(int port) { return static_cast<uint16_t>(port); }

private:
    friend class UDPNetUpdater;
    friend class detail::NetClientCore<UDPNet, UDPNetUpdater>;
    UDPNet();

    void ConnectToServer(std::function<void()> onConnected);
    // One read; `index` is the remainder count, passed in and out. The bytes read, 0 for none,
    // -1 when the stream is lost (a frame longer than the buffer; streamLost is then set).
    int ReadFromServer(size_t& index);
    void ReceiveLoop(const std::stop_token& stop);
    // Waits until the socket is readable, at most the idle poll.
    void WaitReadable(const std::stop_token& stop);
    void CheckHearBeat(const std::stop_token& stop);
    void Tick();
    // Sends the close frame, closes and drops the session, stops both threads.
    bool CloseSession();
    void HostDestroyed();

    mutable engine::Mutex locker;  // every call into the session
    std::unique_ptr<kcp::UdpSession> socket KEEL_GUARDED_BY(locker);
    NetThread receiveThread;
    std::unique_ptr<uint8_t[]> buffer_cache;  // the receive thread's only
    std::string sessionUrl;  // written before the threads start, read by the receive thread
    std::atomic<uint64_t> reads{0};
    // Set by the receive thread when a frame longer than the receive buffer began: the stream
    // cannot go on, and the updater closes the client before it reports the loss.
    std::atomic<bool> streamLost{false};
};

}  // namespace keel
