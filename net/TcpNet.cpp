#include "net/TcpNet.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Assert.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/UserCallback.h"
#include "net/detail/Asio.h"
#include "net/detail/NetIo.h"

namespace keel {
namespace {

// The most one receive asks of the socket: small enough that one read adds little to a queue
// that is near its bound, large enough that a busy connection costs few reads.
constexpr size_t kReadChunk = 64 * 1024;

std::string EndpointText(const asio::ip::tcp::endpoint& endpoint) {
    std::string address = endpoint.address().to_string();
    if (endpoint.address().is_v6()) address = "[" + address + "]";
    return address + ":" + std::to_string(endpoint.port());
}

}  // namespace

// One connection attempt, driven on the I/O thread. It holds the client's receive side and the
// updater's flags but never the client, so no completion keeps the client alive or releases it.
// Once the close step marked it closed, its completions do nothing and report nothing.
struct TcpNet::Connection : std::enable_shared_from_this<Connection> {
    enum State { kConnecting, kConnected, kFailed };
    using Inbox = NetInbox<ReceiveData>;

    Connection(std::shared_ptr<Inbox> receive, std::shared_ptr<UpdaterLink> flags)
        : socket(NetIo::Context()), inbox(std::move(receive)), link(std::move(flags)) {}

    // A completion failed: the updater hears of it unless the connection was closed.
    void Fail() {
        engine::MutexLock lock(mutex);
        if (!closed && link) link->connectError = true;
    }
    void MarkClosed() {
        engine::MutexLock lock(mutex);
        closed = true;
    }
    bool isClosed() {
        engine::MutexLock lock(mutex);
        return closed;
    }

    void Connect(const asio::ip::tcp::endpoint& to) {
        if (isClosed()) return;
        socket.async_connect(
            to, [self = shared_from_this()](const asio::error_code& ec) { self->OnConnect(!ec); });
    }

    void OnConnect(bool ok) {
        if (isClosed()) return;
        if (!ok) {
            state = kFailed;
            Fail();
            engine::LogInfo("(" + endpoint + ")连接失败");
            return;
        }
        asio::error_code ec;
        socket.set_option(asio::ip::tcp::no_delay(true), ec);
        state = kConnected;
        Read(0);
        engine::LogInfo("服务器连接成功");
    }

    // Receives behind the `index` bytes of an unfinished frame.
    void Read(size_t index) {
        if (isClosed() || state != kConnected) return;
        if (index >= NetFrame::BufferSize) {
            // The buffer holds the start of a frame longer than itself: it can never complete.
            engine::LogError("receive buffer full: a frame longer than " +
                             std::to_string(NetFrame::BufferSize) +
                             " bytes cannot be received from " + endpoint);
            Fail();
            return;
        }
        size_t room = std::min(NetFrame::BufferSize - index, kReadChunk);
        socket.async_read_some(
            asio::buffer(inbox->buffer() + index, room),
            [self = shared_from_this(), index](const asio::error_code& ec, size_t n) {
                self->OnRead(index, ec, n);
            });
    }

    void OnRead(size_t index, const asio::error_code& ec, size_t n) {
        if (isClosed()) return;
        if (n == 0 || ec) {
            if (ec && ec != asio::error::eof) {
                engine::LogError(ec.message());
                state = kFailed;
            }
            Fail();
            return;
        }
        size_t remainder = inbox->Parse(index + n);
        // A queue over its bound stops reading until dispatch drains it; the main thread then
        // resumes here.
        auto resume = [self = shared_from_this(), remainder] {
            asio::post(NetIo::Context(), [self, remainder] { self->Read(remainder); });
        };
        if (inbox->PauseIfFull(resume)) return;
        Read(remainder);
    }

    // Ordinary frames: the I/O library's queued writes, one at a time in call order, so frames
    // go out whole and never interleave.
    void Write(std::vector<uint8_t> frame) {
        if (!socket.is_open() || closing) return;
        writes.push_back(std::move(frame));
        if (writes.size() == 1) WriteNext();
    }
    void WriteNext() {
        const std::vector<uint8_t>& frame = writes.front();
        asio::async_write(socket, asio::buffer(frame.data() + written, frame.size() - written),
                          [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                              self->written += n;
                              // Cancelled by the close step only to end the receive: the frame
                              // goes on where it stopped.
                              if (ec == asio::error::operation_aborted && self->closing &&
                                  self->socket.is_open()) {
                                  return self->WriteNext();
                              }
                              if (ec || n == 0) {
                                  self->writes.clear();
                                  self->written = 0;
                                  if (ec != asio::error::operation_aborted) self->Fail();
                                  if (self->closing) self->CloseNow();
                                  return;
                              }
                              self->written = 0;
                              self->writes.pop_front();
                              if (!self->writes.empty()) {
                                  self->WriteNext();
                              } else if (self->closing) {
                                  self->CloseNow();
                              }
                          });
    }

