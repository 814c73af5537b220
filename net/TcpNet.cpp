#include "net/TcpNet.h"

#include <exception>
#include <string>
#include <vector>
#include "net/Asio.h"

#include "engine/Application.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "net/ClientShared.h"
#include "net/NetIo.h"

namespace keel {
namespace {

using netclient::kHeartBeatLimit;

std::string EndpointText(const asio::ip::tcp::endpoint& endpoint) {
    std::string address = endpoint.address().to_string();
    if (endpoint.address().is_v6()) address = "[" + address + "]";
    return address + ":" + std::to_string(endpoint.port());
}

}  // namespace

// One connection attempt. Its socket is used only on the I/O thread; `closed` is set by the
// close step so that completions of a closed or replaced socket do nothing.
struct TcpNet::Connection {
    explicit Connection(asio::io_context& io) : socket(io) {}

    asio::ip::tcp::socket socket;
    std::string endpoint;
    std::atomic<bool> connected{false};
    std::atomic<bool> closed{false};
    // Bytes handed to the socket but not yet taken by the kernel (I/O thread only). Frames are
    // appended whole, so they go out contiguously and in the order the sends were made.
    std::vector<uint8_t> out;
    size_t outOffset = 0;
    bool waitingToWrite = false;

    // Writes what the kernel takes now; waits for room when `mayWait`. False on a failed write.
    bool Pump(const std::shared_ptr<Connection>& self, const std::shared_ptr<UpdaterLink>& updater,
              bool mayWait) {
        while (outOffset < out.size()) {
            asio::error_code ec;
            size_t n =
                socket.write_some(asio::buffer(out.data() + outOffset, out.size() - outOffset), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) {
                if (mayWait && !waitingToWrite) {
                    waitingToWrite = true;
                    socket.async_wait(asio::socket_base::wait_write,
                                      [self, updater](const asio::error_code& waited) {
                                          self->waitingToWrite = false;
                                          if (!self->socket.is_open()) return;
                                          if (waited) {
                                              self->FailWrite(updater);
                                              return;
                                          }
                                          self->Pump(self, updater, true);
                                      });
                }
                return true;
            }
            if (ec || n == 0) {
                FailWrite(updater);
                return false;
            }
            outOffset += n;
        }
        out.clear();
        outOffset = 0;
        return true;
    }

    void FailWrite(const std::shared_ptr<UpdaterLink>& updater) {
        out.clear();
        outOffset = 0;
        if (updater) updater->connectError = true;
    }
};

// ---- Updater ----

void TcpNet::Updater::SetTcp(std::shared_ptr<TcpNet> tcp) {
    client = std::move(tcp);
    PrepareBinding();
}

void TcpNet::Updater::SetOnConnected(std::function<void()> a) {
    std::lock_guard lock(link->connectedMutex);
    link->connected = std::move(a);
}

void TcpNet::Updater::Update() {
    if (released) return;
    if (link->connectError) {
        OnConnectedFailed();
        return;
    }
    if (!client) return;
    std::shared_ptr<TcpNet> tcp = client;  // a callback may unbind or drop it
    if (tcp->IsConnected()) {
        if (link->HeartBeatNoReply < kHeartBeatLimit) {
            initFlag = true;
            std::function<void()> callback;
            {
                std::lock_guard lock(link->connectedMutex);
                callback = std::move(link->connected);
                link->connected = nullptr;
            }
            if (callback) callback();
            if (released) return;
            tcp->StartToReadMsg();
        } else {
            OnConnectedFailed();
            tcp->closeSocket();
            client.reset();
        }
    } else if (initFlag) {
        OnConnectedFailed();
    }
}

void TcpNet::Updater::OnApplicationFocus(bool focus) {
    onBackEnd = !focus;
    if (released || !focus || !client) return;
    std::shared_ptr<TcpNet> tcp = client;
    tcp->SendDataToServer(heartBeatBytes);
    ++link->HeartBeatNoReply;
}

void TcpNet::Updater::OnApplicationQuit() {
    if (released || !client) return;
    std::shared_ptr<TcpNet> tcp = client;
    tcp->CloseAll();
}

// ---- TcpNet ----

TcpNet::TcpNet() : cipher(NetCipher::FromSettings()), buffer(new uint8_t[NetFrame::BufferSize]) {}

TcpNet::~TcpNet() {
    {
        std::lock_guard lock(heartMutex);
        heartBeat.Stop();
    }
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard lock(stateMutex);
        conn = std::move(socket);
    }
    if (conn) {
        conn->closed = true;
        asio::post(NetIo::Context(), [conn] {
            asio::error_code ec;
            conn->socket.close(ec);
        });
    }
    netclient::ReturnAll(receiveQueue);
}

