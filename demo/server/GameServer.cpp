/*
 * Answers a small framed protocol over TCP and KCP, with one function, Answer, deciding the
 * replies for both. Received bytes gather in a buffer per client, CutFrames takes the complete
 * frames out, and Answer returns the frames to send back. TCP runs on the thread that calls Run,
 * through asio handlers; KCP has a thread of its own. Answer is therefore called from two threads
 * and must not change shared state without protection. Both sockets are bound by the constructor,
 * Run serves until Stop is called, and the object has to live until Run has returned.
 */
#include "GameServer.h"

#include <poll.h>

#include <deque>
#include <map>
#include <stdexcept>
#include <thread>

#include "engine/Log.h"
#include "engine/RepeatedLog.h"
#include "kcp/KcpListener.h"
#include "net/NetFrame.h"
#include "net/detail/Asio.h"
#include "util/DesCbc.h"

namespace keel::demo {
namespace {

using Bytes = std::vector<uint8_t>;

// A client that sends more than this without completing a frame is cut off.
constexpr size_t kMaxPending = 1024 * 1024;

constexpr int kHeartBeat = 10, kHello = 1001, kWelcome = 1002, kEcho = 1003, kEchoReply = 1004;

// The length counts the 4 bytes of the id and the payload, but not itself. A payload of 3 bytes
// under id 1003 gives 00 00 00 07, 00 00 03 EB and the 3 bytes, 11 in all.
Bytes Frame(int msgId, const Bytes& payload) {
    Bytes out;
    auto length = NetFrame::IntoBytesBigEnd(static_cast<int>(payload.size() + 4));
    auto id = NetFrame::IntoBytesBigEnd(msgId);
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), id.begin(), id.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Cuts `pending` into frames (payloads as sent) and keeps the incomplete tail in it.
template <class OnFrame>
void CutFrames(Bytes& pending, OnFrame&& onFrame) {
    static const NetCipher raw{{}, {}, false};
    // The callback must leave `pending` alone, as Parse is still working on its memory.
    size_t left =
        NetFrame::Parse(pending.data(), pending.size(), raw,
                        [&](int id, NetPayload payload) { onFrame(id, payload.value()); });
    // Keeps the first `left` bytes, and so relies on Parse having moved the unfinished tail to the
    // front.
    pending.resize(left);
}

}  // namespace

// The KCP side's UDP socket; a failure names the address, as the TCP side's does.
static std::unique_ptr<kcp::KcpListener> ListenKcp(const GameServer::Options& options) {
    try {
        auto listener = std::make_unique<kcp::KcpListener>(options.host, options.kcpPort);
        listener->SetMaxPendingPeers(options.maxPendingPeers);
        return listener;
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot listen on kcp (udp) " + options.host + ":" +
                                 std::to_string(options.kcpPort) + ": " + e.what());
    }
}

struct GameServer::Impl {
    // Owned by its own pending operations: each handler holds a shared_ptr to the client, and once
    // neither a read nor a write is under way the object goes and its socket closes. It must be
    // created as a shared_ptr, and Start cannot be called from the constructor.
    struct TcpClient : std::enable_shared_from_this<TcpClient> {
        TcpClient(asio::ip::tcp::socket s, Impl& owner) : socket(std::move(s)), server(owner) {}

