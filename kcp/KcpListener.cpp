/*
 * Serves many KCP clients over one non-blocking UDP socket. Poll reads datagrams and passes each
 * to PeerFor, which finds or makes the client by the raw bytes of its source address and feeds its
 * control block; the bytes that block has put in order then go to onData. Outgoing segments leave
 * through the block's output callback, during Poll, Send or Update. The map peers owns the clients
 * while byId holds plain pointers to the same objects, so an entry must enter and leave both
 * together.
 */
#include "kcp/KcpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace keel::kcp {
namespace {

// Counts the 24-byte segment header too, so a full segment carries 1376 bytes of data.
constexpr size_t kMtu = 1400;

}  // namespace

// Must stay at one heap address for life: byId and the control block's output callback both keep
// its plain pointer.
struct KcpListener::Peer {
    PeerId id = 0;
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    // Moves only when the control block accepts a datagram, so rejected ones don't keep a client
    // alive.
    uint32_t lastHeard = 0;
    bool overflowed = false;  // left kSendLimit segments unacknowledged
    std::unique_ptr<Kcp> control;
};

KcpListener::KcpListener(const std::string& address, uint16_t port)
    : datagram(65536), stream(65536) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        throw SessionError("not a numeric address: " + address);
    }
    socketFd = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socketFd < 0) throw SessionError(std::strerror(errno));
    // getsockname overwrites storage with the bound address, which is how port 0 turns into the
    // real port number below.
    if (::bind(socketFd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        // close may change errno, so it is saved first; the destructor does not run after a
        // throwing constructor, hence the close here.
        int err = errno;
        ::close(socketFd);
        throw SessionError(std::strerror(err));
    }
    boundPort = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
}

KcpListener::~KcpListener() {
    if (socketFd >= 0) ::close(socketFd);
}

uint32_t KcpListener::NowMs() const {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The client of `address` fed with this datagram, or null when the datagram makes none: a new
// client (or a known address with a new conversation, a client that reconnected) is made only
// from a datagram its own control block accepts.
KcpListener::Peer* KcpListener::PeerFor(const std::vector<uint8_t>& address, uint32_t conv,
                                        const uint8_t* data, size_t size, uint32_t now) {
    auto found = peers.find(address);
    if (found != peers.end() && found->second->control->conv() == conv) {
        Peer* peer = found->second.get();
        // The clock must be set before Input, which measures round trips as its current time minus
        // the echoed timestamp.
        peer->control->Update(now);
        if (peer->control->Input(data, size) == 0) peer->lastHeard = now;
        return peer;
    }
    auto fresh = std::make_unique<Peer>();
    fresh->id = nextId++;
    std::memcpy(&fresh->address, address.data(), std::min(address.size(), sizeof fresh->address));
    fresh->addressLength = static_cast<socklen_t>(address.size());
    fresh->lastHeard = now;
    Peer* peer = fresh.get();
    // A failed sendto is ignored: to KCP it is one more lost datagram, and unacknowledged data is
    // sent again.
    fresh->control = std::make_unique<Kcp>(conv, [this, peer](const uint8_t* out, size_t n) {
        (void)::sendto(socketFd, out, n, MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*>(&peer->address), peer->addressLength);
    });
    // Flushes every 30 ms, resends after two later acknowledgements, and applies no congestion
    // window; the timeout floor stays at 100 ms.
    fresh->control->SetNoDelay(0, 30, 2, true);
    fresh->control->SetStream(true);
    fresh->control->Update(now);
    // Returning here leaves an existing client of this address untouched.
    if (fresh->control->Input(data, size) != 0) return nullptr;
    if (found != peers.end()) {
        byId.erase(found->second->id);
        if (onForget) onForget(found->second->id);
        found->second = std::move(fresh);
    } else {
        peers.emplace(address, std::move(fresh));
    }
    byId[peer->id] = peer;
    return peer;
}

void KcpListener::Poll(const OnData& onData) {
    uint32_t now = NowMs();
    for (int read = 0; read < kPollDatagrams; ++read) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof(from);
        ssize_t n = ::recvfrom(socketFd, datagram.data(), datagram.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            // Neither error means the queue is empty, so reading goes on; others, such as EAGAIN,
            // end the round.
            if (errno == EINTR || errno == ECONNREFUSED) continue;
            break;
        }
        size_t size = static_cast<size_t>(n);
        uint32_t conv = Kcp::ReadConv(datagram.data(), size);
        // A KCP peer never sends more than its MTU in one datagram (both ends use the default).
        if (size < Kcp::kOverhead || size > kMtu || conv == 0) continue;
        const auto* raw = reinterpret_cast<const uint8_t*>(&from);
        Peer* peer =
            PeerFor(std::vector<uint8_t>(raw, raw + fromLength), conv, datagram.data(), size, now);
        // Sends the acknowledgements at once instead of at the next 30 ms flush.
        if (peer) peer->control->Flush();
    }
    // onData may call Send, which changes neither map, but Update could erase the client this loop
    // stands on.
    for (auto& [address, peer] : peers) {
        for (;;) {
            int got = peer->control->Recv(stream.data(), stream.size());
            if (got <= 0) break;
            if (onData) onData(peer->id, stream.data(), static_cast<size_t>(got));
        }
    }
}

KcpListener::Peer* KcpListener::Find(PeerId id) const {
    auto found = byId.find(id);
    return found == byId.end() ? nullptr : found->second;
}

bool KcpListener::Send(PeerId id, const uint8_t* data, size_t size) {
    Peer* peer = Find(id);
    if (!peer) return false;
    // Rounds up: 3000 bytes at 1376 per segment need 3. Topping up the last queued segment may use
    // fewer.
    size_t needed = (size + peer->control->mss() - 1) / peer->control->mss();
    if (peer->overflowed || peer->control->WaitSnd() + needed > kSendLimit) {
        // A client that acknowledges nothing would otherwise hold whatever it is sent.
        peer->overflowed = true;
        return false;
    }
    peer->control->Send(data, size);
    peer->control->Update(NowMs());
    peer->control->Flush();
    return true;
}

size_t KcpListener::WaitSnd(PeerId id) const {
    Peer* peer = Find(id);
    return peer ? peer->control->WaitSnd() : 0;
}

void KcpListener::Update() {
    uint32_t now = NowMs();
    bool forgot = false;
    for (auto it = peers.begin(); it != peers.end();) {
        Peer& peer = *it->second;
        peer.control->Update(now);
        // The signed difference survives the wrap of the 32-bit clock: now 5 and lastHeard
        // 4294967290 give 11 ms.
        bool idle =
            static_cast<int32_t>(now - peer.lastHeard) >= static_cast<int32_t>(idleTimeoutMs);
        if (!idle && !peer.control->deadLinkReached() && !peer.overflowed) {
            ++it;
            continue;
        }
        // Copied because the erase destroys the client; onForget then runs with the id already
        // unknown to Send.
        PeerId id = peer.id;
        byId.erase(id);
        it = peers.erase(it);
        forgot = true;
        if (onForget) onForget(id);
    }
#if defined(__GLIBC__)
    // Many small blocks of forgotten clients would otherwise stay with the process.
    if (forgot) malloc_trim(0);
#else
    (void)forgot;
#endif
}

int KcpListener::NextWakeMs(int cap) const {
    uint32_t now = NowMs();
    int wait = cap;
    for (const auto& [address, peer] : peers) {
        // Check returns a point in time at most one flush interval ahead, so any client limits the
        // wait to 30 ms.
        wait = std::min(wait, static_cast<int>(peer->control->Check(now) - now));
    }
    return std::max(wait, 0);
}

}  // namespace keel::kcp
