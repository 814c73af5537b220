// Game servers for the client tests, on 127.0.0.1 and their own threads: they record every frame
// a client sends, answer heartbeats when told to, and send whatever bytes a test gives them.
// TcpFrameServer speaks TCP, KcpFrameServer KCP over UDP (optionally behind a lossy relay).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kcp/KcpListener.h"

namespace keel::test {

using Bytes = std::vector<uint8_t>;

// A frame: 4-byte little-endian length (id plus payload), 4-byte id, payload.
Bytes MakeFrame(int msgId, const Bytes& payload);

// A loopback port that was free a moment ago: nobody listens on it (TCP) or serves it (UDP).
int UnusedTcpPort();
int UnusedUdpPort();

struct ReceivedFrame {
    int msgId;
    Bytes payload;
};

// What both servers record, parsed from the byte stream of their client.
class FrameLog {
public:
    // Appends stream bytes, cuts whole frames and returns those new frames' ids.
    std::vector<int> Add(const uint8_t* data, size_t size);
    std::vector<ReceivedFrame> frames() const;
    int Count(int msgId) const;
    // Waits until at least `count` frames with that id arrived.
    bool WaitFor(int msgId, int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // A new connection: bytes of an unfinished frame from the last one are dropped.
    void NewStream();
    void Clear();

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    Bytes pending;
    std::vector<ReceivedFrame> received;
};

class TcpFrameServer {
public:
    TcpFrameServer();
    ~TcpFrameServer();

    uint16_t port() const { return boundPort; }
    FrameLog& log() { return frames; }
    // Heartbeat frames (id 10) are answered with a heartbeat unless switched off.
    std::atomic<bool> replyHeartBeats{true};

    // Waits until `n` clients have connected in all.
    bool WaitForClients(int n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Writes bytes to the newest client (blocking until written).
    void Send(const Bytes& bytes);
    // Closes the newest client's connection.
    void DropClient();
    int clientsAccepted() const { return accepted.load(); }

private:
    void Run();

    int listenFd = -1;
    int clientFd = -1;  // guarded by mutex
    uint16_t boundPort = 0;
    std::mutex mutex;
    std::condition_variable acceptedChanged;
    std::atomic<int> accepted{0};
    std::atomic<bool> stopping{false};
    FrameLog frames;
    std::thread worker;
};

class KcpFrameServer {
public:
    KcpFrameServer();
    ~KcpFrameServer();

    uint16_t port() const { return boundPort; }
    FrameLog& log() { return frames; }
    std::atomic<bool> replyHeartBeats{true};

    // Waits until a client's first segment arrived.
    bool WaitForClient(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Appends bytes to the newest client's stream; `chunk` > 0 cuts them into writes of that size.
    void Send(const Bytes& bytes, size_t chunk = 0);

private:
    void Run();

    std::unique_ptr<kcp::KcpListener> listener;  // used on the worker thread, or under mutex
    uint16_t boundPort = 0;
    mutable std::mutex mutex;
    std::condition_variable clientChanged;
    kcp::KcpListener::PeerId newest = 0;
    std::atomic<bool> stopping{false};
    FrameLog frames;
    std::thread worker;
};

}  // namespace keel::test
