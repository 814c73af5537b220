#include "kcp/Kcp.h"

#include <algorithm>
#include <cstring>

namespace keel::kcp {
namespace {

constexpr uint32_t kRtoNoDelay = 30, kRtoMin = 100, kRtoMax = 60000;
constexpr uint32_t kAskSend = 1, kAskTell = 2;
constexpr uint32_t kWndRcv = 128;
constexpr uint32_t kThreshMin = 2;
constexpr uint32_t kProbeInit = 5000, kProbeLimit = 120000;
// Flushes that tell a reopened window (WINS) until the peer sends again.
constexpr uint32_t kWindowTells = 4;

// Sequence numbers and timestamps wrap; their order is the sign of the difference.
int32_t Diff(uint32_t later, uint32_t earlier) {
    return static_cast<int32_t>(later - earlier);
}

uint8_t* Put8(uint8_t* at, uint32_t v) {
    *at = static_cast<uint8_t>(v);
    return at + 1;
}
uint8_t* Put16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
    return at + 2;
}
uint8_t* Put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
    return at + 4;
}
uint32_t Get16(const uint8_t* at) {
    return at[0] | (static_cast<uint32_t>(at[1]) << 8);
}
uint32_t Get32(const uint8_t* at) {
    return at[0] | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}

}  // namespace

Kcp::Kcp(uint32_t conv, Output out)
    : conversation(conv), output(std::move(out)), scratch((1400 + kOverhead) * 3) {}

uint32_t Kcp::ReadConv(const uint8_t* data, size_t size) {
    return size < 4 ? 0 : Get32(data);
}

int Kcp::Send(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(INT32_MAX)) return -1;
    size_t taken = 0;
    // A stream write first tops up the last queued segment.
    if (stream && !sendQueue.empty() && sendQueue.back().data.size() < mssBytes) {
        Segment& last = sendQueue.back();
        size_t extend = std::min(size, mssBytes - last.data.size());
        last.data.insert(last.data.end(), data, data + extend);
        taken = extend;
    }
    size_t rest = size - taken;
    if (rest == 0 && stream) return static_cast<int>(size);
    // Outside stream mode even an empty message travels, as one empty segment.
    size_t count = rest == 0 ? 1 : (rest + mssBytes - 1) / mssBytes;
    // Outside stream mode the peer must hold all fragments of a message in its window.
    if (!stream && count >= kWndRcv) return -2;
    for (size_t i = 0; i < count; ++i) {
        size_t len = std::min<size_t>(mssBytes, rest);
        Segment segment;
        segment.data.assign(data + taken, data + taken + len);
        segment.frg = stream ? 0 : static_cast<uint32_t>(count - i - 1);
        sendQueue.push_back(std::move(segment));
        taken += len;
        rest -= len;
    }
    return static_cast<int>(size);
}

int Kcp::PeekSize() const {
    if (receiveQueue.empty()) return -1;
    const Segment& front = receiveQueue.front();
    if (stream || front.frg == 0) return static_cast<int>(front.data.size() - front.offset);
    if (receiveQueue.size() < front.frg + 1) return -1;
    size_t total = 0;
    for (const Segment& s : receiveQueue) {
        total += s.data.size();
        if (s.frg == 0) break;
    }
    return static_cast<int>(total);
}

