/*
 * Two scripted game servers for client tests, each with one worker thread that polls its sockets,
 * feeds incoming bytes to a FrameLog and answers heartbeats. FrameLog cuts the byte stream into
 * frames and wakes waiting tests. A test calls Send, the waits and the log from its own thread, so
 * the servers' shared state sits behind their mutex. Where both locks are held, the server's mutex
 * is taken first and the log's inside it; keep that order, or the two threads can deadlock.
 */
#include "net/FrameServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace keel::test {
namespace {

void PutLe32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

int32_t GetLe32(const uint8_t* at) {
    return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
                                (static_cast<uint32_t>(at[2]) << 16) |
                                (static_cast<uint32_t>(at[3]) << 24));
}

const Bytes kHeartBeat = {4, 0, 0, 0, 10, 0, 0, 0};

}  // namespace

// The length counts the id but not itself: an empty payload with id 1004 gives 4, 0, 0, 0, 236, 3,
// 0, 0, and a 3-byte payload gives length 7 in 11 bytes.
Bytes MakeFrame(int msgId, const Bytes& payload) {
    Bytes out;
    PutLe32(out, static_cast<uint32_t>(payload.size() + 4));
    PutLe32(out, static_cast<uint32_t>(msgId));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

namespace {

// sin_port stays 0, so bind lets the kernel pick a free port, and getsockname reads the choice
// back before the socket is closed.
int UnusedLoopbackPort(int socketType) {
    int fd = ::socket(AF_INET, socketType, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace

int UnusedTcpPort() {
    return UnusedLoopbackPort(SOCK_STREAM);
}

int UnusedUdpPort() {
    return UnusedLoopbackPort(SOCK_DGRAM);
}

std::vector<int> FrameLog::Add(const uint8_t* data, size_t size) {
    std::vector<int> ids;
    std::lock_guard lock(mutex);
    pending.insert(pending.end(), data, data + size);
    size_t at = 0;
    // Eight bytes are the length and the id, the least a frame can have. With 13 bytes pending and
    // a length of 6, the frame takes 4 + 6 = 10 bytes, its payload is bytes 8 and 9, and the last
    // 3 bytes stay for the next call.
    while (pending.size() - at >= 8) {
        int32_t length = GetLe32(pending.data() + at);
        // This also catches negative lengths, which the cast to size_t below would turn into huge
        // ones.
        if (length < 4) throw std::runtime_error("test server: bad frame length from the client");
        if (pending.size() - at - 4 < static_cast<size_t>(length)) break;
        int id = GetLe32(pending.data() + at + 4);
        received.push_back({id, Bytes(pending.begin() + static_cast<long>(at) + 8,
                                      pending.begin() + static_cast<long>(at) + 4 + length)});
        ids.push_back(id);
        at += 4 + static_cast<size_t>(length);
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(at));
    changed.notify_all();
    return ids;
}

std::vector<ReceivedFrame> FrameLog::frames() const {
    std::lock_guard lock(mutex);
    return received;
}

int FrameLog::Count(int msgId) const {
    std::lock_guard lock(mutex);
    return static_cast<int>(
        std::count_if(received.begin(), received.end(),
                      [&](const ReceivedFrame& f) { return f.msgId == msgId; }));
}

// Counts from the start of the log, so frames that arrived before the call count too. A test that
// wants new ones adds the count it has already seen.
bool FrameLog::WaitFor(int msgId, int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] {
        return std::count_if(received.begin(), received.end(),
                             [&](const ReceivedFrame& f) { return f.msgId == msgId; }) >= count;
    });
}

// Recorded frames stay, so counts run on across reconnects.
void FrameLog::NewStream() {
    std::lock_guard lock(mutex);
    pending.clear();
}

void FrameLog::Clear() {
    std::lock_guard lock(mutex);
    received.clear();
    pending.clear();
}

// ---- TCP ----

TcpFrameServer::TcpFrameServer() {
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listenFd, 8) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    boundPort = ntohs(address.sin_port);
    // Started last: the socket already listens and boundPort is set, so a client can connect as
    // soon as the constructor returns.
    worker = std::thread([this] { Run(); });
}

TcpFrameServer::~TcpFrameServer() {
    stopping = true;
    // Joined before the descriptors are closed, because Run still polls them until it sees the
    // flag, at the latest after its 5 ms wait.
    worker.join();
    ::close(listenFd);
    if (clientFd >= 0) ::close(clientFd);
}

void TcpFrameServer::Run() {
    std::vector<uint8_t> chunk(65536);
    while (!stopping) {
        int client;
        {
            std::lock_guard lock(mutex);
            client = clientFd;
        }
        // A copy of clientFd is polled, so the lock is free while waiting. The short timeout also
        // picks up a stop request or a dropped client.
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {client, POLLIN, 0}};
        ::poll(fds, client >= 0 ? 2 : 1, 5);
        if (fds[0].revents & POLLIN) {
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard lock(mutex);
                if (clientFd >= 0) ::close(clientFd);
                clientFd = fd;
                ++accepted;
                frames.NewStream();
                acceptedChanged.notify_all();
            }
            // client may be the descriptor just closed above, so the loop starts over with a fresh
            // copy.
            continue;
        }
        if (client >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = ::recv(client, chunk.data(), chunk.size(), MSG_DONTWAIT);
            if (n <= 0) {
                std::lock_guard lock(mutex);
                // DropClient may have closed this connection meanwhile; closing again could hit a
                // descriptor number already used for something else.
                if (clientFd == client) {
                    ::close(clientFd);
                    clientFd = -1;
                }
                continue;
            }
            // The mutex must be free here, since Send locks it and std::mutex is not recursive.
            for (int id : frames.Add(chunk.data(), static_cast<size_t>(n))) {
                if (id == 10 && replyHeartBeats) Send(kHeartBeat);
            }
        }
    }
}

