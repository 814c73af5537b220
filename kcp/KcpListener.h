// The server side of KCP over UDP: one bound socket, one control block per client, keyed by the
// client's address; a client's conversation id is learnt from its first segment. A client that
// falls silent for the idle timeout is forgotten with all it held, and a datagram no KCP peer
// would send (larger than the MTU, or malformed) makes no client.
//
// A new address is only pending until its stream has carried one whole frame (the game's frame:
// a 4-byte little-endian length, then that many bytes): a record of a few hundred bytes that
// counts the in-order bytes, acknowledges nothing and holds no buffers. The number of pending
// addresses is capped, the one heard from longest ago evicted first, so datagrams from any number
// of (forged) addresses cost bounded memory. The datagram that completes the frame makes the
// client's control block; segments before it come again, since nothing acknowledged them.
// Driven by its owner's loop (Poll, Update); not safe for concurrent use.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kcp/Kcp.h"
#include "kcp/UdpSession.h"

namespace keel::kcp {

class KcpListener {
public:
    using PeerId = uint64_t;
    // Receives the stream bytes one client sent.
    using OnData = std::function<void(PeerId peer, const uint8_t* data, size_t size)>;
    // Told of each client forgotten (dead link or idle), so the owner can drop its own state.
    using OnForget = std::function<void(PeerId peer)>;
    // Milliseconds of silence after which a client is forgotten: longer than two heartbeat
    // periods of the game client.
    static constexpr uint32_t kDefaultIdleTimeoutMs = 60000;
    // Segments queued or in flight to one client at most (the game client's own bound).
    static constexpr size_t kSendLimit = 4096;
    // Datagrams one Poll reads at most.
    static constexpr int kPollDatagrams = 1024;
    // Pending addresses held at most, unless SetMaxPendingPeers says otherwise.
    static constexpr size_t kDefaultMaxPendingPeers = 8192;

    // Binds a UDP socket to a numeric address (port 0 picks a free one). Throws SessionError.
    KcpListener(const std::string& address, uint16_t port);
    ~KcpListener();
    KcpListener(const KcpListener&) = delete;
    KcpListener& operator=(const KcpListener&) = delete;

    uint16_t port() const { return boundPort; }
    int fd() const { return socketFd; }

    // Reads the waiting datagrams (at most kPollDatagrams, so a flood cannot hold one call up;
    // the rest wait for the next), then hands each client's received bytes to `onData`.
    void Poll(const OnData& onData);
    // Appends bytes to a client's stream and flushes them; false for an unknown client, and for
    // one that left kSendLimit segments unacknowledged: it takes nothing more and is forgotten at
    // the next Update, as a dead link is.
    bool Send(PeerId peer, const uint8_t* data, size_t size);
    // Segments queued or in flight to a client (0 for an unknown one).
    size_t WaitSnd(PeerId peer) const;
    // Drives every client's timers; forgets clients whose link died or who were silent too long.
    void Update();
    void SetIdleTimeout(uint32_t ms) { idleTimeoutMs = ms; }
    void SetOnForget(OnForget call) { onForget = std::move(call); }
    // Caps the pending addresses (at least 1); beyond it the one heard from longest ago goes.
    void SetMaxPendingPeers(size_t most);
    // Milliseconds until Update next has work (at most `cap`).
    int NextWakeMs(int cap) const;
    // Established clients.
    size_t peerCount() const { return peers.size(); }
    // Addresses heard from that have not yet sent a whole frame, and how many were evicted.
    size_t pendingCount() const { return pendingByAddress.size(); }
    uint64_t pendingEvicted() const { return evicted; }

private:
    struct Peer;
    // An address as the socket reports it (sockaddr_in or sockaddr_in6 bytes).
    struct Address {
        std::array<uint8_t, 28> bytes{};
        uint8_t size = 0;
        auto operator<=>(const Address&) const = default;
    };
    // What an address that is not a client yet costs: no control block, no data.
    struct Pending {
        Address address;
        uint32_t conv = 0;
        uint32_t lastHeard = 0;
        uint32_t nextSn = 0;    // the next segment of the stream in order
        uint32_t streamed = 0;  // bytes of the stream in order so far
        uint8_t head[4] = {};   // the first frame's length field, as far as it came
        uint8_t headSize = 0;
    };
    using PendingList = std::list<Pending>;

    uint32_t NowMs() const;
    Peer* PeerFor(const Address& address, uint32_t conv, const uint8_t* data, size_t size,
                  uint32_t now);
    // Counts the datagram against the pending address; true once its first frame is whole.
    bool AdvancePending(const Address& address, uint32_t conv, const uint8_t* data, size_t size,
                        uint32_t now);
    Peer* Establish(const Address& address, uint32_t conv, const uint8_t* data, size_t size,
                    uint32_t now);
    void ForgetIdlePending(uint32_t now);
    Peer* Find(PeerId id) const;

    int socketFd = -1;
    uint16_t boundPort = 0;
    PeerId nextId = 1;
    uint32_t idleTimeoutMs = kDefaultIdleTimeoutMs;
    OnForget onForget;
    size_t maxPending = kDefaultMaxPendingPeers;
    uint64_t evicted = 0;
    PendingList pendingOrder;  // heard from longest ago first
    std::map<Address, PendingList::iterator> pendingByAddress;
    std::map<Address, std::unique_ptr<Peer>> peers;
    std::unordered_map<PeerId, Peer*> byId;
    std::vector<uint8_t> datagram, stream;
};

}  // namespace keel::kcp
