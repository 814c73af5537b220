// The control block against the published wire format and over a lossy simulated link.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kcp/Kcp.h"
#include "kcp/KcpListener.h"
#include "support/LinkSimulator.h"

namespace keel::kcp {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Le32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

struct Header {
    uint32_t conv, cmd, frg, wnd, ts, sn, una, len;
};

std::vector<Header> Segments(const Bytes& datagram) {
    std::vector<Header> out;
    for (size_t at = 0; at + 24 <= datagram.size();) {
        Header h{Le32(datagram, at),
                 datagram[at + 4],
                 datagram[at + 5],
                 static_cast<uint32_t>(datagram[at + 6] | (datagram[at + 7] << 8)),
                 Le32(datagram, at + 8),
                 Le32(datagram, at + 12),
                 Le32(datagram, at + 16),
                 Le32(datagram, at + 20)};
        out.push_back(h);
        at += 24 + h.len;
    }
    return out;
}

// Two control blocks joined by a simulated link, driven by a virtual millisecond clock.
struct LinkedPair {
    explicit LinkedPair(test::LinkProfile profile, bool stream = true, uint32_t seed = 7)
        : link(profile, seed) {
        a = std::make_unique<Kcp>(42, [this](const uint8_t* d, size_t n) { Put(0, d, n); });
        b = std::make_unique<Kcp>(42, [this](const uint8_t* d, size_t n) { Put(1, d, n); });
        for (Kcp* k : {a.get(), b.get()}) {
            k->SetNoDelay(0, 30, 2, true);
            k->SetStream(stream);
        }
    }
    void Step(uint32_t ms = 1) {
        for (uint32_t i = 0; i < ms; ++i) {
            ++now;
            link.Poll(now, [this](int direction, const Bytes& d) {
                Kcp& to = direction == 0 ? *b : *a;
                to.Update(now);
                to.Input(d.data(), d.size());
                to.Flush();  // ACK without delay
            });
            a->Update(now);
            b->Update(now);
        }
    }
    void Put(int direction, const uint8_t* d, size_t n) {
        if (drop && drop(direction, Bytes(d, d + n))) return;
        link.Send(direction, d, n, now);
    }
    uint32_t now = 1000;
    test::LinkSimulator link;
    // Drops the datagrams it picks (direction 0: from a), on top of what the link does.
    std::function<bool(int direction, const Bytes& datagram)> drop;
    std::unique_ptr<Kcp> a, b;
};

Bytes Pattern(size_t size, uint32_t seed) {
    Bytes out(size);
    std::mt19937 random(seed);
    for (auto& byte : out)
        byte = static_cast<uint8_t>(random());
    return out;
}

TEST(KcpWire, PushSegmentCarriesThePublishedHeader) {
    std::vector<Bytes> sent;
    Kcp kcp(0x11223344, [&](const uint8_t* d, size_t n) { sent.emplace_back(d, d + n); });
    kcp.Update(5000);
    ASSERT_EQ(kcp.Send(reinterpret_cast<const uint8_t*>("abc"), 3), 3);
    kcp.Flush();
    ASSERT_EQ(sent.size(), 1u);
    const Bytes expected = {0x44, 0x33, 0x22, 0x11, 81, 0, 128, 0, 0x88, 0x13, 0,   0,   0,  0,
                            0,    0,    0,    0,    0,  0, 3,   0, 0,    0,    'a', 'b', 'c'};
    EXPECT_EQ(sent[0], expected);
}

TEST(KcpWire, PushIsAcknowledgedWithItsSnAndTs) {
    std::vector<Bytes> fromA, fromB;
    Kcp a(9, [&](const uint8_t* d, size_t n) { fromA.emplace_back(d, d + n); });
    Kcp b(9, [&](const uint8_t* d, size_t n) { fromB.emplace_back(d, d + n); });
    a.Update(100);
    b.Update(100);
    a.Send(reinterpret_cast<const uint8_t*>("x"), 1);
    a.Flush();
    ASSERT_EQ(b.Input(fromA[0].data(), fromA[0].size()), 0);
    b.Flush();
    ASSERT_EQ(fromB.size(), 1u);
    auto acks = Segments(fromB[0]);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].cmd, 82u);
    EXPECT_EQ(acks[0].sn, 0u);
    EXPECT_EQ(acks[0].ts, 100u);
    EXPECT_EQ(acks[0].una, 1u);
    EXPECT_EQ(acks[0].len, 0u);
    a.Update(160);
    a.Input(fromB[0].data(), fromB[0].size());
    EXPECT_EQ(a.WaitSnd(), 0u);
    EXPECT_EQ(a.srtt(), 60u);
}

