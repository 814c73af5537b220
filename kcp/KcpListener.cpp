#include "kcp/KcpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace keel::kcp {

struct KcpListener::Peer {
    PeerId id = 0;
    sockaddr_storage address{};
    socklen_t addressLength = 0;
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
    if (::bind(socketFd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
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

KcpListener::Peer& KcpListener::PeerFor(const std::vector<uint8_t>& address, uint32_t conv) {
    auto& slot = peers[address];
    // A new conversation from a known address is a client that reconnected.
    if (!slot || slot->control->conv() != conv) {
        slot = std::make_unique<Peer>();
        slot->id = nextId++;
        std::memcpy(&slot->address, address.data(), address.size());
        slot->addressLength = static_cast<socklen_t>(address.size());
        Peer* peer = slot.get();
        slot->control = std::make_unique<Kcp>(conv, [this, peer](const uint8_t* data, size_t size) {
            (void)::sendto(socketFd, data, size, MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr*>(&peer->address), peer->addressLength);
        });
        slot->control->SetNoDelay(0, 30, 2, true);
        slot->control->SetStream(true);
        slot->control->Update(NowMs());
    }
    return *slot;
}

void KcpListener::Poll(const OnData& onData) {
    uint32_t now = NowMs();
    for (;;) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof(from);
        ssize_t n = ::recvfrom(socketFd, datagram.data(), datagram.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR || errno == ECONNREFUSED) continue;
            break;
        }
        uint32_t conv = Kcp::ReadConv(datagram.data(), static_cast<size_t>(n));
        if (static_cast<size_t>(n) < Kcp::kOverhead || conv == 0) continue;
        const auto* raw = reinterpret_cast<const uint8_t*>(&from);
        Peer& peer = PeerFor(std::vector<uint8_t>(raw, raw + fromLength), conv);
        peer.control->Update(now);
        peer.control->Input(datagram.data(), static_cast<size_t>(n));
        peer.control->Flush();
    }
    for (auto& [address, peer] : peers) {
        for (;;) {
            int got = peer->control->Recv(stream.data(), stream.size());
            if (got <= 0) break;
            if (onData) onData(peer->id, stream.data(), static_cast<size_t>(got));
        }
    }
}

bool KcpListener::Send(PeerId id, const uint8_t* data, size_t size) {
    for (auto& [address, peer] : peers) {
        if (peer->id != id) continue;
        peer->control->Send(data, size);
        peer->control->Update(NowMs());
        peer->control->Flush();
        return true;
    }
    return false;
}

size_t KcpListener::WaitSnd(PeerId id) const {
    for (const auto& [address, peer] : peers) {
        if (peer->id == id) return peer->control->WaitSnd();
    }
    return 0;
}

void KcpListener::Update() {
    uint32_t now = NowMs();
    for (auto it = peers.begin(); it != peers.end();) {
        it->second->control->Update(now);
        it = it->second->control->deadLinkReached() ? peers.erase(it) : std::next(it);
    }
}

int KcpListener::NextWakeMs(int cap) const {
    uint32_t now = NowMs();
    int wait = cap;
    for (const auto& [address, peer] : peers) {
        wait = std::min(wait, static_cast<int>(peer->control->Check(now) - now));
    }
    return std::max(wait, 0);
}

}  // namespace keel::kcp