int Kcp::Recv(uint8_t* buffer, size_t size) {
    if (receiveQueue.empty()) return -1;
    bool recover = receiveQueue.size() >= rcvWnd;
    size_t copied = 0;
    if (stream) {
        while (copied < size && !receiveQueue.empty()) {
            Segment& front = receiveQueue.front();
            size_t n = std::min(size - copied, front.data.size() - front.offset);
            // An empty segment has no bytes to copy from (and no address either).
            if (n > 0) std::memcpy(buffer + copied, front.data.data() + front.offset, n);
            copied += n;
            front.offset += n;
            if (front.offset == front.data.size()) receiveQueue.pop_front();
        }
    } else {
        int peek = PeekSize();
        if (peek < 0) return -2;
        if (static_cast<size_t>(peek) > size) return -3;
        while (!receiveQueue.empty()) {
            Segment& front = receiveQueue.front();
            if (!front.data.empty())
                std::memcpy(buffer + copied, front.data.data(), front.data.size());
            copied += front.data.size();
            uint32_t frg = front.frg;
            receiveQueue.pop_front();
            if (frg == 0) break;
        }
    }
    MoveReadyToQueue();
    // The peer stopped sending when our queue was full; tell it there is room again.
    // A lost WINS would leave it waiting for its next probe (seconds): the next few flushes
    // tell it again, until it sends.
    if (recover && receiveQueue.size() < rcvWnd) windowTells = kWindowTells;
    return static_cast<int>(copied);
}

void Kcp::MoveReadyToQueue() {
    while (!receiveBuffer.empty() && receiveBuffer.front().sn == rcvNxt &&
           receiveQueue.size() < rcvWnd) {
        receiveQueue.push_back(std::move(receiveBuffer.front()));
        receiveBuffer.pop_front();
        ++rcvNxt;
    }
}

void Kcp::UpdateAck(int32_t rtt) {
    // The sample comes from a timestamp the peer echoes; one longer than the longest timeout
    // says nothing more, and a made-up one would overflow the averages below.
    rtt = std::min(rtt, static_cast<int32_t>(kRtoMax));
    if (rxSrtt == 0) {
        rxSrtt = rtt;
        rxRttval = rtt / 2;
    } else {
        int32_t delta = rtt > rxSrtt ? rtt - rxSrtt : rxSrtt - rtt;
        rxRttval = (3 * rxRttval + delta) / 4;
        rxSrtt = (7 * rxSrtt + rtt) / 8;
        if (rxSrtt < 1) rxSrtt = 1;
    }
    uint32_t rto =
        static_cast<uint32_t>(rxSrtt) + std::max(interval, static_cast<uint32_t>(4 * rxRttval));
    rxRto = std::clamp(rto, rxMinrto, kRtoMax);
    repairWait = std::min(rto, kRtoMax);
}

void Kcp::ShrinkBuffer() {
    sndUna = sendBuffer.empty() ? sndNxt : sendBuffer.front().sn;
}

// Removes the acknowledged segment; returns when the acknowledged copy was sent, in the order of
// this sender's transmissions, or 0 when that cannot be told (the segment is gone, or the ACK
// answers an earlier copy than its last one).
uint64_t Kcp::ParseAck(uint32_t sn, uint32_t ts) {
    if (Diff(sn, sndUna) < 0 || Diff(sn, sndNxt) >= 0) return 0;
    for (auto it = sendBuffer.begin(); it != sendBuffer.end(); ++it) {
        if (it->sn == sn) {
            uint64_t sentAs = it->ts == ts ? it->sentAs : 0;
            sendBuffer.erase(it);
            return sentAs;
        }
        if (Diff(sn, it->sn) < 0) break;
    }
    return 0;
}

void Kcp::ParseUna(uint32_t una) {
    while (!sendBuffer.empty() && Diff(una, sendBuffer.front().sn) > 0)
        sendBuffer.pop_front();
}

// An ACK of a later segment is evidence that an earlier one still unacknowledged was lost: one
// skip for each such segment; enough skips send it again before its timeout. Each ACK is a
// piece of evidence of its own (counting once per datagram repairs later when the ACKs of a
// flush share a datagram). Only the ACK of a copy sent after that segment's last transmission
// counts: one of something sent before the resend says nothing about whether the resend
// arrived. `sentAs` orders the acknowledged copy among our transmissions when it is known;
// otherwise its millisecond stamp must be later than the segment's.
void Kcp::ParseFastAck(uint32_t sn, uint32_t ts, uint64_t sentAs) {
    if (Diff(sn, sndUna) < 0 || Diff(sn, sndNxt) >= 0) return;
    for (Segment& s : sendBuffer) {
        if (Diff(sn, s.sn) <= 0) break;
        bool later = sentAs != 0 ? sentAs > s.sentAs : Diff(ts, s.ts) > 0;
        if (later) ++s.fastAck;
    }
}

