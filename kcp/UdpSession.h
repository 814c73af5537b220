// A client KCP session over one connected UDP socket: connect by host name, send into the KCP
// stream, read without blocking, tick the timers, close. Not safe for concurrent use: callers
// on several threads serialise their calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "kcp/Kcp.h"

namespace keel::kcp {

// Raised by Connect when the name has no address or the socket cannot be made.
class SessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class UdpSession {
public:
    UdpSession();
    ~UdpSession();
    UdpSession(const UdpSession&) = delete;
    UdpSession& operator=(const UdpSession&) = delete;

    // Write delay off: every Send is flushed to the network at once.
    void SetWriteDelay(bool on) { writeDelay = on; }
    // ACK without delay: acknowledgements go out right after the datagrams they answer.
    void SetAckNoDelay(bool on) { ackNoDelay = on; }
    // Segments that may wait unacknowledged before Send refuses more.
    void SetSendLimit(size_t segments) { sendLimit = segments; }

    // Resolves `host` (first address), opens a connected UDP socket and sets up the control
    // block: random conversation id, interval 30 ms, fast resend 2, no congestion window,
    // stream mode. Throws SessionError.
    void Connect(const std::string& host, uint16_t port);

    // Appends the bytes to the stream: their count, 0 when the send queue is full, -1 when
    // there is no socket.
    int Send(const uint8_t* data, size_t size);
    // Copies at most `size` received stream bytes to buffer + offset without blocking: their
    // count, 0 when none are ready, -1 when there is no socket.
    int Recv(uint8_t* buffer, size_t offset, size_t size);
    // Drives retransmission, acknowledgements and window probes.
    void Update();
    bool IsConnected() const { return fd >= 0 && connected; }
    // The UDP socket, to wait on for readability (-1 when closed).
    int socketFd() const { return fd; }
    void Close();

    // The control block of the open session, or null.
    const Kcp* kcp() const { return control.get(); }

private:
    uint32_t NowMs() const;
    void Drain();

    int fd = -1;
    bool connected = false;
    bool writeDelay = true;
    bool ackNoDelay = false;
    size_t sendLimit = 4096;
    std::unique_ptr<Kcp> control;
    std::unique_ptr<uint8_t[]> datagram;
};

}  // namespace keel::kcp
