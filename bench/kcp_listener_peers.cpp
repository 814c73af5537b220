// The server's KCP listener against 100,000 senders of one datagram each (a full segment from an
// address of its own, then silence: what a sender forging source addresses can do at line rate),
// while established clients keep exchanging frames with it. Printed: the resident memory at the
// start and its largest rise at any moment of the flood, what became of the senders (pending,
// evicted, established), and how the established clients were served (round trips, the longest
// wait for an echo). Goals: the rise stays at or below 32 MiB, and every established client keeps
// being answered (no wait for an echo longer than 1 s). Exits non-zero on a miss.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kcp/KcpListener.h"
#include "kcp/UdpSession.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr int kSenders = 100000;
constexpr int kClients = 8;
constexpr long kMostRiseKiB = 32 * 1024;
constexpr double kLongestWaitMs = 1000;

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// One segment of 1376 bytes under `conv`, sn 5 (out of order, as if the first ones were lost).
Bytes Push(uint32_t conv) {
    Bytes d = {
        uint8_t(conv), uint8_t(conv >> 8), uint8_t(conv >> 16), uint8_t(conv >> 24), 81, 0, 128, 0};
    for (uint32_t v : {0u, 5u, 0u, 1376u})
        d.insert(d.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    d.resize(d.size() + 1376, 9);
    return d;
}

// The listener's owner, on its own thread as a game server's would be: echoes every byte an
// established client sends.
class Server {
public:
    Server() : listener("127.0.0.1", 0) {
        worker = std::thread([this] { Run(); });
    }
    ~Server() {
        stop = true;
        worker.join();
    }
    uint16_t port() const { return listener.port(); }
    struct Counts {
        size_t peers = 0, pending = 0;
        uint64_t evicted = 0;
    };
    Counts counts() {
        std::lock_guard lock(mutex);
        return shown;
    }

private:
    void Run() {
        while (!stop) {
            pollfd fd{listener.fd(), POLLIN, 0};
            ::poll(&fd, 1, std::max(1, listener.NextWakeMs(5)));
            listener.Poll([&](keel::kcp::KcpListener::PeerId peer, const uint8_t* data,
                              size_t size) { listener.Send(peer, data, size); });
            listener.Update();
            std::lock_guard lock(mutex);
            shown = {listener.peerCount(), listener.pendingCount(), listener.pendingEvicted()};
        }
    }
    keel::kcp::KcpListener listener;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    Counts shown;
    std::thread worker;
};

// Established clients: each sends a heartbeat frame every 10 ms and waits for its echo.
class Clients {
public:
    explicit Clients(uint16_t port) {
        for (int i = 0; i < kClients; ++i) {
            auto s = std::make_unique<keel::kcp::UdpSession>();
            s->SetWriteDelay(false);
            s->SetAckNoDelay(true);
            s->Connect("127.0.0.1", port);
            sessions.push_back(std::move(s));
        }
        lastEcho.assign(kClients, Clock::now());
        roundTrips.assign(kClients, 0);
        worker = std::thread([this] { Run(); });
    }
    ~Clients() {
        stop = true;
        worker.join();
    }
    // Waits until every client had an echo, then starts counting afresh.
    bool AllServed(std::chrono::seconds within) {
        auto end = Clock::now() + within;
        while (Clock::now() < end) {
            {
                std::lock_guard lock(mutex);
                if (std::all_of(roundTrips.begin(), roundTrips.end(),
                                [](long n) { return n > 0; })) {
                    std::fill(roundTrips.begin(), roundTrips.end(), 0);
                    longestWaitMs = 0;
                    lastEcho.assign(kClients, Clock::now());
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    long fewestRoundTrips() {
        std::lock_guard lock(mutex);
        return *std::min_element(roundTrips.begin(), roundTrips.end());
    }
    double longestWait() {
        std::lock_guard lock(mutex);
        double worst = longestWaitMs;
        for (auto t : lastEcho) {
            worst = std::max(worst,
                             std::chrono::duration<double, std::milli>(Clock::now() - t).count());
        }
        return worst;
    }

private:
    void Run() {
        const Bytes beat = {4, 0, 0, 0, 10, 0, 0, 0};
        uint8_t in[1200];
        auto nextBeat = Clock::now();
        while (!stop) {
            bool beatNow = Clock::now() >= nextBeat;
            if (beatNow) nextBeat += std::chrono::milliseconds(10);
            for (int i = 0; i < kClients; ++i) {
                auto& s = *sessions[static_cast<size_t>(i)];
                if (beatNow) s.Send(beat.data(), beat.size());
                s.Update();
                int got = 0;
                while ((got = s.Recv(in, 0, sizeof in)) > 0)
                    Echoed(i, got);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void Echoed(int i, int bytes) {
        std::lock_guard lock(mutex);
        auto now = Clock::now();
        auto& last = lastEcho[static_cast<size_t>(i)];
        longestWaitMs =
            std::max(longestWaitMs, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        roundTrips[static_cast<size_t>(i)] += bytes / 8;
    }

    std::vector<std::unique_ptr<keel::kcp::UdpSession>> sessions;  // this thread's only
    std::mutex mutex;
    std::vector<Clock::time_point> lastEcho;
    std::vector<long> roundTrips;
    double longestWaitMs = 0;
    std::atomic<bool> stop{false};
    std::thread worker;
};

// A socket bound to 127.X.Y.Z of sender `i`: 100,000 addresses of their own on the loopback.
int SenderSocket(int i) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl((127u << 24) | (2u << 16) | static_cast<uint32_t>(i));
    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    return fd;
}

}  // namespace

int main() {
    Server server;
    Clients clients(server.port());
    if (!clients.AllServed(std::chrono::seconds(5))) {
        std::printf("the established clients were never answered\n");
        return 1;
    }
    long start = ResidentKiB(), peak = start;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto began = Clock::now();
    for (int i = 0; i < kSenders; ++i) {
        int fd = SenderSocket(i);
        Bytes datagram = Push(static_cast<uint32_t>(i + 1));
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
        ::close(fd);
        if (i % 256 == 0) {
            peak = std::max(peak, ResidentKiB());
            // Paced a little, so the kernel drops few of them before the listener reads them.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    double floodSeconds = std::chrono::duration<double>(Clock::now() - began).count();
    for (int i = 0; i < 50; ++i) {  // what is still queued gets read
        peak = std::max(peak, ResidentKiB());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Server::Counts counts = server.counts();
    long fewest = clients.fewestRoundTrips();
    double longestWait = clients.longestWait();
    long riseKiB = peak - start;

    bool memoryMet = riseKiB <= kMostRiseKiB;
    bool servedMet = fewest > 0 && longestWait <= kLongestWaitMs;
    std::printf("%d one-datagram senders in %.1f s, %d established clients echoing\n", kSenders,
                floodSeconds, kClients);
    std::printf("resident memory: start %.1f MiB, largest rise %.1f MiB (goal <= %ld MiB): %s\n",
                start / 1024.0, riseKiB / 1024.0, kMostRiseKiB / 1024,
                memoryMet ? "met" : "NOT met");
    std::printf("senders: %zu pending, %llu evicted, %zu clients established (%d of them ours)\n",
                counts.pending, static_cast<unsigned long long>(counts.evicted), counts.peers,
                kClients);
    std::printf(
        "established clients during the flood: at least %ld round trips each, longest wait for "
        "an echo %.0f ms (goal <= %.0f ms): %s\n",
        fewest, longestWait, kLongestWaitMs, servedMet ? "met" : "NOT met");
    return memoryMet && servedMet ? 0 : 1;
}