TEST(KcpWire, MalformedAndForeignDatagramsAreRejected) {
    Kcp kcp(5, nullptr);
    Bytes good(24, 0);
    good[0] = 5;
    good[4] = 81;
    struct Case {
        const char* name;
        Bytes datagram;
        int result;
    };
    Bytes foreign = good;
    foreign[0] = 6;
    Bytes badCmd = good;
    badCmd[4] = 99;
    Bytes longLen = good;
    longLen[20] = 10;
    const Case cases[] = {{"short", Bytes(23, 0), -1},
                          {"foreign conv", foreign, -1},
                          {"length past the end", longLen, -2},
                          {"unknown command", badCmd, -3}};
    for (const auto& c : cases) {
        EXPECT_EQ(kcp.Input(c.datagram.data(), c.datagram.size()), c.result) << c.name;
    }
    uint8_t out[8];
    EXPECT_EQ(kcp.Recv(out, sizeof out), -1);
}

TEST(KcpStream, SmallWritesShareOneSegmentAndReadsStopAtTheCallersLength) {
    std::vector<Bytes> sent;
    Kcp a(1, [&](const uint8_t* d, size_t n) { sent.emplace_back(d, d + n); });
    Kcp b(1, nullptr);
    a.SetStream(true);
    b.SetStream(true);
    a.Update(0);
    b.Update(0);
    a.Send(reinterpret_cast<const uint8_t*>("hello "), 6);
    a.Send(reinterpret_cast<const uint8_t*>("world"), 5);
    a.Flush();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(Segments(sent[0]).size(), 1u);
    b.Input(sent[0].data(), sent[0].size());
    char out[16] = {};
    EXPECT_EQ(b.Recv(reinterpret_cast<uint8_t*>(out), 4), 4);
    EXPECT_EQ(std::string(out, 4), "hell");
    EXPECT_EQ(b.Recv(reinterpret_cast<uint8_t*>(out), 16), 7);
    EXPECT_EQ(std::string(out, 7), "o world");
    EXPECT_EQ(b.Recv(reinterpret_cast<uint8_t*>(out), 16), -1);
}

TEST(KcpMessage, MessagesKeepTheirBoundariesAndNeedRoom) {
    LinkedPair pair({}, /*stream=*/false);
    Bytes big = Pattern(5000, 3), small = {1, 2, 3};
    pair.a->Send(big.data(), big.size());
    pair.a->Send(small.data(), small.size());
    pair.Step(200);
    Bytes out(6000);
    EXPECT_EQ(pair.b->PeekSize(), 5000);
    EXPECT_EQ(pair.b->Recv(out.data(), 100), -3);
    ASSERT_EQ(pair.b->Recv(out.data(), out.size()), 5000);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5000), big);
    ASSERT_EQ(pair.b->Recv(out.data(), out.size()), 3);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), small);
}

// An empty segment (an empty message, or one a peer sends in stream mode) is read as nothing
// and the bytes behind it still come out.
TEST(KcpMessage, EmptySegmentsAreReadAsNothing) {
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream" : "message");
        std::vector<Bytes> sent;
        Kcp a(1, [&](const uint8_t* d, size_t n) { sent.emplace_back(d, d + n); });
        Kcp b(1, nullptr);
        a.SetNoDelay(0, 30, 2, true);
        b.SetStream(stream);
        a.Update(0);
        b.Update(0);
        Bytes tail = {7, 8};
        a.Send(nullptr, 0);  // message mode: one empty segment
        a.Send(tail.data(), tail.size());
        a.Flush();
        for (const Bytes& d : sent)
            ASSERT_EQ(b.Input(d.data(), d.size()), 0);
        uint8_t out[8] = {};
        if (!stream) EXPECT_EQ(b.Recv(out, sizeof out), 0);
        ASSERT_EQ(b.Recv(out, sizeof out), 2);
        EXPECT_EQ(Bytes(out, out + 2), tail);
    }
}

struct LossCase {
    const char* name;
    test::LinkProfile profile;
};

// Test listings show the row's name, not its bytes.
void PrintTo(const LossCase& c, std::ostream* os) {
    *os << c.name;
}

