// The TCP client against a game server in the test: connecting, dispatch on the main thread,
// heartbeats on a manual wall clock, focus, failures, close and reconnect.

#include <atomic>
#include <thread>

#include "engine/Application.h"
#include "engine/Errors.h"
#include "net/NetTestSupport.h"

namespace keel::test {
namespace {

using engine::LogLevel;

class TcpNetClient : public NetWorld {
protected:
    // A client connected to `server`, its connected callback run.
    std::shared_ptr<TcpNet> Connected() {
        int calls = 0;
        int accepted = server.clientsAccepted();
        auto client = Tcp("127.0.0.1", server.port(), [&] { ++calls; });
        EXPECT_TRUE(StepUntil([&] { return calls == 1; })) << world.log().Dump();
        // The server's side of the connection is ready too, so its sends reach this client.
        EXPECT_TRUE(server.WaitForClients(accepted + 1));
        return client;
    }
    // Waits until the server saw `n` heartbeats and the client's counter reads `counted`: the
    // heartbeat thread counts just after the send, so the server may see one not yet counted.
    void WaitHeartBeats(TcpNet& client, int n, int counted) {
        ASSERT_TRUE(server.log().WaitFor(10, n)) << "heartbeat " << n;
        TcpNet::Updater& updater = Must(client.lastComponent());
        ASSERT_TRUE(WaitUntil([&] { return updater.HeartBeatNoReply() == counted; }))
            << "heartbeat " << n << " counted " << updater.HeartBeatNoReply();
    }

