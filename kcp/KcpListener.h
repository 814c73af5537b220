// The server side of KCP over UDP: one bound socket, one control block per client, keyed by the
// client's address; a client's conversation id is learnt from its first segment. A client that
// falls silent for the idle timeout is forgotten with all it held, and a datagram no KCP peer
// would send (larger than the MTU, or malformed from an unknown address) makes no client.
// Driven by its owner's loop (Poll, Update); not safe for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // Milliseconds until Update next has work (at most `cap`).
    int NextWakeMs(int cap) const;
    size_t peerCount() const { return peers.size(); }

private:
    struct Peer;
    uint32_t NowMs() const;
    Peer* PeerFor(const std::vector<uint8_t>& address, uint32_t conv, const uint8_t* data,
                  size_t size, uint32_t now);
    Peer* Find(PeerId id) const;

    int socketFd = -1;
    uint16_t boundPort = 0;
    PeerId nextId = 1;
    uint32_t idleTimeoutMs = kDefaultIdleTimeoutMs;
    OnForget onForget;
    std::map<std::vector<uint8_t>, std::unique_ptr<Peer>> peers;
    std::unordered_map<PeerId, Peer*> byId;
    std::vector<uint8_t> datagram, stream;
};

}  // namespace keel::kcp
