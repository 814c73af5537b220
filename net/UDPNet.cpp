#include "net/UDPNet.h"

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "engine/Application.h"
#include "engine/Assert.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/UserCallback.h"
#include "kcp/UdpSession.h"

namespace keel {
namespace {

// The longest the receive thread waits for the socket before it asks the session again.
constexpr int kIdlePollMs = 5;

}  // namespace

// ---- Updater ----

void UDPNetUpdater::SetUdp(std::shared_ptr<UDPNet> udp) {
    client = std::move(udp);
    PrepareBinding();
}

void UDPNetUpdater::Update() {
    if (released || !client) return;
    std::shared_ptr<UDPNet> udp = client;  // a callback may close or drop it
    if (!udp->HasSession()) return;
    if (udp->streamLost) {
        // Closed before the callback runs, as the TCP client's connection is: a Reconnect it
        // makes finds no session and stands.
        udp->CloseAll();
        OnConnectedFailed();
        return;
    }
    udp->Tick();
    bool open = udp->IsConnected();
    if (link->connectError || (initFlag && !open)) {
        OnConnectedFailed();
        return;
    }
    if (!open) return;
    if (link->HeartBeatNoReply < UDPNet::kHeartBeatLimit) {
        initFlag = true;
        if (!RunConnected()) return;
        udp->StartToReadMsg();
    } else {
        // Closed before the callback runs, so a Reconnect it makes finds no session and stands.
        udp->CloseAll();
        OnConnectedFailed();
    }
}

void UDPNetUpdater::OnApplicationFocus(bool focus) {
    if (released || !focus || !client) return;
    std::shared_ptr<UDPNet> udp = client;
    if (!udp->HasSession() || !udp->IsConnected()) {
        udp->CloseAll();
        OnConnectedFailed();
        return;
    }
    udp->SendDataToServer(UDPNet::heartBeatBytes);
    ++link->HeartBeatNoReply;
}

void UDPNetUpdater::OnApplicationQuit() {
    if (released || !client) return;
    std::shared_ptr<UDPNet> udp = client;
    udp->CloseAll();
}

void UDPNetUpdater::OnDestroy() {
    if (released || !client) return;
    std::shared_ptr<UDPNet> udp = std::move(client);
    udp->HostDestroyed();
}

// ---- UDPNet ----

UDPNet::UDPNet() : buffer_cache(new uint8_t[ReadCacheSize]) {}

UDPNet::~UDPNet() {
    receiveThread.Stop();
    heartBeat.Stop();
    engine::MutexLock lock(locker);
    socket.reset();
}

std::shared_ptr<UDPNet> UDPNet::NewInstance(const std::string& addr, int port,
                                            engine::Transform* trans,
                                            std::function<void()> connected) {
    auto client = Create([] { return std::shared_ptr<UDPNet>(new UDPNet()); }, addr, port, trans);
    client->ConnectToServer(std::move(connected));
    return client;
}

bool UDPNet::HasSession() const {
    engine::MutexLock lock(locker);
    return socket != nullptr;
}

bool UDPNet::IsConnected() const {
    engine::MutexLock lock(locker);
    return socket && socket->IsConnected();
}

void UDPNet::Tick() {
    engine::MutexLock lock(locker);
    if (socket) socket->Update();
}

void UDPNet::ConnectToServer(std::function<void()> onConnected) {
    KEEL_ASSERT_MAIN_THREAD();
    if (Addr.empty()) {
        engine::Application::Quit();
        return;
    }
    try {
        auto session = std::make_unique<kcp::UdpSession>();
        session->SetWriteDelay(false);
        session->SetAckNoDelay(true);
        {
            engine::MutexLock lock(locker);
            socket = std::move(session);
            socket->Connect(Addr, static_cast<uint16_t>(Port));
        }
        sessionUrl = GetNetUrl();
        streamLost = false;
        heartBeat.Start([this](std::stop_token stop) { CheckHearBeat(stop); });
        receiveThread.Start([this](std::stop_token stop) { ReceiveLoop(stop); });
        if (Updater* updater = lastUpdater.get()) updater->SetOnConnected(std::move(onConnected));
        engine::LogInfo("服务器连接成功");
    } catch (const std::exception& e) {
        LogConnectFailure(e.what());
        if (disEvent) engine::CallUser("network disconnected callback", disEvent);
        CloseAll();
    }
}

void UDPNet::ReceiveLoop(const std::stop_token& stop) {
    size_t index = 0;
    while (!stop.stop_requested()) {
        // A queue over its bound is left to drain first: the session's window then closes and
        // the server waits, instead of the queue growing without end.
        if (receiveQueue->Full()) {
            if (!NetThread::Sleep(stop, std::chrono::milliseconds(kIdlePollMs))) break;
            continue;
        }
        int got = ReadFromServer(index);
        if (got < 0) break;  // the stream is lost; see ReadFromServer
        if (got == 0) WaitReadable(stop);
    }
}

void UDPNet::WaitReadable(const std::stop_token& stop) {
    int fd = -1;
    {
        engine::MutexLock lock(locker);
        if (socket) fd = socket->socketFd();
    }
    // The session lives until this thread has stopped (CloseSession stops it first), so the
    // socket stays open while it is waited on.
    if (fd < 0) {
        NetThread::Sleep(stop, std::chrono::milliseconds(kIdlePollMs));
        return;
    }
    pollfd readable{fd, POLLIN, 0};
    (void)::poll(&readable, 1, kIdlePollMs);
}

int UDPNet::ReadFromServer(size_t& index) {
    int n = 0;
    {
        engine::MutexLock lock(locker);
        if (!socket) return 0;
        ++reads;
        n = socket->Recv(buffer_cache.get(), 0, ReadCacheSize);
    }
    if (n <= 0) return 0;
    // Appends what fits behind the remainder and parses, until the whole read is taken. A
    // remainder that fills the buffer is the start of a frame longer than the buffer: it can
    // never complete, so the connection is reported lost and reading ends.
    size_t count = static_cast<size_t>(n), taken = 0;
    uint8_t* buffer = receiveQueue->buffer();
    while (taken < count) {
        size_t room = NetFrame::BufferSize - index;
        if (room == 0) {
            engine::LogError("receive buffer full: a frame longer than " +
                             std::to_string(NetFrame::BufferSize) +
                             " bytes cannot be received from " + sessionUrl);
            streamLost = true;
            return -1;
        }
        size_t part = std::min(room, count - taken);
        std::memcpy(buffer + index, buffer_cache.get() + taken, part);
        taken += part;
        index = receiveQueue->Parse(index + part);
    }
    return n;
}

void UDPNet::SendDataToServer(std::span<const uint8_t> bytes) {
    // Any thread: the heartbeat threads send through it too.
    bool failed = false;
    try {
        engine::MutexLock lock(locker);
        if (socket) {
            // A frame the full send window refuses is lost; nothing reports it.
            (void)socket->Send(bytes.data(), bytes.size());
        } else {
            failed = true;
        }
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed) {
        if (auto bound = CurrentLink()) bound->connectError = true;
    }
}

void UDPNet::CheckHearBeat(const std::stop_token& stop) {
    while (SleepTick(stop)) {
        if (!HeartBeatDue()) continue;
        SendDataToServer(heartBeatBytes);
        if (auto bound = CurrentLink()) ++bound->HeartBeatNoReply;
    }
}

bool UDPNet::CloseSession() {
    if (!HasSession()) return false;
    // The receive thread goes first: it waits on the session's socket.
    receiveThread.Stop();
    std::unique_ptr<kcp::UdpSession> dropped;
    {
        engine::MutexLock lock(locker);
        if (!socket) return false;
        try {
            socket->Send(closeBytes.data(), closeBytes.size());
            socket->Close();
            engine::LogError("close");
        } catch (const std::exception& e) {
            engine::LogInfo(e.what());
        }
        dropped = std::move(socket);
    }
    dropped.reset();
    heartBeat.Stop();
    return true;
}

void UDPNet::CloseAll() {
    KEEL_ASSERT_MAIN_THREAD();
    if (CloseSession()) RetireUpdater();
}

void UDPNet::HostDestroyed() {
    CloseSession();
    ForgetUpdater();
}

void UDPNet::Reconnect(std::function<void()> connted) {
    KEEL_ASSERT_MAIN_THREAD();
    if (IsConnected()) return;
    CloseAll();
    Updater* fresh = AddUpdaterToHost("KCP");
    // Without a session CloseAll had nothing to close; an updater still bound is retired, so
    // exactly one updater drives the client.
    RetireUpdater();
    BindUpdater(fresh);
    OnDisconnected(disEvent);
    ConnectToServer(std::move(connted));
}

}  // namespace keel
