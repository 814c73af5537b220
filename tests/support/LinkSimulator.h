// A lossy datagram link for tests and benchmarks: drops, duplicates, delays and reorders
// datagrams by a seeded profile. LinkSimulator runs on a caller-driven millisecond clock;
// UdpLinkRelay puts one between a UDP client and a server on 127.0.0.1, on its own thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace keel::test {

struct LinkProfile {
    double loss = 0;        // fraction of datagrams dropped
    double duplicate = 0;   // fraction delivered twice
    double reorder = 0;     // fraction held back by reorderMs so later ones overtake them
    uint32_t delayMs = 0;   // one-way delay of every datagram
    uint32_t jitterMs = 0;  // extra random delay, 0..jitterMs
    uint32_t reorderMs = 15;
};

class LinkSimulator {
public:
    using Deliver = std::function<void(int direction, const std::vector<uint8_t>& datagram)>;

    explicit LinkSimulator(LinkProfile profile, uint32_t seed = 1);

    // Puts a datagram on the link in one of two directions at time `nowMs`.
    void Send(int direction, const uint8_t* data, size_t size, uint32_t nowMs);
    // Hands over every datagram due by `nowMs`, earliest first.
    void Poll(uint32_t nowMs, const Deliver& deliver);
    bool empty() const { return inFlight.empty(); }

    uint64_t sent = 0, dropped = 0, duplicated = 0, reordered = 0;

private:
    bool Chance(double fraction);
    uint32_t DelayFor();

    LinkProfile profile;
    std::mt19937 random;
    uint64_t order = 0;
    // (due time, arrival order) -> (direction, datagram)
    std::multimap<std::pair<uint64_t, uint64_t>, std::pair<int, std::vector<uint8_t>>> inFlight;
};

// Relays datagrams between clients and a UDP server on 127.0.0.1 through a LinkSimulator.
class UdpLinkRelay {
public:
    UdpLinkRelay(LinkProfile profile, uint16_t serverPort, uint32_t seed = 1);
    ~UdpLinkRelay();
    UdpLinkRelay(const UdpLinkRelay&) = delete;
    UdpLinkRelay& operator=(const UdpLinkRelay&) = delete;

    // The port clients send to.
    uint16_t port() const { return listenPort; }
    uint64_t dropped() const { return droppedCount.load(); }

private:
    void Run();

    LinkSimulator link;
    uint16_t serverPort;
    int clientFd = -1;  // faces the clients
    int serverFd = -1;  // faces the server
    uint16_t listenPort = 0;
    std::vector<uint8_t> clientAddress;
    std::atomic<bool> stopping{false};
    std::atomic<uint64_t> droppedCount{0};
    std::thread worker;
};

}  // namespace keel::test
