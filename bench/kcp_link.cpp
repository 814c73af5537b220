// KCP round-trip time and throughput over the simulated link at 0%, 5% and 20% loss, with the
// client's settings (no-delay off, 30 ms interval, fast resend after 2, no congestion window,
// stream mode, ACKs and sends flushed at once) on both ends and 10 ms one-way delay. Times are
// on the simulation's virtual clock; the wall time of each throughput run is printed beside it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "kcp/Kcp.h"
#include "support/LinkSimulator.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Pair {
    explicit Pair(double loss) : link(Profile(loss), 17) {
        a = std::make_unique<keel::kcp::Kcp>(
            7, [this](const uint8_t* d, size_t n) { link.Send(0, d, n, now); });
        b = std::make_unique<keel::kcp::Kcp>(
            7, [this](const uint8_t* d, size_t n) { link.Send(1, d, n, now); });
        for (auto* k : {a.get(), b.get()}) {
            k->SetNoDelay(0, 30, 2, true);
            k->SetStream(true);
            k->Update(now);
        }
    }
    static keel::test::LinkProfile Profile(double loss) {
        keel::test::LinkProfile p;
        p.loss = loss;
        p.delayMs = 10;
        return p;
    }
    void Send(keel::kcp::Kcp& k, const Bytes& data) {
        k.Send(data.data(), data.size());
        k.Update(now);
        k.Flush();
    }
    void Step() {
        ++now;
        link.Poll(now, [this](int direction, const Bytes& d) {
            keel::kcp::Kcp& to = direction == 0 ? *b : *a;
            to.Update(now);
            to.Input(d.data(), d.size());
            to.Flush();
        });
        a->Update(now);
        b->Update(now);
    }
    uint32_t now = 0;
    keel::test::LinkSimulator link;
    std::unique_ptr<keel::kcp::Kcp> a, b;
};

void RoundTrips(double loss, double& mean, uint32_t& p95) {
    Pair pair(loss);
    Bytes message(64, 1), in(4096);
    std::vector<uint32_t> times;
    for (int i = 0; i < 300; ++i) {
        uint32_t sentAt = pair.now;
        pair.Send(*pair.a, message);
        size_t atB = 0, atA = 0;
        while (atA < message.size()) {
            pair.Step();
            for (int n; (n = pair.b->Recv(in.data(), in.size())) > 0;) {
                atB += static_cast<size_t>(n);
                pair.Send(*pair.b, Bytes(in.begin(), in.begin() + n));  // echo at once
            }
            for (int n; (n = pair.a->Recv(in.data(), in.size())) > 0;)
                atA += static_cast<size_t>(n);
        }
        (void)atB;
        times.push_back(pair.now - sentAt);
    }
    double sum = 0;
    for (uint32_t t : times)
        sum += t;
    mean = sum / static_cast<double>(times.size());
    std::sort(times.begin(), times.end());
    p95 = times[times.size() * 95 / 100];
}

void Throughput(double loss, double& virtualMBps, double& wallMs) {
    Pair pair(loss);
    const size_t total = 4 * 1024 * 1024;
    Bytes chunk(16 * 1024, 3), in(65536);
    size_t sent = 0, received = 0;
    auto start = std::chrono::steady_clock::now();
    uint32_t begin = pair.now;
    while (received < total) {
        // Keep the sender's queue topped up without letting it grow without bound.
        if (sent < total && pair.a->WaitSnd() < 256) {
            pair.Send(*pair.a, chunk);
            sent += chunk.size();
        }
        pair.Step();
        for (int n; (n = pair.b->Recv(in.data(), in.size())) > 0;)
            received += static_cast<size_t>(n);
    }
    double seconds = (pair.now - begin) / 1000.0;
    virtualMBps = static_cast<double>(total) / 1e6 / seconds;
    wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    std::printf("%-6s %14s %10s %18s %12s\n", "loss", "RTT mean ms", "RTT p95", "throughput MB/s",
                "wall ms");
    for (double loss : {0.0, 0.05, 0.20}) {
        double mean = 0, mbps = 0, wall = 0;
        uint32_t p95 = 0;
        RoundTrips(loss, mean, p95);
        Throughput(loss, mbps, wall);
        std::printf("%4.0f%%  %13.1f %10u %18.2f %12.1f\n", loss * 100, mean, p95, mbps, wall);
    }
    std::printf(
        "(one-way delay 10 ms, so a lossless round trip is 20 ms; throughput is bounded by "
        "the send window of 32 segments per round trip)\n");
    return 0;
}
