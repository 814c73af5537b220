// The whole TCP client path over loopback: frames received on the I/O thread, parsed, queued and
// dispatched to a handler on the main thread by the Updater, against the floor of the same work:
// one thread reading the socket, cutting the frames and deciphering the payloads, with nothing
// handed between threads. Frames per second of both and their ratio are printed, for frames
// without payload (the framing path alone) and with 64-byte enciphered payloads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/SceneObject.h"
#include "engine/Settings.h"
#include "engine/test/World.h"
#include "net/NetFrame.h"
#include "net/TcpNet.h"
#include "util/DesCbc.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Accepts one connection and writes `stream` to it, then closes it.
class OneShotSender {
public:
    explicit OneShotSender(const Bytes& bytes) : stream(bytes) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 1) != 0)
            throw std::runtime_error("cannot listen");
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        worker = std::thread([this] {
            int client = ::accept(fd, nullptr, nullptr);
            for (size_t sent = 0; client >= 0 && sent < stream.size();) {
                ssize_t n =
                    ::send(client, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            // Keep the connection open until the reader is done, so no end-of-stream races it.
            char byte;
            if (client >= 0) (void)::recv(client, &byte, 1, 0);
            if (client >= 0) ::close(client);
        });
    }
    ~OneShotSender() {
        worker.join();
        ::close(fd);
    }
    int port = 0;

private:
    const Bytes& stream;
    int fd = -1;
    std::thread worker;
};

Bytes MakeStream(const Bytes& payload, size_t frames) {
    Bytes stream;
    auto length = keel::NetFrame::IntoBytesBigEnd(static_cast<int>(payload.size() + 4));
    auto id = keel::NetFrame::IntoBytesBigEnd(1004);
    for (size_t i = 0; i < frames; ++i) {
        stream.insert(stream.end(), length.begin(), length.end());
        stream.insert(stream.end(), id.begin(), id.end());
        stream.insert(stream.end(), payload.begin(), payload.end());
    }
    return stream;
}

double FloorSeconds(const Bytes& stream, size_t frames, const keel::NetCipher& cipher) {
    OneShotSender sender(stream);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(sender.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect");
    std::vector<uint8_t> buffer(keel::NetFrame::BufferSize);
    auto start = Clock::now();
    size_t parsed = 0, remainder = 0, payloadBytes = 0;
    while (parsed < frames) {
        ssize_t n = ::recv(fd, buffer.data() + remainder, buffer.size() - remainder, 0);
        if (n <= 0) break;
        remainder = keel::NetFrame::Parse(buffer.data(), remainder + static_cast<size_t>(n), cipher,
                                          [&](int, keel::NetPayload payload) {
                                              ++parsed;
                                              if (payload) payloadBytes += payload->size();
                                          });
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    if (parsed < frames || payloadBytes == static_cast<size_t>(-1))
        throw std::runtime_error("floor: stream ended early");
    return seconds;
}

double ClientSeconds(const Bytes& stream, size_t frames) {
    OneShotSender sender(stream);
    keel::engine::test::World world;
    auto* host = keel::engine::SceneObject::Create("Bench");
    bool connected = false;
    size_t dispatched = 0;
    auto client = keel::TcpNet::NewInstance("127.0.0.1", sender.port, host->transform(),
                                            [&] { connected = true; });
    client->RegistFunc(1004, [&](keel::NetPayload) { ++dispatched; });
    while (!connected)
        world.Step();
    auto start = Clock::now();
    // Frames come at 2 kHz, far faster than a game's, but paced as a game's are: a main thread
    // spinning without pause would take CPU time from the I/O thread it measures.
    while (dispatched < frames) {
        world.Step();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    client->CloseAll();
    world.Step();
    return seconds;
}

}  // namespace

int main() {
    keel::engine::Settings::Global().Set("net.desKey", "benchkey");
    keel::engine::Settings::Global().Set("net.desIv", "benchiv8");
    const Bytes key = {'b', 'e', 'n', 'c', 'h', 'k', 'e', 'y'};
    const Bytes iv = {'b', 'e', 'n', 'c', 'h', 'i', 'v', '8'};
    struct Case {
        const char* name;
        Bytes payload;
        size_t frames;
    };
    const Case cases[] = {
        {"empty payload", {}, 400000},
        {"64-byte payload", keel::DesCbc::Encrypt(Bytes(64, 9), key, iv), 400000}};
    const keel::NetCipher cipher{key, iv, true};
    std::printf("%-18s %16s %16s %8s\n", "frames", "client frames/s", "floor frames/s", "ratio");
    for (const Case& c : cases) {
        Bytes stream = MakeStream(c.payload, c.frames);
        double client = 1e9, plain = 1e9;
        for (int round = 0; round < 5; ++round) {
            plain = std::min(plain, FloorSeconds(stream, c.frames, cipher));
            client = std::min(client, ClientSeconds(stream, c.frames));
        }
        double n = static_cast<double>(c.frames);
        std::printf("%-18s %16.0f %16.0f %8.3f\n", c.name, n / client, n / plain, plain / client);
    }
    return 0;
}