std::shared_ptr<TcpNet> TcpNet::NewInstance(const std::string& addr, int port,
                                            engine::Transform* trans,
                                            std::function<void()> connected) {
    if (!trans || !trans->sceneObject()) throw engine::ArgumentError("trans");
    std::shared_ptr<TcpNet> client(new TcpNet());
    client->Addr = addr;
    client->Port = port;
    client->obj = trans;
    client->BindUpdater(trans->sceneObject()->AddComponent<Updater>());
    client->ConnectToServer(std::move(connected));
    return client;
}

void TcpNet::BindUpdater(Updater* updater) {
    updater->SetTcp(shared_from_this());
    lastUpdater = updater;
    std::lock_guard lock(stateMutex);
    link = updater->shared();
}

std::shared_ptr<TcpNet::UpdaterLink> TcpNet::CurrentLink() const {
    std::lock_guard lock(stateMutex);
    return link;
}

bool TcpNet::IsConnected() const {
    std::lock_guard lock(stateMutex);
    return socket && socket->connected;
}

void TcpNet::RegistFunc(int msgId, Handler func_) {
    invokeFuncPool[msgId] = std::move(func_);
}

void TcpNet::SetReceiveInvoke(std::function<void()> call) {
    dataReceiveInvoke = std::move(call);
}

void TcpNet::OnDisconnected(std::function<void()> call) {
    disEvent = call;
    if (auto* updater = lastUpdater.get()) updater->ListenDisConnected(std::move(call));
}

void TcpNet::ChangeAddrPort(const std::string& addr, int port) {
    Addr = addr;
    Port = port;
}

std::string TcpNet::GetNetUrl() const {
    return Addr + ":" + std::to_string(Port);
}

void TcpNet::ConnectToServer(std::function<void()> onConnected) {
    if (Addr.empty()) {
        engine::Application::Quit();
        return;
    }
    asio::error_code ec;
    asio::ip::address address = asio::ip::make_address(Addr, ec);
    if (ec) throw engine::FormatError("An invalid IP address was specified: \"" + Addr + "\"");
    if (Port < 0 || Port > 65535) {
        throw engine::ArgumentRangeError(
            "port", "The port " + std::to_string(Port) + " is outside 0..65535");
    }
    asio::ip::tcp::endpoint endPoint(address, static_cast<unsigned short>(Port));
    auto conn = std::make_shared<Connection>(NetIo::Context());
    conn->endpoint = EndpointText(endPoint);
    conn->socket.open(endPoint.protocol(), ec);
    if (ec) throw engine::IOError("cannot make a TCP socket: " + ec.message());
    {
        std::lock_guard lock(stateMutex);
        socket = conn;
    }
    try {
        std::shared_ptr<TcpNet> self = shared_from_this();
        asio::post(NetIo::Context(), [self, conn, endPoint, onConnected = std::move(onConnected)] {
            if (conn->closed) return;
            conn->socket.async_connect(endPoint,
                                       [self, conn, onConnected](const asio::error_code& result) {
                                           self->OnConnect(conn, !result, onConnected);
                                       });
        });
    } catch (const std::exception& e) {
        netclient::LogConnectFailure(e.what(), GetNetUrl());
        if (disEvent) disEvent();
        closeSocket();
    }
}

void TcpNet::OnConnect(const std::shared_ptr<Connection>& conn, bool ok,
                       std::function<void()> onConnected) {
    if (conn->closed) return;
    std::shared_ptr<UpdaterLink> bound = CurrentLink();
    if (ok) {
        asio::error_code ec;
        conn->socket.set_option(asio::ip::tcp::no_delay(true), ec);
        // Sends write what the kernel takes at once and wait for room only for the rest.
        conn->socket.non_blocking(true, ec);
        if (bound) {
            std::lock_guard lock(bound->connectedMutex);
            bound->connected = std::move(onConnected);
        }
        conn->connected = true;
        ReceiveMsgFromServer(conn, 0);
        engine::LogInfo("服务器连接成功");
    } else {
        if (bound) bound->connectError = true;
        engine::LogInfo("(" + conn->endpoint + ")连接失败");
    }
    RestartHeartBeat(conn);
}

void TcpNet::RestartHeartBeat(const std::shared_ptr<Connection>& conn) {
    std::lock_guard lock(heartMutex);
    // Checked under the lock the close step takes to stop the thread, so a connection closed
    // meanwhile never gets a heartbeat thread of its own.
    if (conn->closed) return;
    heartBeat.Start([this](std::stop_token stop) { CheckHearBeat(stop); });
}