    // The close frame goes out behind the frames still being written: at once with one write
    // the kernel takes when none are, otherwise queued behind them, and the socket closes once
    // they are out (or after kCloseWait, for a server that stopped reading).
    void SendCloseAndClose() {
        if (state != kConnected || !socket.is_open()) return CloseNow();
        if (writes.empty()) {
            asio::error_code ec;
            socket.non_blocking(true, ec);
            socket.write_some(asio::buffer(closeBytes), ec);
            return CloseNow();
        }
        closing = true;
        writes.emplace_back(closeBytes.begin(), closeBytes.end());
        // The pending receive would still fill the receive buffer, which the client's next
        // connection reads into: cancel it. The write it cancels with it is resumed.
        asio::error_code ec;
        socket.cancel(ec);
        closeTimer.expires_after(kCloseWait);
        closeTimer.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (!ec) self->CloseNow();
        });
    }
    void CloseNow() {
        asio::error_code ec;
        closeTimer.cancel();
        socket.close(ec);
    }

    static constexpr auto kCloseWait = std::chrono::seconds(2);

    asio::ip::tcp::socket socket;  // I/O thread only
    std::string endpoint;
    const std::shared_ptr<Inbox> inbox;
    std::atomic<State> state{kConnecting};
    std::deque<std::vector<uint8_t>> writes;  // I/O thread only
    size_t written = 0;                       // bytes of the first of `writes` already out
    bool closing = false;                     // I/O thread only
    asio::steady_timer closeTimer{NetIo::Context()};

private:
    engine::Mutex mutex;
    bool closed KEEL_GUARDED_BY(mutex) = false;
    const std::shared_ptr<UpdaterLink> link;
};

// ---- Updater ----

void TcpNetUpdater::SetTcp(std::shared_ptr<TcpNet> tcp) {
    client = std::move(tcp);
    PrepareBinding();
}

void TcpNetUpdater::Update() {
    if (released) return;
    if (link->connectError) {
        OnConnectedFailed();
        return;
    }
    if (!client) return;
    std::shared_ptr<TcpNet> tcp = client;  // a callback may unbind or drop it
    if (tcp->IsConnected()) {
        if (link->HeartBeatNoReply < TcpNet::kHeartBeatLimit) {
            initFlag = true;
            if (!RunConnected()) return;
            tcp->StartToReadMsg();
        } else {
            // Closed before the callback runs, so a Reconnect it makes is the last word.
            tcp->closeSocket();
            client.reset();
            OnConnectedFailed();
        }
    } else if (initFlag) {
        OnConnectedFailed();
    }
}

void TcpNetUpdater::OnApplicationFocus(bool focus) {
    TcpNet::onBackEnd = !focus;
    if (released || !focus || !client) return;
    std::shared_ptr<TcpNet> tcp = client;
    tcp->SendDataToServer(TcpNet::heartBeatBytes);
    ++link->HeartBeatNoReply;
}

void TcpNetUpdater::OnApplicationQuit() {
    if (released || !client) return;
    std::shared_ptr<TcpNet> tcp = client;
    tcp->CloseAll();
}

void TcpNetUpdater::OnDestroy() {
    if (released || !client) return;
    std::shared_ptr<TcpNet> tcp = std::move(client);
    tcp->HostDestroyed();
}

// ---- TcpNet ----

TcpNet::~TcpNet() {
    heartBeat.Stop();
    std::shared_ptr<Connection> conn;
    {
        engine::MutexLock lock(stateMutex);
        conn = std::move(socket);
    }
    if (!conn) return;
    conn->MarkClosed();
    receiveQueue->ForgetReader();
    asio::post(NetIo::Context(), [conn] { conn->CloseNow(); });
}

