// The server's KCP listener against 30,000 senders of one datagram each (a full segment from a
// fresh socket, then silence): the resident memory before, while it holds them, and after they
// have been idle past the timeout, against the same listener's starting figure.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kcp/KcpListener.h"

namespace {

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

std::vector<uint8_t> Push(uint32_t conv) {
    std::vector<uint8_t> d = {
        uint8_t(conv), uint8_t(conv >> 8), uint8_t(conv >> 16), uint8_t(conv >> 24), 81, 0, 128, 0};
    // ts 0, sn 5 (out of order: held in the receive buffer), una 0, len 1376.
    for (uint32_t v : {0u, 5u, 0u, 1376u})
        d.insert(d.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    d.resize(d.size() + 1376, 9);
    return d;
}

}  // namespace

int main() {
    constexpr int kSenders = 30000;
    keel::kcp::KcpListener listener("127.0.0.1", 0);
    listener.SetIdleTimeout(500);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(listener.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    long start = ResidentKiB();
    size_t peak = 0;
    for (int i = 0; i < kSenders; ++i) {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        auto datagram = Push(static_cast<uint32_t>(i + 1));
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
        ::close(fd);
        if (i % 8 == 0) listener.Poll({});
        peak = std::max(peak, listener.peerCount());
    }
    listener.Poll({});
    peak = std::max(peak, listener.peerCount());
    long holding = ResidentKiB();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    while (std::chrono::steady_clock::now() < end) {
        listener.Poll({});
        listener.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    long after = ResidentKiB();
    std::printf("%-26s %10s %10s %10s\n", "", "peers", "RSS MiB", "vs start");
    std::printf("%-26s %10d %10.1f %10s\n", "start", 0, start / 1024.0, "1.00");
    std::printf("%-26s %10zu %10.1f %10.2f\n", "holding one-datagram peers", peak, holding / 1024.0,
                static_cast<double>(holding) / static_cast<double>(start));
    std::printf("%-26s %10zu %10.1f %10.2f\n", "after the idle timeout", listener.peerCount(),
                after / 1024.0, static_cast<double>(after) / static_cast<double>(start));
    return 0;
}
