// A server that floods its client with small frames without pause (the 8-byte frame
// 04 00 00 00 ff ff ff ff over and over), over TCP and over KCP, for a few seconds. Printed per
// transport: the frames dispatched, the worst frame time under the flood against the worst
// frame time of the same client idle, and the process's resident memory before and at its peak
// during the flood. A sound client keeps every frame short and its memory bounded however fast
// the server writes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/SceneObject.h"
#include "engine/Settings.h"
#include "engine/test/World.h"
#include "kcp/KcpListener.h"
#include "net/TcpNet.h"
#include "net/UDPNet.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
constexpr auto kFlood = std::chrono::seconds(4);
constexpr auto kIdle = std::chrono::milliseconds(300);
constexpr int kFloodId = -1;

Bytes FloodChunk(size_t frames) {
    static const uint8_t frame[8] = {4, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
    Bytes chunk;
    for (size_t i = 0; i < frames; ++i)
        chunk.insert(chunk.end(), frame, frame + 8);
    return chunk;
}

// Resident memory in KiB.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// Floods the first TCP client with frames until told to stop.
class TcpFlooder {
public:
    TcpFlooder() {
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listenFd, 1) != 0 ||
            ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        port = ntohs(address.sin_port);
        worker = std::thread([this] { Run(); });
    }
    ~TcpFlooder() {
        stop = true;
        worker.join();
        ::close(listenFd);
    }
    void Run() {
        int client = ::accept(listenFd, nullptr, nullptr);
        Bytes chunk = FloodChunk(8192);
        while (!stop && client >= 0) {
            if (!flooding) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            pollfd fd{client, POLLOUT, 0};
            if (::poll(&fd, 1, 10) <= 0) continue;
            if (::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                errno != EAGAIN)
                break;
        }
        if (client >= 0) ::close(client);
    }
    int port = 0;
    std::atomic<bool> flooding{false}, stop{false};

private:
    int listenFd = -1;
    std::thread worker;
};

// Floods every KCP client it has heard from, keeping a bounded backlog in the session.
class KcpFlooder {
public:
    KcpFlooder() : listener("127.0.0.1", 0) {
        port = listener.port();
        worker = std::thread([this] { Run(); });
    }
    ~KcpFlooder() {
        stop = true;
        worker.join();
    }
    void Run() {
        Bytes chunk = FloodChunk(1024);
        keel::kcp::KcpListener::PeerId peer = 0;
        while (!stop) {
            pollfd fd{listener.fd(), POLLIN, 0};
            ::poll(&fd, 1, flooding ? 0 : std::max(1, listener.NextWakeMs(5)));
            listener.Poll(
                [&](keel::kcp::KcpListener::PeerId from, const uint8_t*, size_t) { peer = from; });
            if (flooding && peer != 0 && listener.WaitSnd(peer) < 64)
                listener.Send(peer, chunk.data(), chunk.size());
            listener.Update();
        }
    }
    uint16_t port = 0;
    std::atomic<bool> flooding{false}, stop{false};

private:
    keel::kcp::KcpListener listener;
    std::thread worker;
};

struct Result {
    size_t frames = 0;
    double idleWorstMs = 0, floodWorstMs = 0;
    long rssBefore = 0, rssPeak = 0;
};

// Steps frames for `span`, returning the worst frame time; `watch` runs after every frame.
double StepFor(keel::engine::test::World& world, Clock::duration span,
               const std::function<void()>& watch) {
    double worst = 0;
    auto end = Clock::now() + span;
    while (Clock::now() < end) {
        auto start = Clock::now();
        world.Step();
        worst = std::max(worst,
                         std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        watch();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return worst;
}

template <class Flooder, class Connect>
Result Flood(Connect connect) {
    keel::engine::test::World world;
    auto* host = keel::engine::SceneObject::Create("Flooded");
    Flooder flooder;
    Result result;
    auto client = connect(host, flooder.port, result.frames);
    bool ready = false;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!ready && Clock::now() < deadline) {
        world.Step();
        ready = client->IsConnected();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ready) throw std::runtime_error("flooded client did not connect");
    result.idleWorstMs = StepFor(world, kIdle, [] {});
    result.rssBefore = ResidentKiB();
    result.rssPeak = result.rssBefore;
    // Sampled beside the main thread: a frame that never ends must not hide the peak.
    std::atomic<bool> sampling{true};
    std::atomic<long> peak{result.rssBefore};
    std::thread sampler([&] {
        while (sampling) {
            peak = std::max(peak.load(), ResidentKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    flooder.flooding = true;
    result.floodWorstMs = StepFor(world, kFlood, [] {});
    flooder.flooding = false;
    sampling = false;
    sampler.join();
    result.rssPeak = peak;
    client->CloseAll();
    world.Step();
    flooder.stop = true;
    return result;
}

void Print(const char* name, const Result& r) {
    std::printf("%-5s %12zu %12.2f %12.2f %8.1f %12ld %12ld %10.1f\n", name, r.frames,
                r.idleWorstMs, r.floodWorstMs, r.floodWorstMs / std::max(r.idleWorstMs, 0.05),
                r.rssBefore / 1024, r.rssPeak / 1024,
                static_cast<double>(r.rssPeak - r.rssBefore) / 1024.0);
}

}  // namespace

int main() {
    keel::engine::Settings::Global().Set("net.desKey", "benchkey");
    keel::engine::Settings::Global().Set("net.desIv", "benchiv8");
    std::printf("%-5s %12s %12s %12s %8s %12s %12s %10s\n", "", "frames", "idle worst",
                "flood worst", "ratio", "RSS before", "RSS peak", "growth");
    std::printf("%-5s %12s %12s %12s %8s %12s %12s %10s\n", "", "dispatched", "frame ms",
                "frame ms", "", "MiB", "MiB", "MiB");
    Print("TCP", Flood<TcpFlooder>([](keel::engine::SceneObject* host, int port, size_t& frames) {
              auto client = keel::TcpNet::NewInstance("127.0.0.1", port, host->transform(), {});
              client->RegistFunc(kFloodId, [&frames](keel::NetPayload) { ++frames; });
              return client;
          }));
    Print("KCP", Flood<KcpFlooder>([](keel::engine::SceneObject* host, int port, size_t& frames) {
              auto client = keel::UDPNet::NewInstance("127.0.0.1", port, host->transform(), {});
              client->RegisterFunc(kFloodId, [&frames](keel::NetPayload) { ++frames; });
              // The server learns of a client from its first segment.
              client->SendDataToServer(keel::NetFrame::heartBeatBytes);
              return client;
          }));
    std::printf(
        "(flood of %lld s; the worst frame of the idle client, at least 0.05 ms, is the "
        "baseline)\n",
        static_cast<long long>(kFlood.count()));
    return 0;
}