class KcpLossyLink : public ::testing::TestWithParam<LossCase> {};

// Every byte arrives once and in order, whatever the link does to the datagrams.
TEST_P(KcpLossyLink, StreamArrivesWholeAndInOrder) {
    LinkedPair pair(GetParam().profile);
    Bytes stream = Pattern(300'000, 11), received;
    size_t offset = 0;
    std::mt19937 sizes(5);
    Bytes chunk(4096);
    for (int guard = 0; guard < 600'000 && received.size() < stream.size(); ++guard) {
        if (offset < stream.size() && pair.a->WaitSnd() < 256) {
            size_t n = std::min<size_t>(stream.size() - offset, 1 + sizes() % 3000);
            ASSERT_EQ(pair.a->Send(stream.data() + offset, n), static_cast<int>(n));
            offset += n;
        }
        pair.Step();
        for (int got; (got = pair.b->Recv(chunk.data(), 1 + sizes() % chunk.size())) > 0;) {
            received.insert(received.end(), chunk.begin(), chunk.begin() + got);
        }
    }
    ASSERT_EQ(received.size(), stream.size()) << "virtual ms " << pair.now;
    EXPECT_TRUE(received == stream);
    EXPECT_FALSE(pair.a->deadLinkReached());
}

INSTANTIATE_TEST_SUITE_P(Profiles, KcpLossyLink,
                         ::testing::Values(LossCase{"clean", {}},
                                           LossCase{"loss20", {0.20, 0, 0, 5, 0}},
                                           LossCase{"duplicates", {0, 0.3, 0, 5, 0}},
                                           LossCase{"reordered", {0, 0, 0.3, 5, 10}},
                                           LossCase{"everything", {0.2, 0.1, 0.2, 20, 30}}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(KcpResend, FastResendComesBeforeTheTimeout) {
    // Drop only the very first datagram: segment 0 is lost, the later ones arrive.
    std::vector<std::pair<uint32_t, Bytes>> fromA;
    uint32_t now = 0;
    Kcp b(3, nullptr);
    std::vector<Bytes> fromB;
    Kcp b2(3, [&](const uint8_t* d, size_t n) { fromB.emplace_back(d, d + n); });
    Kcp a(3, [&](const uint8_t* d, size_t n) { fromA.emplace_back(now, Bytes(d, d + n)); });
    a.SetMtu(100);
    b2.SetMtu(100);
    a.SetNoDelay(0, 10, 2, true);
    a.Update(now);
    b2.Update(now);
    Bytes data = Pattern(76 * 4, 1);  // four segments of one mss each
    a.Send(data.data(), data.size());
    a.Flush();
    ASSERT_EQ(fromA.size(), 4u);
    for (size_t i = 1; i < 4; ++i)
        b2.Input(fromA[i].second.data(), fromA[i].second.size());
    b2.Flush();
    now = 20;
    a.Update(now);
    for (auto& d : fromB)
        a.Input(d.data(), d.size());
    a.Flush();
    // The three ACKs for sn 1..3 skipped sn 0 twice or more: it goes out again at once,
    // well before its retransmission timeout of 200 ms.
    ASSERT_GE(fromA.size(), 5u);
    auto resent = Segments(fromA.back().second);
    ASSERT_EQ(resent.size(), 1u);
    EXPECT_EQ(resent[0].sn, 0u);
    EXPECT_EQ(fromA.back().first, 20u);
    EXPECT_EQ(a.retransmissions(), 1u);
}

// A sender whose every segment is one datagram, fed acknowledgements written by hand.
struct ScriptedSender {
    explicit ScriptedSender(uint32_t sendWindow = 32) {
        kcp.SetMtu(100);
        kcp.SetNoDelay(0, 10, 2, true);
        kcp.SetWindowSize(sendWindow, 128);
        kcp.Update(now);
    }
    // Queues `count` whole segments and flushes them.
    void Write(size_t count) {
        Bytes data = Pattern(kcp.mss() * count, 2);
        kcp.Send(data.data(), data.size());
        kcp.Flush();
    }
    // One datagram holding an ACK for each (sn, ts), with the peer's una and window.
    void Ack(std::vector<std::pair<uint32_t, uint32_t>> acks, uint32_t una = 0,
             uint32_t wnd = 128) {
        Bytes datagram;
        for (auto [sn, ts] : acks) {
            for (uint32_t v : {42u})
                datagram.insert(datagram.end(), {uint8_t(v), 0, 0, 0});
            datagram.insert(datagram.end(), {82, 0, uint8_t(wnd), uint8_t(wnd >> 8)});
            for (uint32_t v : {ts, sn, una, 0u}) {
                datagram.insert(datagram.end(),
                                {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
            }
        }
        ASSERT_EQ(kcp.Input(datagram.data(), datagram.size()), 0);
        kcp.Flush();  // as a session with ACK without delay does
    }
    void At(uint32_t ms) {
        now = ms;
        kcp.Update(now);
    }
    // Sequence numbers of the data segments sent since the last call.
    std::vector<uint32_t> Sent() {
        std::vector<uint32_t> sns;
        for (const Bytes& d : out) {
            for (const Header& h : Segments(d)) {
                if (h.cmd == 81) sns.push_back(h.sn);
            }
        }
        out.clear();
        return sns;
    }
    uint32_t now = 0;
    std::vector<Bytes> out;
    Kcp kcp{42, [this](const uint8_t* d, size_t n) { out.emplace_back(d, d + n); }};
};

using Sns = std::vector<uint32_t>;

TEST(KcpResend, OnlyAcksOfCopiesSentAfterTheLastResendCountAsSkips) {
    ScriptedSender s;
    s.Write(8);  // sn 0..7 at t=0; sn 0 is lost
    EXPECT_EQ(s.Sent(), (Sns{0, 1, 2, 3, 4, 5, 6, 7}));
    s.At(20);
    s.Ack({{1, 0}});
    s.Ack({{2, 0}});
    EXPECT_EQ(s.Sent(), Sns{0});  // two skips: resent at once
    // The later ACKs answer copies sent before that resend: they say nothing about it.
    for (uint32_t sn = 3; sn < 8; ++sn)
        s.Ack({{sn, 0}});
    EXPECT_EQ(s.Sent(), Sns{});
    EXPECT_EQ(s.kcp.retransmissions(), 1u);

    // New segments sent after the resend, in the same millisecond, do count: the resend was lost.
    s.Write(2);
    EXPECT_EQ(s.Sent(), (Sns{8, 9}));
    s.At(40);
    s.Ack({{8, 20}});
    s.Ack({{9, 20}});
    EXPECT_EQ(s.Sent(), Sns{0});
    EXPECT_EQ(s.kcp.retransmissions(), 2u);
}

TEST(KcpResend, CopiesSentBeforeTheResendInItsMillisecondDoNotCount) {
    ScriptedSender s;
    s.Write(3);  // sn 0..2 at t=0; sn 0 is lost
    s.At(20);
    s.Write(2);  // sn 3, 4 at t=20, before the resend below
    s.Ack({{1, 0}});
    s.Ack({{2, 0}});
    EXPECT_EQ(s.Sent(), (Sns{0, 1, 2, 3, 4, 0}));
    s.At(40);
    s.Ack({{3, 20}});
    s.Ack({{4, 20}});
    EXPECT_EQ(s.Sent(), Sns{});
    EXPECT_EQ(s.kcp.retransmissions(), 1u);
}

TEST(KcpResend, ALostRepairIsSentAgainAfterARoundTripNotAfterTheTimeout) {
    ScriptedSender s;
    s.Write(3);
    s.Sent();
    s.At(20);  // the ACKs measure 20 ms round trips: an RTO of 48 ms before its 100 ms floor
    s.Ack({{1, 0}});
    s.Ack({{2, 0}});
    EXPECT_EQ(s.Sent(), Sns{0});
    s.At(65);
    EXPECT_EQ(s.Sent(), Sns{});
    s.At(80);                     // the next flush
    EXPECT_EQ(s.Sent(), Sns{0});  // nothing came back for the repair within 48 ms
}

TEST(KcpResend, EveryAckOfADatagramIsEvidenceOfItsOwn) {
    ScriptedSender s;
    s.Write(3);
    s.Sent();
    s.At(20);
    s.Ack({{1, 0}, {2, 0}});  // both in one datagram: two skips
    EXPECT_EQ(s.Sent(), Sns{0});
}

// The send window bounds the segments in flight; the peer's window bounds how far past una.
TEST(KcpWindow, AcknowledgedSegmentsBehindAGapMakeRoomWithinThePeersWindow) {
    struct Case {
        uint32_t peerWindow;
        Sns expected;
    };
    for (const Case& c : {Case{128, {4, 5, 6}}, Case{5, {4}}}) {
        SCOPED_TRACE(c.peerWindow);
        ScriptedSender s(4);
        s.Write(8);
        EXPECT_EQ(s.Sent(), (Sns{0, 1, 2, 3}));
        s.At(20);
        s.Ack({{1, 0}, {2, 0}, {3, 0}}, 0, c.peerWindow);
        Sns sent = s.Sent();
        sent.erase(std::remove(sent.begin(), sent.end(), 0u), sent.end());  // the fast resend
        EXPECT_EQ(sent, c.expected);
    }
}

// Each fast resend answers fresh evidence (ACKs of copies sent after the last one), so however
// often one segment is lost it is repaired within a round trip, never left to a grown timeout
// while the window stands behind it.
TEST(KcpResend, ASegmentLostAgainAndAgainIsFastResentEveryTime) {
    ScriptedSender s;
    s.Write(1);  // sn 0, lost every time
    s.Sent();
    uint32_t sn = 1;
    for (uint32_t round = 1; round <= 10; ++round) {
        SCOPED_TRACE(round);
        const uint32_t sentAt = s.now;
        s.Write(2);
        s.At(sentAt + 20);
        s.Ack({{sn, sentAt}});
        s.Ack({{sn + 1, sentAt}});
        sn += 2;
        Sns sent = s.Sent();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), 0u), 1);
        EXPECT_EQ(s.kcp.retransmissions(), round);
    }
}

TEST(KcpResend, SilentPeerMakesTheLinkDeadAfterTwentyTransmissions) {
    int datagrams = 0;
    Kcp a(3, [&](const uint8_t*, size_t) { ++datagrams; });
    a.SetNoDelay(1, 10, 0, true);  // short timeouts so the test stays brief
    a.Send(reinterpret_cast<const uint8_t*>("?"), 1);
    uint32_t now = 0;
    while (!a.deadLinkReached() && now < 10'000'000)
        a.Update(now += 10);
    EXPECT_TRUE(a.deadLinkReached());
    EXPECT_EQ(datagrams, 20);
}

TEST(KcpWindow, FullReceiverIsProbedAndResumesWhenRead) {
    LinkedPair pair({});
    pair.b->SetWindowSize(32, 128);
    Bytes stream = Pattern(1376 * 200, 4);  // more than the receiver's window of 128 segments
    pair.a->Send(stream.data(), stream.size());
    pair.Step(9000);  // nobody reads: the receiver reports a zero window, the sender probes
    EXPECT_LT(pair.a->WaitSnd(), 200u);
    EXPECT_GT(pair.a->WaitSnd(), 0u);
    Bytes received, chunk(65536);
    for (int i = 0; i < 20000 && received.size() < stream.size(); ++i) {
        for (int got; (got = pair.b->Recv(chunk.data(), chunk.size())) > 0;) {
            received.insert(received.end(), chunk.begin(), chunk.begin() + got);
        }
        pair.Step();
    }
    EXPECT_TRUE(received == stream);
}

// The published schedule: the first probe 5 s after the peer's window closed, each next wait
// half as long again as the last, at most 120 s.
TEST(KcpWindow, ProbesOfAClosedWindowWaitFiveSecondsAndGrowByHalfUpToTwoMinutes) {
    ScriptedSender s;
    s.Write(2);
    s.At(20);
    s.Ack({{0, 0}, {1, 0}}, 2, 0);  // everything acknowledged, and the peer's queue is full
    std::vector<uint32_t> probes;
    for (uint32_t t = 20; t <= 20 + 600'000 && probes.size() < 10; t += 10) {
        s.At(t);
        for (const Bytes& d : s.out) {
            for (const Header& h : Segments(d)) {
                if (h.cmd == 83) probes.push_back(t);
            }
        }
        s.out.clear();
    }
    // Waits 5, 7.5, 11.25, 16.875, 25.312, 37.968, 56.952, 85.428 s, then the 120 s cap; each
    // probe goes out with the first flush (every 10 ms) after it is due.
    const std::vector<uint32_t> waits = {5000,  7500,  11250, 16875,  25312,
                                         37968, 56952, 85428, 120000, 120000};
    ASSERT_EQ(probes.size(), waits.size());
    uint32_t last = 20;
    for (size_t i = 0; i < waits.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(probes[i] - last, waits[i]);
        EXPECT_LE(probes[i] - last, waits[i] + 10);
        last = probes[i];
    }
}

// The receiver tells its window again on the next flushes after it reopened: one lost notice
// does not leave the sender waiting seconds for its next probe.
TEST(KcpWindow, AReopenedWindowIsToldAgainWhenItsNoticeIsLost) {
    LinkedPair pair({0, 0, 0, 10, 0});
    Bytes stream = Pattern(1376 * 300, 8);  // more than the receiver's window of 128 segments
    pair.a->Send(stream.data(), stream.size());
    pair.Step(1000);  // nobody reads: the receiver's window closes
    ASSERT_GT(pair.a->WaitSnd(), 0u);
    int lostNotices = 0;
    pair.drop = [&](int direction, const Bytes& d) {
        for (const Header& h : Segments(d)) {
            if (direction == 1 && h.cmd == 84 && lostNotices == 0) return ++lostNotices, true;
        }
        return false;
    };
    Bytes received, chunk(65536);
    for (int i = 0; i < 1000 && received.size() < stream.size(); ++i) {
        for (int got; (got = pair.b->Recv(chunk.data(), chunk.size())) > 0;) {
            received.insert(received.end(), chunk.begin(), chunk.begin() + got);
        }
        pair.Step();
    }
    EXPECT_EQ(lostNotices, 1);
    // Well before the sender's first probe, 5 s after the window closed.
    EXPECT_TRUE(received == stream) << received.size() << " of " << stream.size();
}

TEST(KcpTimer, RtoFollowsTheMeasuredRoundTrip) {
    LinkedPair pair({0, 0, 0, 50, 0});  // 100 ms round trip
    Bytes one = {1};
    for (int i = 0; i < 30; ++i) {
        pair.a->Send(one.data(), one.size());
        pair.Step(120);
    }
    EXPECT_NEAR(static_cast<int>(pair.a->srtt()), 100, 5);
    EXPECT_GE(pair.a->rto(), 100u + 30u);
    EXPECT_LE(pair.a->rto(), 200u);
    uint8_t out[64];
    while (pair.b->Recv(out, sizeof out) > 0) {
    }
}

// A peer that echoes a made-up timestamp claims a round trip of days or weeks: the estimate
// saturates at the longest timeout instead of overflowing.
TEST(KcpTimer, AnAckClaimingAHugeRoundTripSaturatesTheEstimate) {
    for (uint32_t claimed : {60000u + 1, 0x01000000u, 0x40000000u, 0x7fffffffu}) {
        SCOPED_TRACE(claimed);
        Kcp kcp(3, nullptr);
        const uint32_t now = 0x80000000u;
        kcp.Update(now);
        Bytes ack(24, 0);
        ack[0] = 3;
        ack[4] = 82;
        const uint32_t ts = now - claimed;
        for (int i = 0; i < 4; ++i)
            ack[8 + i] = static_cast<uint8_t>(ts >> (8 * i));
        for (int n = 0; n < 6; ++n)
            ASSERT_EQ(kcp.Input(ack.data(), ack.size()), 0);
        EXPECT_EQ(kcp.srtt(), 60000u);
        EXPECT_EQ(kcp.rto(), 60000u);
    }
}

TEST(KcpTimer, CheckTellsWhenTheNextFlushIsDue) {
    Kcp kcp(1, nullptr);
    kcp.SetNoDelay(0, 30, 2, true);
    EXPECT_EQ(kcp.Check(500), 500u);
    kcp.Update(1000);
    EXPECT_EQ(kcp.Check(1000), 1030u);
    EXPECT_EQ(kcp.Check(1030), 1030u);
}

// Sends one datagram to 127.0.0.1:port from a socket of its own, then closes it.
void SendOnce(uint16_t port, const Bytes& datagram, int* keep = nullptr) {
    int fd = keep && *keep >= 0 ? *keep : ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (keep) {
        *keep = fd;
    } else {
        ::close(fd);
    }
}

// A datagram holding one PUSH segment with `data` under `conv`.
Bytes PushOf(uint32_t conv, uint32_t sn, const Bytes& data, uint8_t cmd = 81) {
    Bytes d = {uint8_t(conv), uint8_t(conv >> 8), uint8_t(conv >> 16), uint8_t(conv >> 24)};
    d.insert(d.end(), {cmd, 0, 128, 0});
    for (uint32_t v : {0u, sn, 0u, static_cast<uint32_t>(data.size())})
        d.insert(d.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    d.insert(d.end(), data.begin(), data.end());
    return d;
}
// The same with `len` filler bytes: no whole frame, however long (the length field reads huge).
Bytes Push(uint32_t conv, uint32_t sn, size_t len, uint8_t cmd = 81) {
    return PushOf(conv, sn, Bytes(len, 7), cmd);
}
// The first segment of a game client's stream: one whole frame (a heartbeat).
Bytes Beat(uint32_t conv) {
    return PushOf(conv, 0, {4, 0, 0, 0, 10, 0, 0, 0});
}

TEST(KcpListener, SilentPeersAreForgottenAndDatagramsNoPeerSendsMakeNone) {
    KcpListener listener("127.0.0.1", 0);
    listener.SetIdleTimeout(200);
    std::vector<KcpListener::PeerId> forgotten;
    listener.SetOnForget([&](KcpListener::PeerId peer) { forgotten.push_back(peer); });
    // Every sender keeps its socket, and so its port, to the end: a port the kernel handed out
    // again would be a known peer starting a new conversation, which replaces the old one.
    std::vector<int> senders;
    auto sendFromNewPort = [&](const Bytes& datagram) {
        int fd = -1;
        SendOnce(listener.port(), datagram, &fd);
        senders.push_back(fd);
    };
    for (uint32_t i = 0; i < 40; ++i)
        sendFromNewPort(Beat(100 + i));
    sendFromNewPort(Push(999, 0, 1500));    // larger than any KCP datagram
    sendFromNewPort(Push(998, 0, 16, 77));  // no such command
    Bytes torn = Push(997, 0, 64);
    torn.resize(40);  // claims more data than it carries
    sendFromNewPort(torn);
    int talker = -1;
    SendOnce(listener.port(), Beat(500), &talker);
    auto pollFor = [&](std::chrono::milliseconds span) {
        auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            listener.Poll({});
            listener.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    pollFor(std::chrono::milliseconds(50));
    EXPECT_EQ(listener.peerCount(), 41u);
    EXPECT_EQ(listener.pendingCount(), 0u);  // not even a record for the malformed ones
    EXPECT_TRUE(forgotten.empty());
    // One keeps talking (its segments are acknowledged, so the same sn again is enough).
    for (int i = 0; i < 8; ++i) {
        SendOnce(listener.port(), Push(500, 1, 8), &talker);
        pollFor(std::chrono::milliseconds(40));
    }
    EXPECT_EQ(listener.peerCount(), 1u);
    EXPECT_EQ(forgotten.size(), 40u);
    ::close(talker);
    for (int fd : senders)
        ::close(fd);
}

TEST(KcpListener, AClientThatAcknowledgesNothingHoldsABoundedQueueAndIsForgotten) {
    KcpListener listener("127.0.0.1", 0);
    std::vector<KcpListener::PeerId> forgotten;
    listener.SetOnForget([&](KcpListener::PeerId peer) { forgotten.push_back(peer); });
    int client = -1;
    SendOnce(listener.port(), Beat(700), &client);
    KcpListener::PeerId peer = 0;
    for (int i = 0; i < 1000 && peer == 0; ++i) {
        listener.Poll([&](KcpListener::PeerId p, const uint8_t*, size_t) { peer = p; });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(peer, 0u);
    const Bytes chunk(1376, 0x42);  // one segment each
    size_t taken = 0;
    for (int i = 0; i < 10000; ++i)
        taken += listener.Send(peer, chunk.data(), chunk.size()) ? 1 : 0;
    EXPECT_EQ(taken, KcpListener::kSendLimit);
    EXPECT_LE(listener.WaitSnd(peer), KcpListener::kSendLimit);
    listener.Update();
    EXPECT_EQ(forgotten, std::vector<KcpListener::PeerId>{peer});
    EXPECT_EQ(listener.peerCount(), 0u);
    ::close(client);
}

TEST(KcpListener, OnePollReadsABoundedNumberOfDatagramsDuringAFlood) {
    KcpListener listener("127.0.0.1", 0);
    size_t replaced = 0;  // each datagram is a new conversation from the same address
    listener.SetOnForget([&](KcpListener::PeerId) { ++replaced; });
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> sent{0};
    std::thread flooder([&] {
        int fd = -1;
        for (uint32_t conv = 1; !stop && conv < 2000000; ++conv) {
            SendOnce(listener.port(), Beat(conv), &fd);
            sent = conv;
        }
        ::close(fd);
    });
    while (sent < 100)
        std::this_thread::yield();
    listener.Poll({});
    stop = true;
    flooder.join();
    EXPECT_LE(replaced + 1, static_cast<size_t>(KcpListener::kPollDatagrams));
}

// Senders of 127.0.0.1 on sockets of their own; `Acked` tells who heard back from the listener.
struct Senders {
    explicit Senders(uint16_t port, size_t count) : port(port), fds(count, -1) {
        for (int& fd : fds) {
            fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            sockaddr_in any{};
            any.sin_family = AF_INET;
            any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
        }
    }
    ~Senders() {
        for (int fd : fds)
            ::close(fd);
    }
    void Send(size_t who, const Bytes& datagram) { SendOnce(port, datagram, &fds[who]); }
    bool Acked(size_t who) {
        uint8_t in[2048];
        bool any = false;
        while (::recv(fds[who], in, sizeof in, 0) > 0)
            any = true;
        return any;
    }
    uint16_t port;
    std::vector<int> fds;
};

void PollFor(KcpListener& listener, std::chrono::milliseconds span) {
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        listener.Poll({});
        listener.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Until its stream carried a whole frame an address is only pending: it is acknowledged nothing,
// and beyond the cap the one heard from longest ago is evicted. A frame in two datagrams (length
// 8: the length field and 2 bytes, then 6 bytes) completes only on a record that survived.
TEST(KcpListener, AddressesArePendingUntilAWholeFrameAndTheLeastRecentlyHeardIsEvicted) {
    KcpListener listener("127.0.0.1", 0);
    listener.SetMaxPendingPeers(3);
    Senders s(listener.port(), 4);
    const Bytes firstHalf = {8, 0, 0, 0, 10, 0}, secondHalf = {0, 0, 1, 2, 3, 4};
    enum { A, B, C, D };
    for (size_t who : {A, B, C})
        s.Send(who, PushOf(900 + static_cast<uint32_t>(who), 0, firstHalf));
    PollFor(listener, std::chrono::milliseconds(20));
    EXPECT_EQ(listener.pendingCount(), 3u);
    EXPECT_EQ(listener.peerCount(), 0u);
    s.Send(A, PushOf(900 + A, 0, firstHalf));  // A again: now B was heard from longest ago
    PollFor(listener, std::chrono::milliseconds(20));
    s.Send(D, PushOf(900 + D, 0, firstHalf));
    PollFor(listener, std::chrono::milliseconds(20));
    EXPECT_EQ(listener.pendingCount(), 3u);
    EXPECT_EQ(listener.pendingEvicted(), 1u);
    for (size_t who : {A, B, C, D})
        EXPECT_FALSE(s.Acked(who)) << who;  // pending: nothing acknowledged

    for (size_t who : {A, B, C, D})
        s.Send(who, PushOf(900 + static_cast<uint32_t>(who), 1, secondHalf));
    PollFor(listener, std::chrono::milliseconds(20));
    EXPECT_EQ(listener.peerCount(), 3u);
    EXPECT_TRUE(s.Acked(A));
    EXPECT_FALSE(s.Acked(B));  // evicted: its second half alone is no frame
    EXPECT_TRUE(s.Acked(C));
    EXPECT_TRUE(s.Acked(D));
}

TEST(KcpListener, SilentPendingAddressesAreForgotten) {
    KcpListener listener("127.0.0.1", 0);
    listener.SetIdleTimeout(100);
    Senders s(listener.port(), 2);
    s.Send(0, Push(910, 0, 16));
    s.Send(1, Push(911, 0, 16));
    PollFor(listener, std::chrono::milliseconds(20));
    EXPECT_EQ(listener.pendingCount(), 2u);
    for (int i = 0; i < 8; ++i) {
        s.Send(1, Push(911, 1, 16));  // one keeps talking
        PollFor(listener, std::chrono::milliseconds(30));
    }
    EXPECT_EQ(listener.pendingCount(), 1u);
    EXPECT_EQ(listener.pendingEvicted(), 0u);
}

}  // namespace
}  // namespace keel::kcp
