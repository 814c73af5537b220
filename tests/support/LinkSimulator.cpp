/*
 * Imitates a bad network link for datagrams: loss, delay, jitter, duplicates and reordering, drawn
 * from a seeded generator. LinkSimulator does no I/O and reads no clock; Send queues datagrams
 * under their due time and Poll hands over those that are due by the time it is given.
 * UdpLinkRelay puts such a link between a real UDP client and server on loopback. Its worker
 * thread feeds what either socket receives into Send and forwards what Poll releases, so the link
 * needs no lock as long as only that thread uses it.
 */
#include "support/LinkSimulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace keel::test {

LinkSimulator::LinkSimulator(LinkProfile p, uint32_t seed) : profile(p), random(seed) {}

// A fraction of 0 draws no random number, so switching an effect on or off shifts the later draws
// for the same seed. The draw lies below 1, so a fraction of 1 always hits.
bool LinkSimulator::Chance(double fraction) {
    return fraction > 0 && std::uniform_real_distribution<double>(0, 1)(random) < fraction;
}

// With delayMs 50 and jitterMs 20 the result is 50 to 70, both included, plus reorderMs when the
// reorder chance hits. That extra wait lets later datagrams overtake; the counter counts datagrams
// held back, not actual overtakings.
uint32_t LinkSimulator::DelayFor() {
    uint32_t delay = profile.delayMs;
    if (profile.jitterMs > 0) {
        delay += std::uniform_int_distribution<uint32_t>(0, profile.jitterMs)(random);
    }
    if (Chance(profile.reorder)) {
        delay += profile.reorderMs;
        ++reordered;
    }
    return delay;
}

void LinkSimulator::Send(int direction, const uint8_t* data, size_t size, uint32_t nowMs) {
    ++sent;
    if (Chance(profile.loss)) {
        ++dropped;
        return;
    }
    int copies = 1;
    if (Chance(profile.duplicate)) {
        ++duplicated;
        copies = 2;
    }
    // Each copy draws its own delay, so duplicates can arrive apart and in either order.
    for (int i = 0; i < copies; ++i) {
        // The key is due time, then a running number: datagrams due in the same millisecond leave
        // in the order they were queued. The sum is made in 64 bits so that it cannot wrap. The
        // bytes are copied, so the caller may reuse its buffer.
        inFlight.emplace(std::make_pair(uint64_t{nowMs} + DelayFor(), order++),
                         std::make_pair(direction, std::vector<uint8_t>(data, data + size)));
    }
}

void LinkSimulator::Poll(uint32_t nowMs, const Deliver& deliver) {
    while (!inFlight.empty() && inFlight.begin()->first.first <= nowMs) {
        auto first = inFlight.begin();
        // Moved out and erased before the callback, so deliver may call Send on this link.
        // Anything it queues that is already due goes out in this same loop.
        std::pair<int, std::vector<uint8_t>> datagram = std::move(first->second);
        inFlight.erase(first);
        deliver(datagram.first, datagram.second);
    }
}

namespace {

// Port 0 lets the system choose a free port.
int BindLoopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        throw std::runtime_error("relay: cannot bind a UDP socket on 127.0.0.1");
    }
    return fd;
}

uint32_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

UdpLinkRelay::UdpLinkRelay(LinkProfile profile, uint16_t server, uint32_t seed)
    : link(profile, seed), serverPort(server) {
    clientFd = BindLoopback(0);
    serverFd = BindLoopback(0);
    sockaddr_in bound{};
    // Asks which port the system chose; clients must send to it to pass through the relay.
    socklen_t length = sizeof(bound);
    ::getsockname(clientFd, reinterpret_cast<sockaddr*>(&bound), &length);
    listenPort = ntohs(bound.sin_port);
    // Started last, because Run uses both sockets at once.
    worker = std::thread([this] { Run(); });
}

UdpLinkRelay::~UdpLinkRelay() {
    // The worker must be joined before the sockets close, as it still uses them. Its poll waits at
    // most 1 ms, so it notices the flag soon.
    stopping = true;
    worker.join();
    ::close(clientFd);
    ::close(serverFd);
}

void UdpLinkRelay::Run() {
    enum { kToServer = 0, kToClient = 1 };
    // Larger than any UDP payload, so no datagram is cut.
    std::vector<uint8_t> datagram(65536);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(serverPort);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    while (!stopping) {
        // The 1 ms timeout matters even without traffic: delayed datagrams come due while nothing
        // arrives, and the loop has to wake to release them.
        pollfd fds[2] = {{clientFd, POLLIN, 0}, {serverFd, POLLIN, 0}};
        ::poll(fds, 2, 1);
        uint32_t now = NowMs();
        if (fds[0].revents & POLLIN) {
            sockaddr_storage from{};
            socklen_t fromLength = sizeof(from);
            ssize_t n = ::recvfrom(clientFd, datagram.data(), datagram.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n > 0) {
                const auto* raw = reinterpret_cast<const uint8_t*>(&from);
                // Replies go to whoever sent last, so the relay serves one client at a time. The
                // raw address is kept with its length for sendto.
                clientAddress.assign(raw, raw + fromLength);
                link.Send(kToServer, datagram.data(), static_cast<size_t>(n), now);
            }
        }
        if (fds[1].revents & POLLIN) {
            ssize_t n = ::recv(serverFd, datagram.data(), datagram.size(), MSG_DONTWAIT);
            if (n > 0) link.Send(kToClient, datagram.data(), static_cast<size_t>(n), now);
        }
        // Datagrams for the client leave by clientFd, so they come from the port it sent to. Those
        // released before any client has been heard are discarded.
        link.Poll(now, [&](int direction, const std::vector<uint8_t>& bytes) {
            if (direction == kToServer) {
                (void)::sendto(serverFd, bytes.data(), bytes.size(), 0,
                               reinterpret_cast<const sockaddr*>(&server), sizeof(server));
            } else if (!clientAddress.empty()) {
                (void)::sendto(clientFd, bytes.data(), bytes.size(), 0,
                               reinterpret_cast<const sockaddr*>(clientAddress.data()),
                               static_cast<socklen_t>(clientAddress.size()));
            }
        });
        // Copies the count out of the link, which belongs to this thread.
        droppedCount = link.dropped;
    }
}

}  // namespace keel::test
