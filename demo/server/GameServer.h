// The demo game server: speaks the client frame over TCP and over KCP on one address. It answers
// a heartbeat (id 10) with a heartbeat, "hello NAME" (id 1001, enciphered) with id 1002 and the
// enciphered "welcome NAME", and echoes the payload of id 1003 back with id 1004. A close frame
// (id 0) ends that client's connection.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace keel::demo {

class GameServer {
public:
    struct Options {
        std::string host = "127.0.0.1";
        uint16_t tcpPort = 0;  // 0: any free port
        uint16_t kcpPort = 0;
        std::vector<uint8_t> key;  // DES key and IV, 8 bytes each
        std::vector<uint8_t> iv;
        bool logFrames = false;  // a line per frame answered (hello, echo, close)
        // KCP addresses that have not yet sent a whole frame, held at most
        // (setting kcp.listener.maxPendingPeers).
        size_t maxPendingPeers = 8192;
    };

    // Binds both ports; throws std::runtime_error when one cannot be bound or the cipher
    // values are not 8 bytes each.
    explicit GameServer(Options options);
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    uint16_t tcpPort() const;
    uint16_t kcpPort() const;

    // Serves until Stop is called (from any thread or a signal handler's thread).
    void Run();
    void Stop();

    // The frames that answer one received frame (the whole frames, ready to send). `close` is
    // set for a close frame.
    std::vector<std::vector<uint8_t>> Answer(int msgId, const std::vector<uint8_t>& payload,
                                             const std::string& peer, bool& close) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace keel::demo
