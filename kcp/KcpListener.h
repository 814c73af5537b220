// The server side of KCP over UDP: one bound socket, one control block per client, keyed by the
// client's address; a client's conversation id is learnt from its first segment. Driven by its
// owner's loop (Poll, Update); not safe for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kcp/Kcp.h"
#include "kcp/UdpSession.h"

namespace keel::kcp {

class KcpListener {
public:
    using PeerId = uint64_t;
    // Receives the stream bytes one client sent.
    using OnData = std::function<void(PeerId peer, const uint8_t* data, size_t size)>;

    // Binds a UDP socket to a numeric address (port 0 picks a free one). Throws SessionError.
    KcpListener(const std::string& address, uint16_t port);
    ~KcpListener();
    KcpListener(const KcpListener&) = delete;
    KcpListener& operator=(const KcpListener&) = delete;

    uint16_t port() const { return boundPort; }
    int fd() const { return socketFd; }

    // Reads every waiting datagram, then hands each client's received bytes to `onData`.
    void Poll(const OnData& onData);
    // Appends bytes to a client's stream and flushes them; false for an unknown client.
    bool Send(PeerId peer, const uint8_t* data, size_t size);
    // Segments queued or in flight to a client (0 for an unknown one).
    size_t WaitSnd(PeerId peer) const;
    // Drives every client's timers; forgets clients whose link died.
    void Update();
    // Milliseconds until Update next has work (at most `cap`).
    int NextWakeMs(int cap) const;
    size_t peerCount() const { return peers.size(); }

private:
    struct Peer;
    uint32_t NowMs() const;
    Peer& PeerFor(const std::vector<uint8_t>& address, uint32_t conv);

    int socketFd = -1;
    uint16_t boundPort = 0;
    PeerId nextId = 1;
    std::map<std::vector<uint8_t>, std::unique_ptr<Peer>> peers;
    std::vector<uint8_t> datagram, stream;
};

}  // namespace keel::kcp