        void Start() {
            asio::error_code ec;
            // If the peer has already gone, this gives an empty endpoint instead of throwing, and
            // the first read then reports the error.
            auto remote = socket.remote_endpoint(ec);
            name = "tcp " + remote.address().to_string() + ":" + std::to_string(remote.port());
            // Small answers go out at once instead of waiting to be joined with later data.
            socket.set_option(asio::ip::tcp::no_delay(true), ec);
            server.logs.connected.Write([&] { return name + " connected"; });
            Read();
        }
        void Read() {
            auto self = shared_from_this();
            socket.async_read_some(asio::buffer(chunk), [self](const asio::error_code& ec,
                                                               size_t n) {
                if (ec) {
                    // An aborted read comes from closing the socket on this side, and Close logs a
                    // line itself.
                    if (ec != asio::error::operation_aborted) {
                        self->server.logs.closed.Write(
                            [&] { return self->name + " disconnected (" + ec.message() + ")"; });
                    }
                    return;
                }
                self->pending.insert(self->pending.end(), self->chunk.begin(),
                                     self->chunk.begin() + static_cast<long>(n));
                bool close = false;
                CutFrames(self->pending, [&](int id, const Bytes& payload) {
                    // Frames that follow a close frame in the same chunk are ignored.
                    if (close) return;
                    for (auto& reply : self->server.owner->Answer(id, payload, self->name, close)) {
                        self->Write(std::move(reply));
                    }
                });
                // Checked after the cut, so complete frames do not count, just the unfinished one.
                // A read adds at most 16384 bytes, so the buffer never exceeds 1048576 + 16384
                // bytes.
                if (!close && self->pending.size() > kMaxPending) {
                    self->server.logs.oversized.Write(
                        [&] { return self->name + " sent an oversized frame; closing"; });
                    close = true;
                }
                if (close) {
                    // Answers already queued still go out: the handler in WriteNext closes the
                    // socket after the last one. With nothing queued no such handler will run, so
                    // the close happens here.
                    self->closeAfterWrites = true;
                    if (self->writes.empty()) self->Close();
                    return;
                }
                // A client that does not read its answers is not read from until they are out.
                if (self->writeBytes > kMaxPending) {
                    // No read is started now; the write handler starts it again once the queue is
                    // down to the limit.
                    self->readPaused = true;
                    return;
                }
                self->Read();
            });
        }
        void Write(Bytes frame) {
            writeBytes += frame.size();
            writes.push_back(std::move(frame));
            // A stream socket allows one async_write at a time. A write is started here just when
            // the queue was empty; otherwise the running one goes on to this frame when it
            // completes.
            if (writes.size() == 1) WriteNext();
        }
        void WriteNext() {
            auto self = shared_from_this();
            // The buffer refers to the front element, which must stay in place until the handler
            // runs. Adding to the end of a deque does not move it.
            asio::async_write(socket, asio::buffer(writes.front()),
                              [self](const asio::error_code& ec, size_t) {
                                  // The size has to be taken off before pop_front destroys the
                                  // frame it is read from.
                                  self->writeBytes -= self->writes.front().size();
                                  self->writes.pop_front();
                                  if (ec) return;
                                  if (self->readPaused && self->writeBytes <= kMaxPending) {
                                      // Cleared before reading so that one pause leads to one
                                      // Read; two reads at once would share `chunk`.
                                      self->readPaused = false;
                                      self->Read();
                                  }
                                  if (!self->writes.empty()) {
                                      self->WriteNext();
                                  } else if (self->closeAfterWrites) {
                                      self->Close();
                                  }
                              });
        }
        void Close() {
            asio::error_code ec;
            socket.close(ec);
            server.logs.closed.Write([&] { return name + " closed"; });
        }

        asio::ip::tcp::socket socket;
        Impl& server;
        std::string name;
        std::array<uint8_t, 16384> chunk{};
        Bytes pending;
        std::deque<Bytes> writes;
        size_t writeBytes = 0;  // of `writes`
        bool readPaused = false;
        bool closeAfterWrites = false;
    };

    Impl(GameServer* self, Options o)
        : owner(self), options(std::move(o)), acceptor(io), kcp(ListenKcp(options)) {
        asio::error_code ec;
        // Accepts numeric addresses only and does no name lookup, so "localhost" is refused.
        asio::ip::address address = asio::ip::make_address(options.host, ec);
        if (ec) throw std::runtime_error("not a numeric address: " + options.host);
        asio::ip::tcp::endpoint endpoint(address, options.tcpPort);
        acceptor.open(endpoint.protocol(), ec);
        // Each step runs just if those before it succeeded, so `ec` still holds the first failure
        // when it is reported below. Reusing the address allows a restart while old connections
        // linger.
        if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            throw std::runtime_error("cannot listen on tcp " + options.host + ":" +
                                     std::to_string(options.tcpPort) + ": " + ec.message());
        }
    }

    void Accept() {
        acceptor.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
            if (ec) return;  // closed by Stop
            // The temporary shared_ptr ends with this statement; from then on the read started by
            // Start keeps the client alive.
            std::make_shared<TcpClient>(std::move(socket), *this)->Start();
            Accept();
        });
    }

    // The KCP side: one thread polling the UDP socket and driving every client's timers.
    void RunKcp() {
        // Used by this thread alone, hence without a lock. The forget callback refers to this
        // local map, so the listener may be driven only while this function runs.
        std::map<kcp::KcpListener::PeerId, Bytes> streams;
        // A client the listener forgot (silent, or its link died) takes its unfinished frame along.
        kcp->SetOnForget([&](kcp::KcpListener::PeerId peer) { streams.erase(peer); });
        uint64_t evicted = 0;
        while (!stopping) {
            pollfd fd{kcp->fd(), POLLIN, 0};
            ::poll(&fd, 1, std::max(1, kcp->NextWakeMs(10)));
            kcp->Poll([&](kcp::KcpListener::PeerId peer, const uint8_t* data, size_t size) {
                Bytes& pending = streams[peer];
                pending.insert(pending.end(), data, data + size);
                std::string name = "kcp client " + std::to_string(peer);
                bool close = false;
                CutFrames(pending, [&](int id, const Bytes& payload) {
                    if (close) return;
                    for (auto& reply : owner->Answer(id, payload, name, close)) {
                        kcp->Send(peer, reply.data(), reply.size());
                    }
                });
                // Erased only now because `pending` refers into the map and CutFrames was using
                // it.
                if (close || pending.size() > kMaxPending) streams.erase(peer);
            });
            // Runs on each pass, with or without new data, since the clients' timers depend on it.
            kcp->Update();
            if (kcp->pendingEvicted() != evicted) {
                evicted = kcp->pendingEvicted();
                logs.evicted.Write([&] {
                    return "kcp: " + std::to_string(kcp->pendingCount()) +
                           " addresses wait for a first frame (kcp.listener.maxPendingPeers); "
                           "the least recently heard are dropped";
                });
            }
            // This loop runs every few milliseconds: the summaries of every repeated kind of
            // the server (the TCP side's too) come out here.
            engine::RepeatedLog::FlushAll();
        }
    }

    // Every line a client's traffic makes (but the per-frame lines that --verbose asks for) is
    // one repeated kind: a flood of frames or of connections writes the first of each second and
    // a count, not a line each.
    struct Logs {
        engine::RepeatedLog connected{engine::LogLevel::Info}, closed{engine::LogLevel::Info};
        engine::RepeatedLog oversized{engine::LogLevel::Warning};
        engine::RepeatedLog badHello{engine::LogLevel::Warning};
        engine::RepeatedLog unserved{engine::LogLevel::Warning};
        engine::RepeatedLog evicted{engine::LogLevel::Warning};
    };

    GameServer* owner;
    Options options;
    Logs logs;
    // The order of the members matters: `options` must be ready before `kcp` is built from it, and
    // `io`, whose handlers hold the clients, is destroyed while `logs` still exists.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor;
    std::unique_ptr<kcp::KcpListener> kcp;
    std::atomic<bool> stopping{false};
};