void Kcp::ParseData(Segment&& segment) {
    uint32_t sn = segment.sn;
    if (Diff(sn, rcvNxt + rcvWnd) >= 0 || Diff(sn, rcvNxt) < 0) return;
    auto it = receiveBuffer.end();
    bool repeat = false;
    while (it != receiveBuffer.begin()) {
        auto prev = std::prev(it);
        if (prev->sn == sn) {
            repeat = true;
            break;
        }
        if (Diff(sn, prev->sn) > 0) break;
        it = prev;
    }
    if (!repeat) receiveBuffer.insert(it, std::move(segment));
    MoveReadyToQueue();
}

int Kcp::Input(const uint8_t* data, size_t size) {
    if (data == nullptr || size < kOverhead) return -1;
    uint32_t prevUna = sndUna;
    while (size >= kOverhead) {
        uint32_t conv = Get32(data);
        if (conv != conversation) return -1;
        uint32_t cmd = data[4], frg = data[5], wnd = Get16(data + 6);
        uint32_t ts = Get32(data + 8), sn = Get32(data + 12), una = Get32(data + 16);
        uint32_t len = Get32(data + 20);
        data += kOverhead;
        size -= kOverhead;
        if (size < len) return -2;
        if (cmd < kCmdPush || cmd > kCmdWins) return -3;

        rmtWnd = wnd;
        ParseUna(una);
        ShrinkBuffer();
        if (cmd == kCmdAck) {
            if (Diff(current, ts) >= 0) UpdateAck(Diff(current, ts));
            uint64_t sentAs = ParseAck(sn, ts);
            ShrinkBuffer();
            ParseFastAck(sn, ts, sentAs);
        } else if (cmd == kCmdPush) {
            windowTells = 0;
            if (Diff(sn, rcvNxt + rcvWnd) < 0) {
                ackList.emplace_back(sn, ts);
                if (Diff(sn, rcvNxt) >= 0) {
                    Segment segment;
                    segment.conv = conv;
                    segment.cmd = cmd;
                    segment.frg = frg;
                    segment.wnd = wnd;
                    segment.ts = ts;
                    segment.sn = sn;
                    segment.una = una;
                    segment.data.assign(data, data + len);
                    ParseData(std::move(segment));
                }
            }
        } else if (cmd == kCmdWask) {
            probe |= kAskTell;
        }
        data += len;
        size -= len;
    }

    // Congestion window growth when new data was acknowledged.
    if (Diff(sndUna, prevUna) > 0 && cwnd < rmtWnd) {
        uint32_t mss = mssBytes;
        if (cwnd < ssthresh) {
            ++cwnd;
            incr += mss;
        } else {
            if (incr < mss) incr = mss;
            incr += (mss * mss) / incr + mss / 16;
            if ((cwnd + 1) * mss <= incr) cwnd = (incr + mss - 1) / (mss > 0 ? mss : 1);
        }
        if (cwnd > rmtWnd) {
            cwnd = rmtWnd;
            incr = rmtWnd * mss;
        }
    }
    return 0;
}

uint32_t Kcp::UnusedWindow() const {
    return receiveQueue.size() < rcvWnd ? rcvWnd - static_cast<uint32_t>(receiveQueue.size()) : 0;
}

uint8_t* Kcp::Encode(uint8_t* at, const Segment& s) const {
    at = Put32(at, s.conv);
    at = Put8(at, s.cmd);
    at = Put8(at, s.frg);
    at = Put16(at, s.wnd);
    at = Put32(at, s.ts);
    at = Put32(at, s.sn);
    at = Put32(at, s.una);
    return Put32(at, static_cast<uint32_t>(s.data.size()));
}