std::shared_ptr<TcpNet> TcpNet::NewInstance(const std::string& addr, int port,
                                            engine::Transform* trans,
                                            std::function<void()> connected) {
    auto client = Create([] { return std::shared_ptr<TcpNet>(new TcpNet()); }, addr, port, trans);
    client->ConnectToServer(std::move(connected));
    return client;
}

bool TcpNet::IsConnected() const {
    engine::MutexLock lock(stateMutex);
    return socket && socket->state == Connection::kConnected;
}

void TcpNet::ConnectToServer(std::function<void()> onConnected) {
    KEEL_ASSERT_MAIN_THREAD();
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
    auto conn = std::make_shared<Connection>(receiveQueue, CurrentLink());
    conn->endpoint = EndpointText(endPoint);
    conn->socket.open(endPoint.protocol(), ec);
    if (ec) throw engine::IOError("cannot make a TCP socket: " + ec.message());
    {
        engine::MutexLock lock(stateMutex);
        socket = conn;
    }
    // The updater runs it once the connection is up; it never leaves the main thread.
    if (Updater* updater = lastUpdater.get()) updater->SetOnConnected(std::move(onConnected));
    heartBeat.Start([this, conn](std::stop_token stop) { CheckHearBeat(stop, conn); });
    try {
        asio::post(NetIo::Context(), [conn, endPoint] { conn->Connect(endPoint); });
    } catch (const std::exception& e) {
        LogConnectFailure(e.what());
        if (disEvent) engine::CallUser("network disconnected callback", disEvent);
        closeSocket();
    }
}

void TcpNet::SendDataToServer(std::span<const uint8_t> bytes) {
    // Any thread: the heartbeat threads send through it too.
    std::shared_ptr<Connection> conn;
    {
        engine::MutexLock lock(stateMutex);
        conn = socket;
    }
    std::shared_ptr<UpdaterLink> bound = CurrentLink();
    if (!conn || conn->state != Connection::kConnected) {
        if (bound) bound->connectError = true;
        return;
    }
    try {
        asio::post(NetIo::Context(),
                   [conn, frame = std::vector<uint8_t>(bytes.begin(), bytes.end())]() mutable {
                       conn->Write(std::move(frame));
                   });
    } catch (const std::exception&) {
        if (bound) bound->connectError = true;
    }
}

// Started with the connect; the first tick comes a tick after the connect completed.
void TcpNet::CheckHearBeat(const std::stop_token& stop, const std::shared_ptr<Connection>& conn) {
    while (conn->state == Connection::kConnecting) {
        if (!NetThread::Sleep(stop, std::chrono::milliseconds(5))) return;
    }
    while (SleepTick(stop)) {
        if (!HeartBeatDue()) continue;
        // Read before the send: a heartbeat sent in the background is not counted even when
        // focus comes back while it goes out.
        bool counted = !onBackEnd;
        SendDataToServer(heartBeatBytes);
        if (counted) {
            if (auto bound = CurrentLink()) ++bound->HeartBeatNoReply;
        }
    }
}

void TcpNet::closeSocket() {
    std::shared_ptr<Connection> conn;
    {
        engine::MutexLock lock(stateMutex);
        conn = std::move(socket);
        socket.reset();
    }
    if (!conn) return;
    conn->MarkClosed();
    receiveQueue->ForgetReader();
    try {
        // Runs after every send made before it: the close frame goes out behind them, and the
        // socket closes without waiting for the kernel to deliver it.
        asio::post(NetIo::Context(), [conn] { conn->SendCloseAndClose(); });
    } catch (const std::exception& e) {
        engine::LogError(e.what());
    }
    engine::LogInfo("network is closed!");
    heartBeat.Stop();
}

void TcpNet::CloseAll() {
    KEEL_ASSERT_MAIN_THREAD();
    RetireUpdater();
    closeSocket();
}

void TcpNet::HostDestroyed() {
    ForgetUpdater();
    closeSocket();
}

void TcpNet::Reconnect(std::function<void()> connted) {
    KEEL_ASSERT_MAIN_THREAD();
    closeSocket();
    Updater* updater = lastUpdater.get();
    if (!updater) updater = AddUpdaterToHost("TCP");
    BindUpdater(updater);
    OnDisconnected(disEvent);
    ConnectToServer(std::move(connted));
}

}  // namespace keel
