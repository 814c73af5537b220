// KCP round-trip time, goodput, CPU and retransmissions over the simulated link at 0%, 5% and 20%
// loss, with the client's settings (no-delay off, 30 ms interval, fast resend after 2, no
// congestion window, stream mode, sends flushed at once) on both ends and 10 ms one-way delay.
// Two acknowledgement patterns: "batched" flushes once after every datagram due in a millisecond
// (the ACKs of that flush share datagrams), "per datagram" flushes after each one (one ACK per
// datagram). Times are on the simulation's virtual clock; the CPU time of each transfer is the
// thread's own. Retransmissions are compared with the data segments the link actually dropped:
// a ratio near 1 means every resend replaced a lost segment, above it resends were spurious.
// Then the goodput of longer and longer transfers at 20% loss with per-datagram ACKs, which must
// not fall with length (a stall that a long transfer is sure to meet shows here), and the times
// of the window probes a sender makes to a receiver whose queue is full. Exits non-zero on a miss.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "kcp/Kcp.h"
#include "support/LinkSimulator.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum class Acks { Batched, PerDatagram };

uint32_t Get32(const uint8_t* at) {
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// Calls each(cmd, sn, wnd) for every segment of a datagram.
template <class Each>
void Segments(const uint8_t* d, size_t n, Each&& each) {
    for (size_t at = 0; at + keel::kcp::Kcp::kOverhead <= n;) {
        each(d[at + 4], Get32(d + at + 12), static_cast<uint32_t>(d[at + 6] | (d[at + 7] << 8)));
        at += keel::kcp::Kcp::kOverhead + Get32(d + at + 20);
    }
}

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Pair {
    Pair(double loss, Acks pattern) : acks(pattern), link(Profile(loss), 17) {
        a = std::make_unique<keel::kcp::Kcp>(7,
                                             [this](const uint8_t* d, size_t n) { Put(0, d, n); });
        b = std::make_unique<keel::kcp::Kcp>(7,
                                             [this](const uint8_t* d, size_t n) { Put(1, d, n); });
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
    // Counts what the link drops: data segments one way, acknowledgements the other.
    void Put(int direction, const uint8_t* d, size_t n) {
        if (watch) watch(direction, d, n);
        uint64_t before = link.dropped;
        link.Send(direction, d, n, now);
        if (link.dropped == before) return;
        Segments(d, n, [&](uint32_t cmd, uint32_t, uint32_t) {
            if (cmd == keel::kcp::Kcp::kCmdPush) ++lostData[direction];
            if (cmd == keel::kcp::Kcp::kCmdAck) ++lostAcks[direction];
        });
    }
    // Counts the data segments that arrive a second time: resends that were not needed.
    void Arrived(int direction, const Bytes& d) {
        if (direction != 0) return;
        Segments(d.data(), d.size(), [&](uint32_t cmd, uint32_t sn, uint32_t) {
            if (cmd != keel::kcp::Kcp::kCmdPush) return;
            if (sn >= seen.size()) seen.resize(sn + 1024, false);
            if (seen[sn]) ++duplicates;
            seen[sn] = true;
        });
    }
    void Send(keel::kcp::Kcp& k, const Bytes& data) {
        k.Send(data.data(), data.size());
        k.Update(now);
        k.Flush();
    }
    void Step() {
        ++now;
        bool fed[2] = {false, false};
        link.Poll(now, [&](int direction, const Bytes& d) {
            keel::kcp::Kcp& to = direction == 0 ? *b : *a;
            Arrived(direction, d);
            to.Update(now);
            to.Input(d.data(), d.size());
            if (acks == Acks::PerDatagram) {
                to.Flush();
            } else {
                fed[direction] = true;
            }
        });
        if (fed[0]) b->Flush();
        if (fed[1]) a->Flush();
        a->Update(now);
        b->Update(now);
    }
    Acks acks;
    std::function<void(int direction, const uint8_t* d, size_t n)> watch;  // every datagram sent
    uint32_t now = 0;
    uint64_t lostData[2] = {0, 0}, lostAcks[2] = {0, 0}, duplicates = 0;
    std::vector<bool> seen;
    keel::test::LinkSimulator link;
    std::unique_ptr<keel::kcp::Kcp> a, b;
};

struct Figures {
    double rttMean = 0;
    uint32_t rttP95 = 0;
    double goodputMBps = 0;
    double cpuMsPerMiB = 0;
    uint64_t lostData = 0, lostAcks = 0, resent = 0, spurious = 0;
};

void RoundTrips(double loss, Acks acks, Figures& out) {
    Pair pair(loss, acks);
    Bytes message(64, 1), in(4096);
    std::vector<uint32_t> times;
    for (int i = 0; i < 300; ++i) {
        uint32_t sentAt = pair.now;
        pair.Send(*pair.a, message);
        size_t atA = 0;
        while (atA < message.size()) {
            pair.Step();
            for (int n; (n = pair.b->Recv(in.data(), in.size())) > 0;)
                pair.Send(*pair.b, Bytes(in.begin(), in.begin() + n));  // echo at once
            for (int n; (n = pair.a->Recv(in.data(), in.size())) > 0;)
                atA += static_cast<size_t>(n);
        }
        times.push_back(pair.now - sentAt);
    }
    double sum = 0;
    for (uint32_t t : times)
        sum += t;
    out.rttMean = sum / static_cast<double>(times.size());
    std::sort(times.begin(), times.end());
    out.rttP95 = times[times.size() * 95 / 100];
}

constexpr size_t kMiB = 1024 * 1024;

// One-way bulk transfer from a to b; b only acknowledges.
void Transfer(double loss, Acks acks, Figures& out, size_t total = 16 * kMiB) {
    Pair pair(loss, acks);
    Bytes chunk(16 * 1024, 3), in(65536);
    size_t sent = 0, received = 0;
    double cpuStart = ThreadCpuMs();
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
    double cpu = ThreadCpuMs() - cpuStart;
    double seconds = (pair.now - begin) / 1000.0;
    out.goodputMBps = static_cast<double>(total) / 1e6 / seconds;
    out.cpuMsPerMiB = cpu / (static_cast<double>(total) / kMiB);
    // Data segments lost from a to b, acknowledgements lost from b to a.
    out.lostData = pair.lostData[0];
    out.lostAcks = pair.lostAcks[1];
    out.spurious = pair.duplicates;
    out.resent = pair.a->retransmissions();
}

double ResentPerLost(const Figures& f) {
    uint64_t lost = f.lostData + f.lostAcks;
    return lost ? static_cast<double>(f.resent) / static_cast<double>(lost) : 0;
}

// The receiver never reads: once its queue is full it reports a zero window, and the sender
// asks for the window (WASK) on its probe timer. The times of the first probes, in seconds from
// the first zero window the sender heard of.
std::vector<double> ProbeTimes() {
    Pair pair(0, Acks::PerDatagram);
    std::vector<double> probes;
    int64_t closedAt = -1;
    pair.a->Send(Bytes(1376 * 300, 5).data(), 1376 * 300);
    pair.watch = [&](int direction, const uint8_t* d, size_t n) {
        Segments(d, n, [&](uint32_t cmd, uint32_t, uint32_t wnd) {
            if (direction == 1 && closedAt < 0 && cmd == keel::kcp::Kcp::kCmdAck && wnd == 0)
                closedAt = pair.now + 10;  // heard by the sender one delay later
            if (direction == 0 && cmd == keel::kcp::Kcp::kCmdWask && closedAt >= 0)
                probes.push_back(static_cast<double>(pair.now - closedAt) / 1000.0);
        });
    };
    while (pair.now < 30000)
        pair.Step();
    return probes;
}

}  // namespace

int main() {
    bool met = true;
    const char* row = "%-5s %-12s %8s %7s %8s %8s %6s %6s %7s %7s %8s\n";
    std::printf(row, "loss", "acks", "RTT mean", "RTT p95", "goodput", "CPU ms", "lost", "lost",
                "resent", "of them", "resent/");
    std::printf(row, "", "", "ms", "ms", "MB/s", "per MiB", "data", "ACKs", "", "spurious", "lost");
    for (double loss : {0.0, 0.05, 0.20}) {
        for (Acks acks : {Acks::Batched, Acks::PerDatagram}) {
            Figures f;
            RoundTrips(loss, acks, f);
            // The CPU figure is the best of three runs (the transfers are identical).
            double cpu = 1e18;
            for (int round = 0; round < 3; ++round) {
                Transfer(loss, acks, f);
                cpu = std::min(cpu, f.cpuMsPerMiB);
            }
            f.cpuMsPerMiB = cpu;
            double ratio = ResentPerLost(f);
            if (loss > 0) met = met && ratio <= 1.10;
            std::printf("%4.0f%% %-12s %8.1f %7u %8.2f %8.2f %6llu %6llu %7llu %7llu %8.2f\n",
                        loss * 100, acks == Acks::Batched ? "batched" : "per datagram", f.rttMean,
                        f.rttP95, f.goodputMBps, f.cpuMsPerMiB,
                        static_cast<unsigned long long>(f.lostData),
                        static_cast<unsigned long long>(f.lostAcks),
                        static_cast<unsigned long long>(f.resent),
                        static_cast<unsigned long long>(f.spurious), ratio);
        }
    }
    std::printf(
        "(one-way delay 10 ms, so a lossless round trip is 20 ms; goodput is bounded by the send "
        "window of 32 segments per round trip. Lost: segments the link dropped, data one way and "
        "acknowledgements the other; a segment whose acknowledgement was lost behind a gap cannot "
        "be told from a lost one, so either loss may call for a resend. Spurious: resends that "
        "reached the receiver a second time. Goal at 5%% and 20%% loss: resent/lost <= 1.10)\n\n");

    std::printf("20%% loss, per-datagram ACKs, by transfer length\n");
    std::printf("%-8s %10s %10s %8s\n", "MiB", "goodput", "vs 16 MiB", "resent/");
    std::printf("%-8s %10s %10s %8s\n", "", "MB/s", "", "lost");
    Figures at16;
    Transfer(0.20, Acks::PerDatagram, at16, 16 * kMiB);
    for (size_t mib : {1, 16, 64}) {
        Figures f = at16;
        if (mib != 16) Transfer(0.20, Acks::PerDatagram, f, mib * kMiB);
        double vs16 = f.goodputMBps / at16.goodputMBps;
        double ratio = ResentPerLost(f);
        met = met && ratio <= 1.10;
        if (mib == 64) met = met && vs16 >= 0.90 && vs16 <= 1.10;
        std::printf("%-8zu %10.2f %10.3f %8.2f\n", mib, f.goodputMBps, vs16, ratio);
    }
    std::printf("(goal: 64 MiB within 10%% of 16 MiB, resent/lost <= 1.10)\n\n");

    std::vector<double> probes = ProbeTimes();
    std::printf("window probes to a full receiver, s after its zero window:");
    for (double t : probes)
        std::printf(" %.1f", t);
    // The first wait is 5 s, each next one half as long again: 5, 12.5, 23.75 s. The probe goes
    // out with the first flush after it is due, within one 30 ms interval.
    const double expected[] = {5.0, 12.5, 23.75};
    bool probesMet = probes.size() == 3;
    for (size_t i = 0; probesMet && i < 3; ++i)
        probesMet = probes[i] >= expected[i] && probes[i] <= expected[i] + 0.1;
    met = met && probesMet;
    std::printf("\n(goal: 5.0 12.5 23.8 within one flush interval)\n");
    std::printf("goals: %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}
