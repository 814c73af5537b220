#include "net/UDPNet.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "engine/Application.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "kcp/UdpSession.h"
#include "net/ClientShared.h"

namespace keel {
namespace {

using netclient::kHeartBeatLimit;
constexpr auto kIdlePoll = std::chrono::milliseconds(5);

}  // namespace

// ---- Updater ----

void UDPNet::Updater::SetUdp(std::shared_ptr<UDPNet> udp) {
    client = std::move(udp);
    PrepareBinding();
}

void UDPNet::Updater::Update() {
    if (released || !client) return;
    std::shared_ptr<UDPNet> udp = client;  // a callback may close or drop it
    if (!udp->HasSession()) return;
    udp->Tick();
    bool open = udp->IsConnected();
    if (link->connectError || (initFlag && !open)) {
        OnConnectedFailed();
        return;
    }
    if (!open) return;
    if (link->HeartBeatNoReply < kHeartBeatLimit) {
        initFlag = true;
        std::function<void()> callback = std::move(connected);
        connected = nullptr;
        if (callback) callback();
        if (released) return;
        udp->StartToReadMsg();
    } else {
        OnConnectedFailed();
        udp->CloseAll();
    }
}

void UDPNet::Updater::OnApplicationFocus(bool focus) {
    if (released || !focus || !client) return;
    std::shared_ptr<UDPNet> udp = client;
    if (!udp->HasSession() || !udp->IsConnected()) {
        OnConnectedFailed();
        udp->CloseAll();
        return;
    }
    udp->SendDataToServer(heartBeatBytes);
    ++link->HeartBeatNoReply;
}

void UDPNet::Updater::OnApplicationQuit() {
    if (released || !client) return;
    std::shared_ptr<UDPNet> udp = client;
    udp->CloseAll();
}

// ---- UDPNet ----

UDPNet::UDPNet()
    : cipher(NetCipher::FromSettings()),
      buffer(new uint8_t[NetFrame::BufferSize]),
      buffer_cache(new uint8_t[ReadCacheSize]) {}

UDPNet::~UDPNet() {
    receiveThread.Stop();
    heartBeat.Stop();
    {
        std::lock_guard lock(locker);
        socket.reset();
    }
    netclient::ReturnAll(receiveQueue);
}

std::shared_ptr<UDPNet> UDPNet::NewInstance(const std::string& addr, int port,
                                            engine::Transform* trans,
                                            std::function<void()> connected) {
    if (!trans || !trans->sceneObject()) throw engine::ArgumentError("trans");
    std::shared_ptr<UDPNet> client(new UDPNet());
    client->Addr = addr;
    client->Port = static_cast<uint16_t>(port);
    client->obj = trans;
    client->BindUpdater(trans->sceneObject()->AddComponent<Updater>());
    client->ConnectToServer(std::move(connected));
    return client;
}

void UDPNet::BindUpdater(Updater* updater) {
    updater->SetUdp(shared_from_this());
    lastUpdater = updater;
    std::lock_guard lock(linkMutex);
    link = updater->shared();
}

std::shared_ptr<UDPNet::UpdaterLink> UDPNet::CurrentLink() const {
    std::lock_guard lock(linkMutex);
    return link;
}

bool UDPNet::HasSession() const {
    std::lock_guard lock(locker);
    return socket != nullptr;
}

bool UDPNet::IsConnected() const {
    std::lock_guard lock(locker);
    return socket && socket->IsConnected();
}

void UDPNet::Tick() {
    std::lock_guard lock(locker);
    if (socket) socket->Update();
}

void UDPNet::RegisterFunc(int msgId, Handler func_) {
    invokeFuncPool[msgId] = std::move(func_);
}

void UDPNet::SetReceiveInvoke(std::function<void()> call) {
    dataReceiveInvoke = std::move(call);
}

void UDPNet::OnDisconnected(std::function<void()> call) {
    disEvent = call;
    if (auto* updater = lastUpdater.get()) updater->ListenDisConnected(std::move(call));
}

void UDPNet::ChangeAddrPort(const std::string& addr, int port) {
    Addr = addr;
    Port = static_cast<uint16_t>(port);
}

std::string UDPNet::GetNetUrl() const {
    return Addr + ":" + std::to_string(Port);
}

void UDPNet::ConnectToServer(std::function<void()> onConnected) {
    if (Addr.empty()) {
        engine::Application::Quit();
        return;
    }
    try {
        auto session = std::make_unique<kcp::UdpSession>();
        session->SetWriteDelay(false);
        session->SetAckNoDelay(true);
        {
            std::lock_guard lock(locker);
            socket = std::move(session);
            socket->Connect(Addr, Port);
        }
        heartBeat.Start([this](std::stop_token stop) { CheckHearBeat(stop); });
        receiveThread.Start([this](std::stop_token stop) { ReceiveLoop(stop); });
        if (auto* updater = lastUpdater.get()) updater->SetOnConnected(std::move(onConnected));
        engine::LogInfo("服务器连接成功");
    } catch (const std::exception& e) {
        netclient::LogConnectFailure(e.what(), GetNetUrl());
        if (disEvent) disEvent();
        CloseAll();
    }
}

void UDPNet::ReceiveLoop(std::stop_token stop) {
    size_t index = 0;
    while (!stop.stop_requested()) {
        int got = ReadFromServer(index);
        if (got < 0) break;  // the stream is lost; see ReadFromServer
        if (got > 0) continue;
        if (index == 0) {
            if (!NetThread::Sleep(stop, kIdlePoll)) break;
        } else {
            // A partial frame is pending: ask again at once, but let the other users of the
            // lock in between.
            std::this_thread::yield();
        }
    }
}

int UDPNet::ReadFromServer(size_t& index) {
    int n = 0;
    {
        std::lock_guard lock(locker);
        if (!socket) return 0;
        n = socket->Recv(buffer_cache.get(), 0, ReadCacheSize);
    }
    if (n <= 0) return 0;
    // Appends what fits behind the remainder and parses, until the whole read is taken. A
    // remainder that fills the buffer is the start of a frame longer than the buffer: it can
    // never complete, so the connection is reported lost and reading ends.
    size_t count = static_cast<size_t>(n), taken = 0;
    while (taken < count) {
        size_t room = NetFrame::BufferSize - index;
        if (room == 0) {
            engine::LogError("receive buffer full: a frame longer than " +
                             std::to_string(NetFrame::BufferSize) +
                             " bytes cannot be received from " + Addr + ":" + std::to_string(Port));
            if (auto bound = CurrentLink()) bound->connectError = true;
            return -1;
        }
        size_t part = std::min(room, count - taken);
        std::memcpy(buffer.get() + index, buffer_cache.get() + taken, part);
        taken += part;
        index = ReadBuffer(buffer.get(), index + part, 0);
    }
    return n;
}

size_t UDPNet::ReadBuffer(uint8_t* newBuffer, size_t totalCount, size_t /*len*/) {
    return NetFrame::Parse(newBuffer, totalCount, cipher, [this](int msgId, NetPayload payload) {
        netclient::QueueFrame(receiveQueue, msgId, std::move(payload));
    });
}

void UDPNet::SendDataToServer(std::span<const uint8_t> bytes) {
    bool failed = false;
    try {
        std::lock_guard lock(locker);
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

void UDPNet::CheckHearBeat(std::stop_token stop) {
    while (NetThread::Sleep(stop, std::chrono::milliseconds(heartBeatTickMs.load()))) {
        if (!netclient::HeartBeatDue(lastSend)) continue;
        SendDataToServer(heartBeatBytes);
        if (auto bound = CurrentLink()) ++bound->HeartBeatNoReply;
    }
}

void UDPNet::StartToReadMsg() {
    netclient::DispatchFrames(receiveQueue, invokeFuncPool, dataReceiveInvoke, [this] {
        if (auto bound = CurrentLink()) bound->HeartBeatNoReply = 0;
    });
}

void UDPNet::CloseAll() {
    std::unique_ptr<kcp::UdpSession> dropped;
    {
        std::lock_guard lock(locker);
        if (!socket) return;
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
    receiveThread.Stop();
    heartBeat.Stop();
    if (Updater* updater = lastUpdater.get()) updater->Retire();
    lastUpdater.reset();
    std::lock_guard lock(linkMutex);
    link.reset();
}

void UDPNet::Reconnect(std::function<void()> connted) {
    if (IsConnected()) return;
    CloseAll();
    engine::Transform* host = obj.get();
    if (!host || !host->sceneObject()) {
        throw engine::InvalidOperationError("the host object of this KCP client was destroyed");
    }
    // Without a session CloseAll had nothing to close; an updater still bound is retired, so
    // exactly one updater drives the client.
    if (Updater* stale = lastUpdater.get()) stale->Retire();
    BindUpdater(host->sceneObject()->AddComponent<Updater>());
    OnDisconnected(disEvent);
    ConnectToServer(std::move(connted));
}

}  // namespace keel
