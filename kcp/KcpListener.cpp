/*
 * Runs the server end of KCP on one non-blocking UDP socket, turning datagrams into per-client
 * byte streams and back. Poll passes each plausible datagram to PeerFor, which feeds an
 * established client or lets AdvancePending count it against a small record; once a first frame is
 * whole, Establish builds the control block. The peers map owns the clients and byId points into
 * it, so both must change together. The owner has to call Update regularly as well as Poll,
 * because idle, dead and overflowed clients are removed only there.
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

// Equals the default mtuBytes in Kcp. Poll drops anything longer, and can see the true length
// because its receive buffer holds 65536 bytes, so an oversized datagram is not cut down to a size
// that would pass.
constexpr size_t kMtu = 1400;

// Little-endian read: bytes 01 02 00 00 give 513. The casts keep the shifts unsigned, since a byte
// of 128 or more shifted by 24 does not fit an int.
uint32_t Get32(const uint8_t* at) {
    return at[0] | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}

// Calls each(cmd, sn, data, len) for every segment; false for a datagram a KCP peer under one
// conversation would never send (a torn segment, another conversation, an unknown command).
template <class Each>
bool EachSegment(const uint8_t* data, size_t size, uint32_t conv, Each&& each) {
    // Segments are visited as they are checked, so `each` may already have run when a later one
    // turns out torn. For example, 50 bytes whose first segment carries 10 leave 16, less than a
    // header, and the result is false after one call.
    while (size > 0) {
        if (size < Kcp::kOverhead || Get32(data) != conv) return false;
        uint32_t cmd = data[4], sn = Get32(data + 12), len = Get32(data + 20);
        // The subtraction cannot wrap, because the check above has established that a whole header
        // is present.
        if (cmd < Kcp::kCmdPush || cmd > Kcp::kCmdWins || len > size - Kcp::kOverhead) return false;
        each(cmd, sn, data + Kcp::kOverhead, len);
        data += Kcp::kOverhead + len;
        size -= Kcp::kOverhead + len;
    }
    return true;
}

}  // namespace

// Lives on the heap and must not move: byId and the control block's output callback both keep its
// raw address.
struct KcpListener::Peer {
    PeerId id = 0;
    sockaddr_storage address{};
    socklen_t addressLength = 0;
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
    // inet_pton accepts only numeric text, so a host name fails both attempts and ends in the
    // throw. Each attempt parses straight into the address field of its own family.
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
    // Non-blocking, so neither reading nor sending can stall the owner's loop.
    socketFd = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socketFd < 0) throw SessionError(std::strerror(errno));
    if (::bind(socketFd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        // The destructor does not run when a constructor throws, so the socket is closed here.
        // errno is saved first because close may overwrite it.
        int err = errno;
        ::close(socketFd);
        throw SessionError(std::strerror(err));
    }
    // Read back through getsockname, so a request for port 0 reports the port the system picked.
    boundPort = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
}

KcpListener::~KcpListener() {
    if (socketFd >= 0) ::close(socketFd);
}

// The count wraps after about 49.7 days. Callers therefore compare times by signed difference:
// from 0xFFFFFF00 to 0x00000100 is 512 ms, not a huge negative step.
uint32_t KcpListener::NowMs() const {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void KcpListener::SetMaxPendingPeers(size_t most) {
    maxPending = std::max<size_t>(most, 1);
    // A lowered cap takes effect at once. The map entry goes before the list node, since its key
    // is looked up through that node's address.
    while (pendingOrder.size() > maxPending) {
        pendingByAddress.erase(pendingOrder.front().address);
        pendingOrder.pop_front();
        ++evicted;
    }
}

// The client of `address` fed with this datagram, or null when it has none (yet). A known
// address with a new conversation (a client that reconnected) is pending again until it sent a
// whole frame, and then replaces the old client.
KcpListener::Peer* KcpListener::PeerFor(const Address& address, uint32_t conv, const uint8_t* data,
                                        size_t size, uint32_t now) {
    auto found = peers.find(address);
    if (found != peers.end() && found->second->control->conv() == conv) {
        Peer* peer = found->second.get();
        // The clock moves before the datagram goes in. Only input the control block accepts
        // refreshes lastHeard, so malformed datagrams do not keep a silent client alive.
        peer->control->Update(now);
        if (peer->control->Input(data, size) == 0) peer->lastHeard = now;
        return peer;
    }
    // Until the frame is whole the caller gets null, and any old client at this address stays in
    // place.
    if (!AdvancePending(address, conv, data, size, now)) return nullptr;
    return Establish(address, conv, data, size, now);
}

bool KcpListener::AdvancePending(const Address& address, uint32_t conv, const uint8_t* data,
                                 size_t size, uint32_t now) {
    // A malformed datagram makes no record, nor touches one.
    if (!EachSegment(data, size, conv, [](uint32_t, uint32_t, const uint8_t*, uint32_t) {}))
        return false;
    auto found = pendingByAddress.find(address);
    if (found == pendingByAddress.end()) {
        if (pendingOrder.size() >= maxPending) {
            pendingByAddress.erase(pendingOrder.front().address);
            pendingOrder.pop_front();
            ++evicted;
        }
        pendingOrder.push_back(Pending{address, conv});
        found = pendingByAddress.emplace(address, std::prev(pendingOrder.end())).first;
    } else {
        // Heard from again: it goes to the back of the eviction order.
        pendingOrder.splice(pendingOrder.end(), pendingOrder, found->second);
    }
    // The reference stays valid after the splice above, because a list moves its nodes without
    // invalidating iterators.
    Pending& p = *found->second;
    if (p.conv != conv) p = Pending{address, conv};  // a new conversation starts afresh
    p.lastHeard = now;
    // Second pass over a datagram already known to be well formed. Only the push segment with the
    // next number counts, so duplicates and segments after a gap add nothing, and the count
    // matches what an in-order stream would hold.
    EachSegment(data, size, conv,
                [&](uint32_t cmd, uint32_t sn, const uint8_t* bytes, uint32_t len) {
                    if (cmd != Kcp::kCmdPush || sn != p.nextSn) return;
                    ++p.nextSn;
                    p.streamed += len;
                    for (uint32_t i = 0; i < len && p.headSize < sizeof p.head; ++i)
                        p.head[p.headSize++] = bytes[i];
                });
    if (p.headSize < sizeof p.head) return false;
    // A length below 4 holds no message id; the frame parser would slide over it, so such a
    // stream is nothing a game client sends and never completes a frame here.
    int32_t length = static_cast<int32_t>(Get32(p.head));
    // A full head means at least 4 bytes were streamed, so the subtraction cannot wrap. A frame of
    // length 10 is whole at 14 streamed bytes; a length with the top bit set reads as negative and
    // is refused.
    if (length < 4 || p.streamed - sizeof p.head < static_cast<uint32_t>(length)) return false;
    // The list node is erased first, while `found` still holds the iterator to it.
    pendingOrder.erase(found->second);
    pendingByAddress.erase(found);
    return true;
}

KcpListener::Peer* KcpListener::Establish(const Address& address, uint32_t conv,
                                          const uint8_t* data, size_t size, uint32_t now) {
    auto fresh = std::make_unique<Peer>();
    fresh->id = nextId++;
    std::memcpy(&fresh->address, address.bytes.data(), address.size);
    fresh->addressLength = address.size;
    fresh->lastHeard = now;
    Peer* peer = fresh.get();
    // The raw pointer is sound because the Peer owns this control block and so outlives the
    // callback. A failed send is treated like a lost datagram, which KCP repeats when no
    // acknowledgement comes.
    fresh->control = std::make_unique<Kcp>(conv, [this, peer](const uint8_t* out, size_t n) {
        (void)::sendto(socketFd, out, n, MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*>(&peer->address), peer->addressLength);
    });
    // Interval 30 ms, fast resend 2 and no congestion window, with stream mode below: the same
    // settings UdpSession documents for its end.
    fresh->control->SetNoDelay(0, 30, 2, true);
    fresh->control->SetStream(true);
    fresh->control->Update(now);
    fresh->control->Input(data, size);
    auto found = peers.find(address);
    if (found != peers.end()) {
        // The old id is dropped and reported before the assignment, which destroys the old Peer
        // and its control block.
        byId.erase(found->second->id);
        if (onForget) onForget(found->second->id);
        found->second = std::move(fresh);
    } else {
        peers.emplace(address, std::move(fresh));
    }
    byId[peer->id] = peer;
    return peer;
}

void KcpListener::ForgetIdlePending(uint32_t now) {
    // The front is always the record heard from longest ago, since AdvancePending moves each one
    // it hears to the back, so the walk stops at the first fresh one. Timeouts do not count as
    // evictions.
    while (!pendingOrder.empty() && static_cast<int32_t>(now - pendingOrder.front().lastHeard) >=
                                        static_cast<int32_t>(idleTimeoutMs)) {
        pendingByAddress.erase(pendingOrder.front().address);
        pendingOrder.pop_front();
    }
}

void KcpListener::Poll(const OnData& onData) {
    uint32_t now = NowMs();
    for (int read = 0; read < kPollDatagrams; ++read) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof(from);
        ssize_t n = ::recvfrom(socketFd, datagram.data(), datagram.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            // Neither error means the queue is empty, so reading goes on, though the attempt still
            // uses one of the kPollDatagrams turns.
            if (errno == EINTR || errno == ECONNREFUSED) continue;
            break;
        }
        size_t size = static_cast<size_t>(n);
        // ReadConv answers 0 for a short datagram, so conversation 0 can never belong to a client.
        uint32_t conv = Kcp::ReadConv(datagram.data(), size);
        // A KCP peer never sends more than its MTU in one datagram (both ends use the default).
        if (size < Kcp::kOverhead || size > kMtu || conv == 0) continue;
        Address address;
        address.size = static_cast<uint8_t>(std::min<size_t>(fromLength, address.bytes.size()));
        std::memcpy(address.bytes.data(), &from, address.size);
        Peer* peer = PeerFor(address, conv, datagram.data(), size, now);
        // Sends the acknowledgements this datagram caused without waiting for the next Update.
        if (peer) peer->control->Flush();
    }
    // onData may call Send, which at most marks a client as overflowed. It must not call Update,
    // which erases from the map being walked here.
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
    // Rounds up to whole segments: with an mss of 1376, 3000 bytes need 3. Reaching kSendLimit
    // exactly is still allowed.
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
    ForgetIdlePending(now);
    bool forgot = false;
    for (auto it = peers.begin(); it != peers.end();) {
        Peer& peer = *it->second;
        peer.control->Update(now);
        bool idle =
            static_cast<int32_t>(now - peer.lastHeard) >= static_cast<int32_t>(idleTimeoutMs);
        if (!idle && !peer.control->deadLinkReached() && !peer.overflowed) {
            ++it;
            continue;
        }
        // The id is copied because erasing destroys the Peer. onForget runs last, when the client
        // is gone from both maps and the iterator has moved on.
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

// Gives the cap when there are no clients and 0 when work is overdue. Pending records do not
// shorten the wait.
int KcpListener::NextWakeMs(int cap) const {
    uint32_t now = NowMs();
    int wait = cap;
    for (const auto& [address, peer] : peers) {
        wait = std::min(wait, static_cast<int>(peer->control->Check(now) - now));
    }
    return std::max(wait, 0);
}

}  // namespace keel::kcp
