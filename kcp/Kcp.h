// The KCP protocol control block: reliable, ordered delivery over an unreliable datagram link.
// It speaks the published segment format, so a standard KCP peer understands it; the caller
// feeds it datagrams (Input), drives its timers (Update) and carries its output datagrams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace keel::kcp {

class Kcp {
public:
    // Called with each datagram the control block wants sent.
    using Output = std::function<void(const uint8_t* data, size_t size)>;

    static constexpr uint32_t kOverhead = 24;
    static constexpr uint8_t kCmdPush = 81, kCmdAck = 82, kCmdWask = 83, kCmdWins = 84;

    Kcp(uint32_t conv, Output output);

    // Queues user bytes; returns the count taken, or a negative number (-1 bad size,
    // -2 a message needs more fragments than the receive window allows).
    int Send(const uint8_t* data, size_t size);
    // Takes received bytes: one whole message, or in stream mode at most `size` bytes of the
    // stream. Returns the count, -1 when nothing is ready, -2/-3 when a message does not fit.
    int Recv(uint8_t* buffer, size_t size);
    // Size of the next message (stream mode: bytes of the next segment), -1 when none is ready.
    int PeekSize() const;

    // Feeds one datagram; returns 0, or a negative number for a malformed or foreign one.
    int Input(const uint8_t* data, size_t size);
    // Drives the timers with the caller's millisecond clock; flushes once per interval.
    void Update(uint32_t nowMs);
    // When Update next has work to do.
    uint32_t Check(uint32_t nowMs) const;
    // Sends pending ACKs, probes and due segments now (at the time of the last Update).
    void Flush();

    void SetNoDelay(int nodelay, int interval, int resend, bool noCongestionWindow);
    void SetWindowSize(uint32_t sendWindow, uint32_t receiveWindow);
    bool SetMtu(uint32_t mtu);
    void SetStream(bool on) { stream = on; }
    void SetDeadLink(uint32_t transmissions) { deadLink = transmissions; }

    uint32_t conv() const { return conversation; }
    uint32_t mtu() const { return mtuBytes; }
    uint32_t mss() const { return mssBytes; }
    // Segments not yet acknowledged (queued or in flight).
    size_t WaitSnd() const { return sendBuffer.size() + sendQueue.size(); }
    // True once one segment was sent deadLink times without an acknowledgement.
    bool deadLinkReached() const { return dead; }
    uint32_t rto() const { return rxRto; }
    uint32_t srtt() const { return static_cast<uint32_t>(rxSrtt); }
    uint64_t retransmissions() const { return resendCount; }

    // Reads the conversation id of a datagram (0 when it is too short).
    static uint32_t ReadConv(const uint8_t* data, size_t size);

private:
    struct Segment {
        uint32_t conv = 0, cmd = 0, frg = 0, wnd = 0, ts = 0, sn = 0, una = 0;
        uint32_t resendTs = 0, rto = 0, fastAck = 0, xmit = 0;
        uint64_t sentAs = 0;  // this sender's count of transmissions at its last one
        size_t offset = 0;    // bytes already read from a stream segment
        std::vector<uint8_t> data;
    };

    void UpdateAck(int32_t rtt);
    void ShrinkBuffer();
    uint64_t ParseAck(uint32_t sn, uint32_t ts);
    void ParseUna(uint32_t una);
    void ParseFastAck(uint32_t sn, uint32_t ts, uint64_t sentAs);
    void ParseData(Segment&& segment);
    void MoveReadyToQueue();
    uint32_t UnusedWindow() const;
    uint8_t* Encode(uint8_t* at, const Segment& segment) const;
    void Emit(uint8_t*& at, size_t extra);
    void FlushDatagram(uint8_t*& at);

    uint32_t conversation;
    Output output;
    uint32_t mtuBytes = 1400, mssBytes = 1400 - kOverhead;
    uint32_t sndUna = 0, sndNxt = 0, rcvNxt = 0;
    uint32_t ssthresh = 2;
    int32_t rxRttval = 0, rxSrtt = 0;
    uint32_t rxRto = 200, rxMinrto = 100;
    uint32_t repairWait = 200;  // wait after a fast resend: the RTO before its lower bound
    uint32_t sndWnd = 32, rcvWnd = 128, rmtWnd = 128, cwnd = 0, probe = 0;
    uint32_t current = 0, interval = 100, tsFlush = 100;
    uint32_t nodelay = 0;
    bool updated = false;
    uint32_t tsProbe = 0, probeWait = 0;
    uint32_t windowTells = 0;  // flushes left that tell the peer our reopened window (WINS)
    uint32_t deadLink = 20, incr = 0;
    int fastResend = 0;
    bool noCwnd = false, stream = false, dead = false;
    uint64_t resendCount = 0;
    uint64_t sentCount = 0;  // every transmission, first ones included

    std::deque<Segment> sendQueue, sendBuffer, receiveQueue, receiveBuffer;
    std::vector<std::pair<uint32_t, uint32_t>> ackList;  // (sn, ts)
    std::vector<uint8_t> scratch;
};

}  // namespace keel::kcp