    TcpFrameServer server;
};

TEST_F(TcpNetClient, ConnectedCallbackRunsOnceOnTheMainThread) {
    int calls = 0;
    std::thread::id ranOn;
    auto client = Tcp("127.0.0.1", server.port(), [&] {
        ++calls;
        ranOn = std::this_thread::get_id();
    });
    EXPECT_EQ(client->GetNetUrl(), "127.0.0.1:" + std::to_string(server.port()));
    ASSERT_TRUE(WaitUntil([&] { return client->IsConnected(); }));
    EXPECT_EQ(calls, 0);  // only a frame runs it
    world.Step();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    world.StepFrames(5);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(world.log().Contains(LogLevel::Info, "服务器连接成功"));
    EXPECT_EQ(client->lastComponent(), host->GetComponent<TcpNet::Updater>());
}

TEST_F(TcpNetClient, FramesAreDispatchedByIdInArrivalOrder) {
    // Every frame notified is one sent below, not the reply to a heartbeat that went out late.
    server.replyHeartBeats = false;
    auto client = Connected();
    std::vector<std::string> seen;
    int notified = 0;
    client->RegistFunc(1002, [&](NetPayload) { seen.push_back("replaced"); });
    client->RegistFunc(1002, [&](NetPayload p) {
        seen.push_back(p ? std::string(p->begin(), p->end()) : "<none>");
    });
    client->RegistFunc(
        1004, [&](NetPayload p) { seen.push_back("echo " + std::to_string(p.value().size())); });
    client->SetReceiveInvoke([&] { ++notified; });

    Bytes stream = MakeFrame(1002, Enc("welcome demo"));
    for (const Bytes& f :
         {MakeFrame(5555, {}), MakeFrame(1004, Enc("abc")), MakeFrame(1002, Bytes(5, 1))}) {
        stream.insert(stream.end(), f.begin(), f.end());
    }
    server.Send(stream);
    ASSERT_TRUE(StepUntil([&] { return notified == 4; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"welcome demo", "echo 3", "<none>"}));
    EXPECT_TRUE(world.log().Contains(LogLevel::Warning, "消息id ->5555 没有注册"));
    EXPECT_EQ(world.log().Count(LogLevel::Error), 1);  // the 5-byte payload

    // Outgoing frames go out as given, whole and in order.
    for (int i = 0; i < 50; ++i)
        client->SendDataToServer(MakeFrame(2000 + i, Enc("hello demo")));
    ASSERT_TRUE(server.log().WaitFor(2049, 1));
    std::vector<int> ids;
    for (auto& f : server.log().frames()) {
        if (f.msgId >= 2000) {
            ids.push_back(f.msgId);
            EXPECT_EQ(Plain(f.payload), "hello demo");
        }
    }
    ASSERT_EQ(ids.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(ids[static_cast<size_t>(i)], 2000 + i);
}

TEST_F(TcpNetClient, RefusedConnectionIsReportedOnceAtTheNextFrame) {
    int port = UnusedTcpPort();
    int disconnected = 0;
    auto client = Tcp("127.0.0.1", port);
    client->OnDisconnected([&] { ++disconnected; });
    std::string text = "(127.0.0.1:" + std::to_string(port) + ")连接失败";
    ASSERT_TRUE(WaitUntil([&] { return world.log().Contains(LogLevel::Info, text); }))
        << world.log().Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(disconnected, 0);
    world.Step();
    EXPECT_EQ(disconnected, 1);
    world.StepFrames(10);
    EXPECT_EQ(disconnected, 1);
    EXPECT_FALSE(client->IsConnected());
}

TEST_F(TcpNetClient, AddressesAreCheckedBeforeConnecting) {
    EXPECT_THROW(Tcp("localhost", 80), engine::FormatError);
    EXPECT_THROW(Tcp("127.0.0.1", 70000), engine::ArgumentRangeError);
    EXPECT_FALSE(engine::Application::isQuitRequested());
    auto client = Tcp("", 80);
    EXPECT_TRUE(engine::Application::isQuitRequested());
    EXPECT_FALSE(client->IsConnected());
}

TEST_F(TcpNetClient, FourthUnansweredHeartBeatClosesTheConnection) {
    server.replyHeartBeats = false;
    auto client = Connected();
    int disconnected = 0;
    client->OnDisconnected([&] { ++disconnected; });
    TcpNet::Updater* updater = client->lastComponent();
    WaitHeartBeats(*client, 1, 1);  // the first goes out at the first tick after the connect
    int64_t first = client->lastSendSec();
    EXPECT_GT(first, 0);
    for (int n = 2; n <= 4; ++n) {
        world.clock().AdvanceWall(24);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(server.log().Count(10), n - 1) << "sent before 25 s passed";
        world.clock().AdvanceWall(1);
        WaitHeartBeats(*client, n, n);
    }
    EXPECT_EQ(disconnected, 0);
    EXPECT_EQ(server.log().Count(0), 0);
    world.Step();
    EXPECT_EQ(disconnected, 1);
    EXPECT_TRUE(world.log().Contains(LogLevel::Info, "network is closed!"));
    EXPECT_TRUE(server.log().WaitFor(0, 1));  // the close frame
    EXPECT_FALSE(client->IsConnected());
    EXPECT_EQ(updater->tcp(), nullptr);
    EXPECT_EQ(updater->HeartBeatNoReply(), 0);

    // The stopped heartbeat thread sends nothing more.
    world.clock().AdvanceWall(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(server.log().Count(10), 4);

    // A send without a socket reports at the next frame, once the callback is armed again.
    client->OnDisconnected([&] { ++disconnected; });
    client->SendDataToServer(MakeFrame(1001, Enc("hello demo")));
    EXPECT_TRUE(updater->connectError());
    world.Step();
    EXPECT_EQ(disconnected, 2);
    EXPECT_EQ(server.log().Count(1001), 0);
}

TEST_F(TcpNetClient, OnlyAHeartBeatReplyResetsTheCounter) {
    server.replyHeartBeats = false;
    auto client = Connected();
    TcpNet::Updater* updater = client->lastComponent();
    int notified = 0, echoes = 0;
    client->SetReceiveInvoke([&] { ++notified; });
    client->RegistFunc(1004, [&](NetPayload) { ++echoes; });
    WaitHeartBeats(*client, 1, 1);
    world.clock().AdvanceWall(25);
    WaitHeartBeats(*client, 2, 2);
    server.Send(MakeFrame(1004, {}));
    ASSERT_TRUE(StepUntil([&] { return echoes == 1; }));
    EXPECT_EQ(updater->HeartBeatNoReply(), 2);
    server.Send(Beat());
    ASSERT_TRUE(StepUntil([&] { return notified == 2; }));  // the reply is notified too
    EXPECT_EQ(updater->HeartBeatNoReply(), 0);
    EXPECT_FALSE(world.log().Contains(LogLevel::Warning, "消息id ->10"));
}

TEST_F(TcpNetClient, BackgroundHeartBeatsAreNotCountedAndFocusSendsOne) {
    server.replyHeartBeats = false;
    auto client = Connected();
    TcpNet::Updater* updater = client->lastComponent();
    WaitHeartBeats(*client, 1, 1);
    world.engine().SetFocus(false);
    EXPECT_TRUE(TcpNet::onBackEnd);
    for (int n = 2; n <= 6; ++n) {  // more than four, none counted
        world.clock().AdvanceWall(25);
        WaitHeartBeats(*client, n, 1);
    }
    EXPECT_EQ(updater->HeartBeatNoReply(), 1);
    world.Step();
    EXPECT_TRUE(client->IsConnected());
    world.engine().SetFocus(true);
    EXPECT_FALSE(TcpNet::onBackEnd);
    WaitHeartBeats(*client, 7, 2);  // sent at once, not on the 25 s schedule
    EXPECT_EQ(updater->HeartBeatNoReply(), 2);
}

TEST_F(TcpNetClient, ReconnectReusesTheBoundUpdaterAndAfterCloseAllMakesANewOne) {
    auto client = Connected();
    TcpNet::Updater* first = client->lastComponent();
    int disconnected = 0, again = 0;
    client->OnDisconnected([&] { ++disconnected; });
    ASSERT_TRUE(server.log().WaitFor(10, 1));
    int64_t sentAt = client->lastSendSec();

    client->Reconnect([&] { ++again; });
    EXPECT_EQ(client->lastComponent(), first);
    ASSERT_TRUE(StepUntil([&] { return again == 1; }));
    EXPECT_TRUE(server.WaitForClients(2));
    EXPECT_EQ(UpdatersOnHost<TcpNet::Updater>(), 1u);
    // The reconnected client keeps its schedule: no heartbeat before 25 s have passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(server.log().Count(10), 1);
    EXPECT_EQ(client->lastSendSec(), sentAt);
    // The disconnected callback was armed again from the one given before.
    server.DropClient();
    ASSERT_TRUE(StepUntil([&] { return disconnected == 1; }));

    client->CloseAll();
    EXPECT_EQ(client->lastComponent(), nullptr);
    EXPECT_FALSE(client->IsConnected());
    world.Step();
    EXPECT_EQ(UpdatersOnHost<TcpNet::Updater>(), 0u);
    client->CloseAll();  // nothing left to close

    client->Reconnect([&] { ++again; });
    ASSERT_NE(client->lastComponent(), nullptr);
    EXPECT_EQ(Must(client->lastComponent()).sceneObject(), host);
    EXPECT_EQ(UpdatersOnHost<TcpNet::Updater>(), 1u);
    ASSERT_TRUE(StepUntil([&] { return again == 2; }));
    EXPECT_TRUE(server.WaitForClients(3));
    server.DropClient();
    ASSERT_TRUE(StepUntil([&] { return disconnected == 2; }));
}

TEST_F(TcpNetClient, FramesQueuedWhenTheConnectionIsLostAreDispatchedAfterReconnecting) {
    server.replyHeartBeats = false;  // the queue holds only the two frames sent below
    auto client = Connected();
    std::vector<int> got;
    client->RegistFunc(1004,
                       [&](NetPayload p) { got.push_back(static_cast<int>(p.value().size())); });
    server.Send(MakeFrame(1004, {}));
    server.Send(MakeFrame(1004, Enc("abc")));
    server.DropClient();
    // No frame runs meanwhile: both frames wait in the queue.
    ASSERT_TRUE(WaitUntil([&] { return client->pendingFrames() == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return Must(client->lastComponent()).connectError(); }));
    client->Reconnect({});
    ASSERT_TRUE(StepUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (std::vector<int>{0, 3}));
}

TEST_F(TcpNetClient, AFrameLongerThanTheBufferReportsTheConnectionLost) {
    server.replyHeartBeats = false;  // no late heartbeat reply waits in the queue at the end
    auto client = Connected();
    int disconnected = 0;
    client->OnDisconnected([&] { ++disconnected; });
    Bytes huge(NetFrame::BufferSize + 16, 0x5A);
    const auto length = TcpNet::IntoBytesBigEnd(static_cast<int>(NetFrame::BufferSize));
    std::copy(length.begin(), length.end(), huge.begin());
    server.Send(huge);
    ASSERT_TRUE(StepUntil([&] { return disconnected == 1; })) << world.log().Dump();
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "receive buffer full"));
    EXPECT_EQ(client->pendingFrames(), 0u);
}

}  // namespace
}  // namespace keel::test