// Sends the datagram built so far when `extra` more bytes would not fit into the MTU.
void Kcp::Emit(uint8_t*& at, size_t extra) {
    if (static_cast<size_t>(at - scratch.data()) + extra > mtuBytes) FlushDatagram(at);
}

void Kcp::FlushDatagram(uint8_t*& at) {
    size_t size = static_cast<size_t>(at - scratch.data());
    if (size > 0 && output) output(scratch.data(), size);
    at = scratch.data();
}

void Kcp::Flush() {
    if (!updated) return;
    Segment header;
    header.conv = conversation;
    header.cmd = kCmdAck;
    header.wnd = UnusedWindow();
    header.una = rcvNxt;
    uint8_t* at = scratch.data();

    for (auto [sn, ts] : ackList) {
        Emit(at, kOverhead);
        header.sn = sn;
        header.ts = ts;
        at = Encode(at, header);
    }
    ackList.clear();

    // Window probes while the peer reports a full receive queue.
    if (rmtWnd == 0) {
        if (probeWait == 0) {
            probeWait = kProbeInit;
            tsProbe = current + probeWait;
        } else if (Diff(current, tsProbe) >= 0) {
            if (probeWait < kProbeInit) probeWait = kProbeInit;
            probeWait = std::min(probeWait + probeWait / 2, kProbeLimit);
            tsProbe = current + probeWait;
            probe |= kAskSend;
        }
    } else {
        tsProbe = 0;
        probeWait = 0;
    }
    header.sn = 0;
    header.ts = 0;
    if (windowTells > 0) {
        --windowTells;
        probe |= kAskTell;
    }
    if (probe & kAskSend) {
        header.cmd = kCmdWask;
        Emit(at, kOverhead);
        at = Encode(at, header);
    }
    if (probe & kAskTell) {
        header.cmd = kCmdWins;
        Emit(at, kOverhead);
        at = Encode(at, header);
    }
    probe = 0;

    uint32_t window = std::min(sndWnd, rmtWnd);
    if (!noCwnd) window = std::min(cwnd, window);
    // The send window bounds the segments in flight, not the span from the oldest one: while a
    // gap is repaired the segments acknowledged behind it make room for new ones, which keeps
    // the link busy and brings the evidence that shows a lost repair. Every sn stays below
    // una + the peer's free window, so the peer has room for whatever arrives out of order.
    while (sendBuffer.size() < window && Diff(sndNxt, sndUna + rmtWnd) < 0 && !sendQueue.empty()) {
        Segment segment = std::move(sendQueue.front());
        sendQueue.pop_front();
        segment.conv = conversation;
        segment.cmd = kCmdPush;
        segment.wnd = header.wnd;
        segment.ts = current;
        segment.sn = sndNxt++;
        segment.una = rcvNxt;
        segment.resendTs = current;
        segment.rto = rxRto;
        segment.fastAck = 0;
        segment.xmit = 0;
        sendBuffer.push_back(std::move(segment));
    }

    uint32_t resent = fastResend > 0 ? static_cast<uint32_t>(fastResend) : 0xffffffffu;
    uint32_t rtoMin = nodelay == 0 ? (rxRto >> 3) : 0;
    bool lost = false, change = false;
    for (Segment& s : sendBuffer) {
        bool needSend = false;
        if (s.xmit == 0) {
            needSend = true;
            ++s.xmit;
            s.rto = rxRto;
            s.resendTs = current + s.rto + rtoMin;
        } else if (Diff(current, s.resendTs) >= 0) {
            needSend = true;
            ++s.xmit;
            ++resendCount;
            if (nodelay == 0) {
                s.rto += std::max(s.rto, rxRto);
            } else {
                uint32_t step = nodelay < 2 ? s.rto : rxRto;
                s.rto += step / 2;
            }
            s.resendTs = current + s.rto;
            lost = true;
        } else if (s.fastAck >= resent) {
            // No cap on fast resends of one segment: a skip counts only for an ACK of a copy
            // sent after this segment's last transmission, so each one is fresh evidence that
            // it was lost. With a cap, a segment unlucky enough to be lost that often waits
            // for its grown timeout while the whole window stands behind it.
            needSend = true;
            ++s.xmit;
            ++resendCount;
            s.fastAck = 0;
            // A repair that is lost shows no further evidence while the window waits for it;
            // it is sent again after one round trip and its margin, not after a grown RTO.
            s.resendTs = current + repairWait;
            change = true;
        }
        if (!needSend) continue;
        s.ts = current;
        s.sentAs = ++sentCount;
        s.wnd = header.wnd;
        s.una = rcvNxt;
        Emit(at, kOverhead + s.data.size());
        at = Encode(at, s);
        if (!s.data.empty()) {
            std::memcpy(at, s.data.data(), s.data.size());
            at += s.data.size();
        }
        if (s.xmit >= deadLink) dead = true;
    }
    FlushDatagram(at);

    if (change) {
        uint32_t inflight = sndNxt - sndUna;
        ssthresh = std::max(inflight / 2, kThreshMin);
        cwnd = ssthresh + resent;
        incr = cwnd * mssBytes;
    }
    if (lost) {
        ssthresh = std::max(window / 2, kThreshMin);
        cwnd = 1;
        incr = mssBytes;
    }
    if (cwnd < 1) {
        cwnd = 1;
        incr = mssBytes;
    }
}