GameServer::GameServer(Options options) {
    if (options.key.size() != DesCbc::KeySize || options.iv.size() != DesCbc::BlockSize) {
        throw std::runtime_error("the DES key and IV must be 8 bytes each");
    }
    // Impl keeps a plain pointer to this object, which must therefore stay at its address.
    impl = std::make_unique<Impl>(this, std::move(options));
}

GameServer::~GameServer() = default;

uint16_t GameServer::tcpPort() const {
    // Asks the socket, so a configured port of 0 yields the one the system chose. It throws once
    // the acceptor is closed.
    return impl->acceptor.local_endpoint().port();
}
uint16_t GameServer::kcpPort() const {
    return impl->kcp->port();
}

void GameServer::Run() {
    // Must come before io.run(), which returns at once when it has no work.
    impl->Accept();
    std::thread kcpThread([this] { impl->RunKcp(); });
    impl->io.run();
    // Set here as well, so that the join below also ends if io.run() returned without Stop.
    impl->stopping = true;
    kcpThread.join();
}

void GameServer::Stop() {
    impl->stopping = true;
    // The acceptor belongs to the thread in io.run(), so it is closed there. Stop returns without
    // waiting, and answers still queued for clients are dropped.
    asio::post(impl->io, [this] {
        asio::error_code ec;
        impl->acceptor.close(ec);
        impl->io.stop();
    });
}

// An empty result means no reply. `close` is set to true or left as it is, so the caller has to
// start it at false.
std::vector<Bytes> GameServer::Answer(int msgId, const Bytes& payload, const std::string& peer,
                                      bool& close) const {
    const Options& o = impl->options;
    switch (msgId) {
        case kHeartBeat:
            return {Bytes(NetFrame::heartBeatBytes.begin(), NetFrame::heartBeatBytes.end())};
        case 0:
            // A line per frame only with --verbose, where the person asked for every one (the
            // log's bounded queue keeps an unread log from stopping the serving).
            if (o.logFrames) engine::LogInfo(peer + " sent the close frame");
            close = true;
            return {};
        case kHello: {
            Bytes plain;
            try {
                plain = DesCbc::Decrypt(payload, o.key, o.iv);
            } catch (const std::exception& e) {
                impl->logs.badHello.Write(
                    [&] { return peer + ": hello frame does not decipher: " + e.what(); });
                // The connection stays open after a hello that fails; catching the exception keeps
                // one bad frame from ending the serving thread.
                return {};
            }
            std::string text(plain.begin(), plain.end());
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            if (text.rfind("hello ", 0) != 0) {
                impl->logs.badHello.Write(
                    [&] { return peer + ": hello frame without \"hello NAME\""; });
                return {};
            }
            // Six is the length of "hello " with its space: "hello demo" gives "welcome demo".
            std::string welcome = "welcome " + text.substr(6);
            if (o.logFrames) engine::LogInfo(peer + ": " + text + " -> " + welcome);
            return {Frame(kWelcome,
                          DesCbc::Encrypt(Bytes(welcome.begin(), welcome.end()), o.key, o.iv))};
        }
        case kEcho:
            if (o.logFrames)
                engine::LogInfo(peer + ": echo of " + std::to_string(payload.size()) + " bytes");
            // The payload goes back as it came, without being deciphered.
            return {Frame(kEchoReply, payload)};
        default:
            impl->logs.unserved.Write(
                [&] { return peer + ": message id " + std::to_string(msgId) + " is not served"; });
            return {};
    }
}

}  // namespace keel::demo
