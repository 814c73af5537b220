// The KCP client against a KCP game server in the test, directly and behind a lossy relay:
// connecting, reassembly of a stream cut anywhere, heartbeats, close and reconnect.
#include <atomic>
#include <random>
#include <thread>

#include "engine/Application.h"
#include "kcp/UdpSession.h"
#include "net/NetTestSupport.h"
#include "support/LinkSimulator.h"

namespace keel::test {
namespace {

using engine::LogLevel;

// Each test gets its own `server`, which outlives the clients' closing: the base TearDown runs
// CloseAll on them before this member is destroyed.
class UdpNetClient : public NetWorld {
protected:
    // Runs no frame, so whatever the connect left for the next frame, such as a connected
    // callback, is still due when the test takes over. The checks are EXPECTs, so the client is
    // returned even if one fails.
    std::shared_ptr<UDPNet> Opened(uint16_t port) {
        auto client = Udp("127.0.0.1", port);
        EXPECT_TRUE(client->IsConnected()) << world.log().Dump();
        // The first heartbeat introduces the client to the server.
        EXPECT_TRUE(server.WaitForClient());
        return client;
    }
    KcpFrameServer server;
};

TEST_F(UdpNetClient, ConnectIsSynchronousAndTheFirstFrameRunsTheCallback) {
    int calls = 0;
    auto client = Udp("localhost", server.port(), [&] { ++calls; });
    // Open before anything came back from the server.
    EXPECT_TRUE(world.log().Contains(LogLevel::Info, "服务器连接成功"));
    EXPECT_TRUE(client->IsConnected());
    EXPECT_TRUE(client->threadsRunning());
    // The session is open, yet the callback waits for a frame, as with the TCP client.
    EXPECT_EQ(calls, 0);
    world.Step();
    EXPECT_EQ(calls, 1);
    world.StepFrames(3);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(client->GetNetUrl(), "localhost:" + std::to_string(server.port()));
    EXPECT_TRUE(Must(client->lastComponent()).init());
}

// Where the TCP client throws for a port such as 70000, this one keeps the low 16 bits. With a
// server on port 4242, 65536 * 3 + 4242 = 200850 becomes 4242 again.
TEST_F(UdpNetClient, PortIsCutToSixteenBits) {
    auto client = Opened(server.port());
    client->ChangeAddrPort("127.0.0.1", 65536 * 3 + server.port());
    EXPECT_EQ(client->GetNetPort(), server.port());
    // The same cut applies to a port given at creation: 65536 + 4242 = 69778 also ends as 4242,
    // and the URL shows the cut port.
    auto wide = Udp("127.0.0.1", 65536 + server.port());
    EXPECT_EQ(wide->GetNetPort(), server.port());
    EXPECT_EQ(wide->GetNetUrl(), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_TRUE(wide->IsConnected());
}

// True when an Error line ends with the fixed text plus `addrPort` and has something in front of
// it. The address is part of the match, so the errors of two different targets can be told apart
// in one log.
bool HasConnectError(const engine::test::LogCapture& log, const std::string& addrPort) {
    const std::string tail = "\n连接超时，服务器没有响应！线程终结\n" + addrPort;
    for (auto& line : log.lines()) {
        // {0} is the resolver's own text, so the line is longer than its fixed part.
        if (line.level == LogLevel::Error && line.text.ends_with(tail) &&
            line.text.size() > tail.size()) {
            return true;
        }
    }
    return false;
}

TEST_F(UdpNetClient, UnresolvableNameLogsTheErrorReportsAndCloses) {
    auto direct = Udp("no-such-host.invalid", 4242);
    EXPECT_TRUE(HasConnectError(world.log(), "no-such-host.invalid:4242")) << world.log().Dump();
    EXPECT_FALSE(direct->HasSession());
    EXPECT_FALSE(direct->threadsRunning());
    EXPECT_EQ(direct->lastComponent(), nullptr);

    // With a disconnected callback given (it needs a client first), a reconnect to a name that
    // does not resolve invokes it at once.
    auto client = Udp("127.0.0.1", server.port());
    int disconnected = 0;
    client->OnDisconnected([&] { ++disconnected; });
    // The open session has to go first, since a Reconnect on an open session does nothing and
    // would never look up the new name.
    client->CloseAll();
    client->ChangeAddrPort("no-such-host.invalid", 4243);
    client->Reconnect({});
    EXPECT_EQ(disconnected, 1);
    EXPECT_TRUE(HasConnectError(world.log(), "no-such-host.invalid:4243"));
    EXPECT_FALSE(client->HasSession());
    EXPECT_EQ(client->lastComponent(), nullptr);
    world.Step();
    EXPECT_EQ(UpdatersOnHost<UDPNet::Updater>(), 0u);
    // The callback ran inside Reconnect, and the frame since then must not run it a second time.
    EXPECT_EQ(disconnected, 1);
}

TEST_F(UdpNetClient, EmptyAddressQuits) {
    auto client = Udp("", server.port());
    EXPECT_TRUE(engine::Application::isQuitRequested());
    EXPECT_FALSE(client->HasSession());
}

// The handlers record the decrypted text for 1002 and the decrypted size for 1004, so one list
// shows content, order and number of dispatches together.
TEST_F(UdpNetClient, FramesCutAnywhereInTheStreamAreDispatchedOnce) {
    auto client = Opened(server.port());
    std::vector<std::string> got;
    client->RegisterFunc(
        1002, [&](NetPayload p) { got.emplace_back(p.value().begin(), p.value().end()); });
    client->RegisterFunc(1004,
                         [&](NetPayload p) { got.push_back(std::to_string(p.value().size())); });
    Bytes stream = MakeFrame(1002, Enc("welcome demo"));
    Bytes big = MakeFrame(1004, Enc(std::string(5000, 7)));  // several reads of the 1200-byte cache
    stream.insert(stream.end(), big.begin(), big.end());
    server.Send(stream, 1);  // one byte per KCP write: cut at every byte
    // Follows directly on the big frame, in pieces of 3 bytes, so it arrives intact only if the
    // client finds the exact end of the frame before it.
    server.Send(MakeFrame(1002, Enc("again")), 3);
    ASSERT_TRUE(StepUntil([&] { return got.size() == 3; })) << world.log().Dump();
    EXPECT_EQ(got, (std::vector<std::string>{"welcome demo", "5000", "again"}));
    // The wait above stops at the third entry; these extra frames give a repeated dispatch the
    // chance to show up.
    world.StepFrames(5);
    EXPECT_EQ(got.size(), 3u);
}

TEST_F(UdpNetClient, EveryFrameArrivesOnceAndInOrderOverALossyLink) {
    LinkProfile lossy;
    lossy.loss = 0.20;
    lossy.delayMs = 2;
    UdpLinkRelay relay(lossy, server.port(), 99);
    // The client knows only the relay's port, so traffic in both directions passes through the
    // lossy link.
    auto client = Udp("127.0.0.1", relay.port());
    ASSERT_TRUE(server.WaitForClient());
    std::vector<int> order;
    std::vector<size_t> sizes;
    client->RegisterFunc(1004, [&](NetPayload p) {
        order.push_back(static_cast<int>(order.size()));
        sizes.push_back(p.value().size());
    });
    // A fixed seed gives the same sizes on every run. They range from 0 to 2999 bytes before
    // encryption, so an empty text is within the range too.
    std::mt19937 random(3);
    Bytes stream;
    std::vector<size_t> sent;
    for (int i = 0; i < 120; ++i) {
        size_t n = random() % 3000;
        Bytes payload = Enc(std::string(n, static_cast<char>('a' + i % 26)));
        sent.push_back(n);
        Bytes frame = MakeFrame(1004, payload);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    // Pieces of 997 bytes ignore the frame borders: one piece may end in the middle of a frame or
    // hold the end of one and the start of the next.
    server.Send(stream, 997);
    for (int i = 0; i < 40; ++i)
        client->SendDataToServer(MakeFrame(3000 + i, Enc("up")));
    ASSERT_TRUE(StepUntil([&] { return sizes.size() == sent.size(); }, std::chrono::seconds(60)))
        << "got " << sizes.size() << " of " << sent.size();
    // Comparing the whole sequence of sizes catches a lost, repeated or swapped frame, as
    // neighbouring sizes are random and rarely equal.
    EXPECT_EQ(sizes, sent);
    // 3039 is the last id sent (3000 + 39). With delivery in order, the 39 frames before it are in
    // the log by the time it appears.
    EXPECT_TRUE(server.log().WaitFor(3039, 1, std::chrono::seconds(30)));
    std::vector<int> up;
    for (auto& f : server.log().frames()) {
        // Heartbeats (id 10) land in the same log and are left out here.
        if (f.msgId >= 3000) up.push_back(f.msgId);
    }
    ASSERT_EQ(up.size(), 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(up[static_cast<size_t>(i)], 3000 + i);
    // Without at least one dropped packet the run would say nothing about recovery from loss.
    EXPECT_GT(relay.dropped(), 0u);
}

TEST_F(UdpNetClient, FourthCountedHeartBeatClosesTheClient) {
    server.replyHeartBeats = false;
    auto client = Opened(server.port());
    int disconnected = 0;
    client->OnDisconnected([&] { ++disconnected; });
    UDPNet::Updater* updater = client->lastComponent();
    world.Step();
    // In the background too: the KCP client counts every heartbeat.
    world.engine().SetFocus(false);
    ASSERT_TRUE(server.log().WaitFor(10, 1));
    for (int n = 2; n <= 4; ++n) {
        // The first heartbeat came with the connect; each further one needs 25 s on the manual
        // clock, so three rounds bring the count to 4.
        world.clock().AdvanceWall(25);
        ASSERT_TRUE(server.log().WaitFor(10, n));
    }
    // The count may trail the server's log, so it is waited for without stepping: a frame run now
    // would already act on it.
    ASSERT_TRUE(WaitUntil([&] { return updater->HeartBeatNoReply() == 4; }));
    EXPECT_EQ(disconnected, 0);
    // Reaching 4 closes nothing by itself; the next frame does it. The client drops its updater
    // then, so the saved pointer is not used afterwards.
    world.Step();
    EXPECT_EQ(disconnected, 1);
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "close"));
    EXPECT_TRUE(server.log().WaitFor(0, 1));  // the close frame
    EXPECT_FALSE(client->HasSession());
    EXPECT_FALSE(client->threadsRunning());
    EXPECT_EQ(client->lastComponent(), nullptr);
    world.Step();
    EXPECT_EQ(UpdatersOnHost<UDPNet::Updater>(), 0u);
}

TEST_F(UdpNetClient, AReplyResetsTheCounterOnlyWhenDispatched) {
    server.replyHeartBeats = false;
    auto client = Opened(server.port());
    UDPNet::Updater* updater = client->lastComponent();
    ASSERT_TRUE(server.log().WaitFor(10, 1));
    ASSERT_TRUE(WaitUntil([&] { return updater->HeartBeatNoReply() == 1; }));
    server.Send(Beat());
    // WaitUntil rather than StepUntil, because a frame would dispatch the reply and reset the
    // counter before the check below.
    ASSERT_TRUE(WaitUntil([&] { return client->pendingFrames() == 1; }));
    EXPECT_EQ(updater->HeartBeatNoReply(), 1);  // waiting in the queue counts for nothing
    world.Step();
    EXPECT_EQ(updater->HeartBeatNoReply(), 0);
}

TEST_F(UdpNetClient, FocusSendsACountedHeartBeat) {
    // Unanswered, so the counter only moves up: the first heartbeat is counted just after the
    // server sees it, and a wait for a reset could end before that.
    server.replyHeartBeats = false;
    auto client = Opened(server.port());
    UDPNet::Updater* updater = client->lastComponent();
    ASSERT_TRUE(server.log().WaitFor(10, 1));
    ASSERT_TRUE(WaitUntil([&] { return updater->HeartBeatNoReply() == 1; }));
    world.engine().SetFocus(true);
    // Read without waiting: the heartbeat is counted before SetFocus returns. The clock has not
    // moved, so the schedule cannot have sent it.
    EXPECT_EQ(updater->HeartBeatNoReply(), 2);
    EXPECT_TRUE(server.log().WaitFor(10, 2));
}

TEST_F(UdpNetClient, ReconnectOnAnOpenSessionChangesNothingCloseAllTwiceIsHarmless) {
    auto client = Opened(server.port());
    UDPNet::Updater* updater = client->lastComponent();
    int again = 0;
    // This callback is dropped, not kept for later: `again` is only 1 at the end, from the second
    // Reconnect.
    client->Reconnect([&] { ++again; });
    EXPECT_EQ(client->lastComponent(), updater);
    EXPECT_EQ(world.log().Count(LogLevel::Info, "服务器连接成功"), 1);

    client->CloseAll();
    client->CloseAll();
    // Only the CloseAll that had a session to close logs the line; the second adds none.
    EXPECT_EQ(world.log().Count(LogLevel::Error, "close"), 1);
    EXPECT_FALSE(client->threadsRunning());
    world.Step();
    EXPECT_EQ(UpdatersOnHost<UDPNet::Updater>(), 0u);

    client->Reconnect([&] { ++again; });
    EXPECT_TRUE(client->IsConnected());
    EXPECT_TRUE(client->threadsRunning());
    EXPECT_NE(client->lastComponent(), nullptr);
    EXPECT_EQ(UpdatersOnHost<UDPNet::Updater>(), 1u);
    world.Step();
    EXPECT_EQ(again, 1);
    // The new session speaks to the server under a new conversation.
    client->SendDataToServer(MakeFrame(1001, Enc("hello demo")));
    EXPECT_TRUE(server.log().WaitFor(1001, 1));
}

TEST_F(UdpNetClient, AFrameLongerThanTheBufferReportsTheConnectionLost) {
    auto client = Opened(server.port());
    int disconnected = 0;
    client->OnDisconnected([&] { ++disconnected; });
    // The length field is set to BufferSize, and the data runs 1300 bytes past that size, more
    // than one read of the 1200-byte cache, so the buffer fills up before the frame is complete.
    Bytes huge(NetFrame::BufferSize + 1300, 0x33);
    const auto length = UDPNet::IntoBytesBigEnd(static_cast<int>(NetFrame::BufferSize));
    std::copy(length.begin(), length.end(), huge.begin());
    server.Send(huge, 64 * 1024);
    ASSERT_TRUE(StepUntil([&] { return disconnected == 1; }, std::chrono::seconds(60)))
        << world.log().Dump();
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "receive buffer full"));
}

TEST(KcpSession, ReadsCopyAtMostTheCallersLengthAndKeepTheRest) {
    kcp::KcpListener listener("127.0.0.1", 0);
    kcp::UdpSession session;
    session.SetWriteDelay(false);
    session.SetAckNoDelay(true);
    session.Connect("127.0.0.1", listener.port());
    ASSERT_TRUE(session.IsConnected());
    Bytes hello = Text("0123456789");
    // The listener takes a client once it sent a whole frame: the length, then the text.
    Bytes frame = {10, 0, 0, 0};
    frame.insert(frame.end(), hello.begin(), hello.end());
    ASSERT_EQ(session.Send(frame.data(), frame.size()), 14);
    Bytes atServer;
    kcp::KcpListener::PeerId peer = 0;
    for (int i = 0; i < 500 && atServer.size() < frame.size(); ++i) {
        listener.Poll([&](kcp::KcpListener::PeerId p, const uint8_t* d, size_t n) {
            peer = p;
            // Appends, since the frame may come in more than one piece.
            atServer.insert(atServer.end(), d, d + n);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(atServer, frame);
    ASSERT_TRUE(listener.Send(peer, hello.data(), hello.size()));
    uint8_t out[16] = {};
    int got = 0;
    for (int i = 0; i < 500 && got == 0; ++i) {
        // Offset 2, length 4: the bytes go to out[2] to out[5]. A result of 0 means nothing has
        // arrived yet; a negative one ends the loop and fails the assert.
        got = session.Recv(out, 2, 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(got, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 2), 4), "0123");
    // Room for 16, but only the 6 bytes left over from the first read come back.
    EXPECT_EQ(session.Recv(out, 0, 16), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "456789");
    EXPECT_EQ(session.Recv(out, 0, 16), 0);
    session.Close();
    EXPECT_FALSE(session.IsConnected());
    EXPECT_LT(session.Send(hello.data(), hello.size()), 0);
    // A closed session gives a negative result, distinct from the 0 of an open one with nothing to
    // read.
    EXPECT_LT(session.Recv(out, 0, 16), 0);
    EXPECT_THROW(session.Connect("no-such-host.invalid", 1), kcp::SessionError);
}

}  // namespace
}  // namespace keel::test