void Kcp::Update(uint32_t nowMs) {
    current = nowMs;
    if (!updated) {
        updated = true;
        tsFlush = current;
    }
    int32_t slap = Diff(current, tsFlush);
    // A clock jump of more than ten seconds either way starts the schedule afresh.
    if (slap >= 10000 || slap < -10000) {
        tsFlush = current;
        slap = 0;
    }
    if (slap >= 0) {
        tsFlush += interval;
        if (Diff(current, tsFlush) >= 0) tsFlush = current + interval;
        Flush();
    }
}

uint32_t Kcp::Check(uint32_t nowMs) const {
    if (!updated) return nowMs;
    uint32_t flushAt = tsFlush;
    if (Diff(nowMs, flushAt) >= 10000 || Diff(nowMs, flushAt) < -10000) flushAt = nowMs;
    if (Diff(nowMs, flushAt) >= 0) return nowMs;
    int32_t minimal = Diff(flushAt, nowMs);
    for (const Segment& s : sendBuffer) {
        int32_t diff = Diff(s.resendTs, nowMs);
        if (diff <= 0) return nowMs;
        minimal = std::min(minimal, diff);
    }
    minimal = std::min(minimal, static_cast<int32_t>(interval));
    return nowMs + static_cast<uint32_t>(minimal);
}

void Kcp::SetNoDelay(int nd, int iv, int resend, bool nc) {
    if (nd >= 0) {
        nodelay = static_cast<uint32_t>(nd);
        rxMinrto = nd ? kRtoNoDelay : kRtoMin;
    }
    if (iv >= 0) interval = std::clamp(static_cast<uint32_t>(iv), 10u, 5000u);
    if (resend >= 0) fastResend = resend;
    noCwnd = nc;
}

void Kcp::SetWindowSize(uint32_t sendWindow, uint32_t receiveWindow) {
    if (sendWindow > 0) sndWnd = sendWindow;
    // The receive window must hold the fragments of the largest message.
    if (receiveWindow > 0) rcvWnd = std::max(receiveWindow, kWndRcv);
}

bool Kcp::SetMtu(uint32_t mtu) {
    if (mtu < 50) return false;
    mtuBytes = mtu;
    mssBytes = mtu - kOverhead;
    scratch.assign((mtu + kOverhead) * 3, 0);
    return true;
}

}  // namespace keel::kcp
