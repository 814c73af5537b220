// The TCP client of the game logic: connects to the game server, receives and parses frames on
// the network I/O thread, hands them to the main thread, dispatches them by message id, keeps the
// connection alive with heartbeats and can close and reconnect. Callers build every outgoing
// frame themselves (length and id with IntoBytesBigEnd, then the payload).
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

class TcpNet;

// The per-frame companion of a TcpNet on its host object: the only place where frames are
// dispatched and where the connected and disconnected callbacks run (the main thread).
class TcpNetUpdater : public ClientUpdater {
public:
    void SetTcp(std::shared_ptr<TcpNet> tcp);
    void Bind(std::shared_ptr<TcpNet> tcp) { SetTcp(std::move(tcp)); }

    void Update() override;
    void OnApplicationFocus(bool focus) override;
    void OnApplicationQuit() override;
    // Destroying the host closes the connection: nothing else would.
    void OnDestroy() override;

    const std::shared_ptr<TcpNet>& tcp() const { return client; }

private:
    std::shared_ptr<TcpNet> client;
};

class TcpNet : public detail::NetClientCore<TcpNet, TcpNetUpdater>,
               public std::enable_shared_from_this<TcpNet> {
public:
    using Updater = TcpNetUpdater;

    // True while the application is without focus; one flag for every TCP client.
    static inline std::atomic<bool> onBackEnd{false};

    // Makes a client, adds a new Updater to the scene object of `trans` and starts connecting
    // to the numeric address `addr`; returns at once. An address that is not an IP literal or a
    // port outside 0..65535 throws; an empty address asks the application to quit.
    static std::shared_ptr<TcpNet> NewInstance(const std::string& addr, int port,
                                               engine::Transform* trans,
                                               std::function<void()> connected);
    ~TcpNet();

    void RegistFunc(int msgId, Handler func_) { Register(msgId, std::move(func_)); }
    // Sends one complete frame as given, asynchronously; frames go out whole and in call order.
    void SendDataToServer(std::span<const uint8_t> bytes);
    // Closes and connects again; a disconnected callback that calls it keeps the new connection.
    void Reconnect(std::function<void()> connted);
    void CloseAll();

    // Observers (main thread).
    bool IsConnected() const;

    static int CutPort(int port) { return port; }

private:
    friend class TcpNetUpdater;
    friend class detail::NetClientCore<TcpNet, TcpNetUpdater>;
    struct Connection;
    TcpNet() = default;

    void ConnectToServer(std::function<void()> onConnected);
    void CheckHearBeat(const std::stop_token& stop, const std::shared_ptr<Connection>& conn);
    void closeSocket();
    // The host object is going away with the updater: close, and forget the updater.
    void HostDestroyed();

    mutable engine::Mutex stateMutex;
    std::shared_ptr<Connection> socket KEEL_GUARDED_BY(stateMutex);
};

}  // namespace keel