void TcpNet::ReceiveMsgFromServer(const std::shared_ptr<Connection>& conn, size_t index) {
    if (conn->closed || !conn->connected) return;
    if (index >= NetFrame::BufferSize) {
        // The buffer holds the start of a frame longer than itself: it can never complete.
        engine::LogError("receive buffer full: a frame longer than " +
                         std::to_string(NetFrame::BufferSize) + " bytes cannot be received from " +
                         conn->endpoint);
        if (auto bound = CurrentLink()) bound->connectError = true;
        return;
    }
    std::shared_ptr<TcpNet> self = shared_from_this();
    conn->socket.async_read_some(asio::buffer(buffer.get() + index, NetFrame::BufferSize - index),
                                 [self, conn, index](const asio::error_code& ec, size_t n) {
                                     if (conn->closed) return;
                                     if (n == 0 || ec) {
                                         if (ec && ec != asio::error::eof) {
                                             engine::LogError(ec.message());
                                             conn->connected = false;
                                         }
                                         if (auto bound = self->CurrentLink())
                                             bound->connectError = true;
                                         return;
                                     }
                                     size_t remainder = 0;
                                     self->ReadBuffer(self->buffer.get(), index + n, remainder);
                                     self->ReceiveMsgFromServer(conn, remainder);
                                 });
}

void TcpNet::ReadBuffer(uint8_t* newBuffer, size_t totalCount, size_t& len) {
    len = NetFrame::Parse(newBuffer, totalCount, cipher, [this](int msgId, NetPayload payload) {
        netclient::QueueFrame(receiveQueue, msgId, std::move(payload));
    });
}

void TcpNet::SendDataToServer(std::span<const uint8_t> bytes) {
    std::shared_ptr<Connection> conn;
    std::shared_ptr<UpdaterLink> bound;
    {
        std::lock_guard lock(stateMutex);
        conn = socket;
        bound = link;
    }
    if (!conn || !conn->connected) {
        if (bound) bound->connectError = true;
        return;
    }
    try {
        asio::post(NetIo::Context(),
                   [conn, bound, frame = std::vector<uint8_t>(bytes.begin(), bytes.end())] {
                       // A socket closed meanwhile takes nothing more.
                       if (!conn->socket.is_open()) return;
                       conn->out.insert(conn->out.end(), frame.begin(), frame.end());
                       if (!conn->waitingToWrite) conn->Pump(conn, bound, true);
                   });
    } catch (const std::exception&) {
        if (bound) bound->connectError = true;
    }
}

void TcpNet::CheckHearBeat(std::stop_token stop) {
    while (NetThread::Sleep(stop, std::chrono::milliseconds(heartBeatTickMs.load()))) {
        if (!netclient::HeartBeatDue(lastSend)) continue;
        SendDataToServer(heartBeatBytes);
        if (!onBackEnd) {
            if (auto bound = CurrentLink()) ++bound->HeartBeatNoReply;
        }
    }
}

void TcpNet::StartToReadMsg() {
    netclient::DispatchFrames(receiveQueue, invokeFuncPool, dataReceiveInvoke, [this] {
        if (auto bound = CurrentLink()) bound->HeartBeatNoReply = 0;
    });
}

void TcpNet::closeSocket() {
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard lock(stateMutex);
        conn = std::move(socket);
        socket.reset();
    }
    if (!conn) return;
    conn->closed = true;
    try {
        // Runs after every send made before it: the close frame goes out behind them, and the
        // socket closes without waiting for the kernel to deliver it.
        asio::post(NetIo::Context(), [conn] {
            if (conn->connected && !conn->waitingToWrite) {
                conn->out.insert(conn->out.end(), closeBytes.begin(), closeBytes.end());
                conn->Pump(conn, nullptr, false);
            }
            asio::error_code ec;
            conn->socket.close(ec);
        });
    } catch (const std::exception& e) {
        engine::LogError(e.what());
    }
    engine::LogInfo("network is closed!");
    std::lock_guard lock(heartMutex);
    heartBeat.Stop();
}

void TcpNet::CloseAll() {
    if (Updater* updater = lastUpdater.get()) updater->Retire();
    lastUpdater.reset();
    {
        std::lock_guard lock(stateMutex);
        link.reset();
    }
    closeSocket();
}

void TcpNet::Reconnect(std::function<void()> connted) {
    closeSocket();
    Updater* updater = lastUpdater.get();
    if (!updater) {
        engine::Transform* host = obj.get();
        if (!host || !host->sceneObject()) {
            throw engine::InvalidOperationError("the host object of this TCP client was destroyed");
        }
        updater = host->sceneObject()->AddComponent<Updater>();
    }
    BindUpdater(updater);
    OnDisconnected(disEvent);
    ConnectToServer(std::move(connted));
}

}  // namespace keel