bool TcpFrameServer::WaitForClients(int n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return acceptedChanged.wait_for(lock, timeout, [&] { return accepted >= n; });
}

void TcpFrameServer::Send(const Bytes& bytes) {
    std::lock_guard lock(mutex);
    // A client that stopped reading must not hang the test: give up after five seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // One call may take only part of the bytes, so sent moves on by what was accepted. The lock is
    // held throughout, which keeps clientFd the same from start to end. Without a client nothing
    // is written.
    for (size_t sent = 0; clientFd >= 0 && sent < bytes.size();) {
        ssize_t n =
            ::send(clientFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
        if (std::chrono::steady_clock::now() > deadline) break;
        pollfd fd{clientFd, POLLOUT, 0};
        ::poll(&fd, 1, 10);
    }
}

void TcpFrameServer::DropClient() {
    std::lock_guard lock(mutex);
    if (clientFd >= 0) ::close(clientFd);
    clientFd = -1;
}

// ---- KCP ----

KcpFrameServer::KcpFrameServer()
    : listener(std::make_unique<kcp::KcpListener>("127.0.0.1", 0)), boundPort(listener->port()) {
    worker = std::thread([this] { Run(); });
}

KcpFrameServer::~KcpFrameServer() {
    stopping = true;
    worker.join();
}

void KcpFrameServer::Run() {
    while (!stopping) {
        int wait;
        {
            std::lock_guard lock(mutex);
            wait = listener->NextWakeMs(5);
        }
        // The wait is at least 1 ms: 0 would make the loop spin and a negative value would block
        // without end. The mutex is free meanwhile, so a test can send.
        pollfd fd{listener->fd(), POLLIN, 0};
        ::poll(&fd, 1, std::max(wait, 1));
        std::lock_guard lock(mutex);
        // The callback runs with the mutex held, so it uses listener directly; calling this
        // class's Send would deadlock.
        listener->Poll([this](kcp::KcpListener::PeerId peer, const uint8_t* data, size_t size) {
            if (peer != newest) {
                newest = peer;
                clientChanged.notify_all();
            }
            for (int id : frames.Add(data, size)) {
                if (id == 10 && replyHeartBeats)
                    listener->Send(peer, kHeartBeat.data(), kHeartBeat.size());
            }
        });
        listener->Update();
    }
}

bool KcpFrameServer::WaitForClient(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    // 0 stands for no client yet. Once set, newest is not reset, so later calls return at once.
    return clientChanged.wait_for(lock, timeout, [&] { return newest != 0; });
}

void KcpFrameServer::Send(const Bytes& bytes, size_t chunk) {
    std::lock_guard lock(mutex);
    // With chunk 4, ten bytes go out as writes of 4, 4 and 2. With chunk 0 they go out as one
    // write, and empty input skips the loop, so a step of 0 does no harm.
    size_t step = chunk == 0 ? bytes.size() : chunk;
    for (size_t at = 0; at < bytes.size(); at += step) {
        listener->Send(newest, bytes.data() + at, std::min(step, bytes.size() - at));
    }
}

}  // namespace keel::test
