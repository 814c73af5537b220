// Both clients against servers that flood them, fall silent or drop them, and against callers
// that reconnect from the disconnected callback or destroy the host object: frames stay short,
// memory stays bounded, reconnects stand and game objects die on the main thread.
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "engine/SceneObject.h"
#include "net/NetTestSupport.h"
#include "net/detail/Asio.h"
#include "net/detail/NetIo.h"

namespace keel::test {
namespace {

// How each client is opened, fed and named in the tests below.
struct TcpSide {
    using Client = TcpNet;
    using Server = TcpFrameServer;
    static void Register(Client& c, int id, Client::Handler h) { c.RegistFunc(id, std::move(h)); }
    static bool Open(Client& c) { return c.IsConnected(); }
    static void Send(Server& s, const Bytes& bytes) { s.Send(bytes); }
    static constexpr size_t kMostRead = 64 * 1024;
};
struct UdpSide {
    using Client = UDPNet;
    using Server = KcpFrameServer;
    static void Register(Client& c, int id, Client::Handler h) { c.RegisterFunc(id, std::move(h)); }
    static bool Open(Client& c) { return c.HasSession() && c.IsConnected(); }
    static void Send(Server& s, const Bytes& bytes) { s.Send(bytes, 64 * 1024); }
    static constexpr size_t kMostRead = UDPNet::ReadCacheSize;
};

template <class Side>
class NetClientFault : public NetWorld {
protected:
    using Client = typename Side::Client;

    // The limits are static, so a value set by one test would reach the next. Resetting them here
    // works even when a failed assertion ends the test early.
    void TearDown() override {
        Client::queueFrameLimit = 4096;
        Client::queueByteLimit = 8 * 1024 * 1024;
        NetWorld::TearDown();
    }

    std::shared_ptr<Client> Make(std::function<void()> connected = {}) {
        if constexpr (std::is_same_v<Client, TcpNet>) {
            return TcpNet::NewInstance("127.0.0.1", server.port(), host->transform(),
                                       std::move(connected));
        } else {
            return UDPNet::NewInstance("127.0.0.1", server.port(), host->transform(),
                                       std::move(connected));
        }
    }
    // A client whose connected callback ran and whom the server knows.
    std::shared_ptr<Client> Connected() {
        int calls = 0;
        int accepted = 0;
        // Read before the client exists, because the server thread may accept it before Make
        // returns. The count covers all connections so far: for a second client in the same test
        // it is 1, and the wait below is for 2.
        if constexpr (std::is_same_v<Client, TcpNet>) accepted = server.clientsAccepted();
        auto client = Make([&] { ++calls; });
        clients.push_back(client);
        EXPECT_TRUE(StepUntil([&] { return calls == 1; })) << world.log().Dump();
        if constexpr (std::is_same_v<Client, TcpNet>) {
            EXPECT_TRUE(server.WaitForClients(accepted + 1));
        } else {
            EXPECT_TRUE(server.WaitForClient());  // it learns of us from the first heartbeat
        }
        // The reply to the first heartbeat is out of the way before a test counts frames.
        int frames = 0;
        client->SetReceiveInvoke([&] { ++frames; });
        EXPECT_TRUE(StepUntil([&] { return frames >= 1; }));
        // The callback refers to the local counter, so it has to be gone before this function
        // returns.
        client->SetReceiveInvoke({});
        return client;
    }
    // Four heartbeats go unanswered; the next frame declares the connection dead.
    void SilenceUntilDead(Client& client) {
        server.replyHeartBeats = false;
        auto* updater = client.lastComponent();
        ASSERT_NE(updater, nullptr);
        // The baseline for the loop: if 1 heartbeat is logged so far, the rounds wait for 2, 3, 4
        // and 5. Each clock advance waits for its own heartbeat to arrive before the next one, so
        // four separate beats are known to be unanswered.
        const int answered = server.log().Count(10);
        for (int n = 1; n <= 4; ++n) {
            world.clock().AdvanceWall(25);
            ASSERT_TRUE(server.log().WaitFor(10, answered + n)) << "heartbeat " << n;
        }
        // The server having logged a heartbeat does not mean the client has counted it yet, so its
        // own counter is awaited too. No frame is stepped here; the caller's next Step is the one
        // that reports the loss.
        ASSERT_TRUE(WaitUntil([&] { return updater->HeartBeatNoReply() >= 4; }));
    }
    // Tests call this before they return, while the locals that their handlers capture by
    // reference are still alive.
    void TearDownClients() {
        for (auto& c : clients)
            c->CloseAll();
        clients.clear();
    }

    // Declared before clients, so the fixture's client references are released before the server
    // is destroyed.
    typename Side::Server server;
    std::vector<std::shared_ptr<Client>> clients;
};

using Sides = ::testing::Types<TcpSide, UdpSide>;
// Makes the suites show up as Tcp and Udp instead of by index.
class SideNames {
public:
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, TcpSide> ? "Tcp" : "Udp";
    }
};
TYPED_TEST_SUITE(NetClientFault, Sides, SideNames);

TYPED_TEST(NetClientFault, AFrameDispatchesOnlyWhatWasQueuedWhenItBegan) {
    auto client = this->Connected();
    int calls = 0;
    TypeParam::Register(*client, 1004, [&](NetPayload) {
        // The second call must not send again, or there would be a frame waiting after each step.
        if (++calls > 1) return;
        // More arrives while this frame dispatches: it waits for the next frame.
        this->server.Send(MakeFrame(1004, {}));
        // The frame being handled has already left the queue, so the one pending frame is the new
        // arrival. Waiting inside the handler makes sure it is there before the round ends, which
        // is when a loop that runs until the queue is empty would wrongly take it.
        ASSERT_TRUE(this->WaitUntil([&] { return client->pendingFrames() == 1; }));
    });
    this->server.Send(MakeFrame(1004, {}));
    ASSERT_TRUE(this->WaitUntil([&] { return client->pendingFrames() == 1; }));
    this->world.Step();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(client->pendingFrames(), 1u);
    this->world.Step();
    EXPECT_EQ(calls, 2);
    this->TearDownClients();
}

TYPED_TEST(NetClientFault, AThrowingHandlerIsLoggedAndTheFramesAfterItWaitForTheNextFrame) {
    auto client = this->Connected();
    std::vector<int> seen;
    TypeParam::Register(*client, 1004, [&](NetPayload p) {
        seen.push_back(static_cast<int>(p.value().size()));
        if (seen.size() == 1) throw std::runtime_error("handler broke");
    });
    // Both frames go out in one buffer and are awaited together, so one step finds them both
    // queued. Their plain sizes, 0 and 2, tell in seen which of them ran.
    Bytes two = MakeFrame(1004, {});
    Bytes second = MakeFrame(1004, Enc("ab"));
    two.insert(two.end(), second.begin(), second.end());
    this->server.Send(two);
    ASSERT_TRUE(this->WaitUntil([&] { return client->pendingFrames() == 2; }));
    this->world.Step();
    EXPECT_EQ(seen, std::vector<int>{0});
    EXPECT_TRUE(this->world.log().Contains(engine::LogLevel::Error, "handler broke"));
    // The throw ends the round, but the frame that caused it is used up: only the second one is
    // left, and the next step delivers it once.
    EXPECT_EQ(client->pendingFrames(), 1u);
    this->world.Step();
    EXPECT_EQ(seen, (std::vector<int>{0, 2}));
    this->TearDownClients();
}

TYPED_TEST(NetClientFault, AHandlerThatClosesTheClientEndsTheRoundAndTheRestWaits) {
    auto client = this->Connected();
    int calls = 0;
    TypeParam::Register(*client, 1004, [&](NetPayload) {
        ++calls;
        client->CloseAll();
    });
    Bytes two = MakeFrame(1004, {});
    two.insert(two.end(), two.begin(), two.end());
    this->server.Send(two);
    ASSERT_TRUE(this->WaitUntil([&] { return client->pendingFrames() == 2; }));
    this->world.Step();
    EXPECT_EQ(calls, 1);
    // Closing the client neither runs nor discards the second frame. The three further steps show
    // that it stays undelivered on a closed client.
    EXPECT_EQ(client->pendingFrames(), 1u);
    this->world.StepFrames(3);
    EXPECT_EQ(calls, 1);
}

TYPED_TEST(NetClientFault, ReadingStopsWhileTheQueueIsOverItsBoundAndResumesWhenItDrains) {
    using Client = typename TypeParam::Client;
    struct Case {
        const char* name;
        size_t frames, bytes;
    };
    // 8 bytes of length and id plus the encoded text. This is the largest frame in the stream, as
    // the texts only get shorter.
    const size_t frameSize = 8 + Enc(std::string(1000, 'x')).size();
    // Each case sets one limit low and the other far out of reach, so it is clear which of them
    // stops the reader.
    for (const Case& c : {Case{"frames", 8, 1u << 30}, Case{"bytes", 1u << 20, 16 * 1024}}) {
        SCOPED_TRACE(c.name);
        Client::queueFrameLimit = c.frames;
        Client::queueByteLimit = c.bytes;
        auto client = this->Connected();
        std::vector<int> order;
        TypeParam::Register(*client, 1004, [&](NetPayload p) {
            order.push_back(static_cast<int>(p.value().size()));
        });
        const size_t total = 300;
        Bytes stream;
        std::vector<int> sizes;  // each frame's own plain size, to check the order
        for (size_t i = 0; i < total; ++i) {
            // Plain sizes run from 1000 down to 701, no two alike, so a lost, repeated or swapped
            // frame shows in the comparison at the end.
            sizes.push_back(static_cast<int>(1000 - i));
            Bytes frame = MakeFrame(1004, Enc(std::string(1000 - i, 'x')));
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        // Needs its own thread: over TCP, Send can block once the client stops reading, and the
        // main thread has to step the world to drain the queue.
        std::thread sender([&] { this->server.Send(stream); });
        // No frame runs: the reader fills the queue to its bound and one read more, then waits.
        const size_t bound = std::min(c.frames, c.bytes / frameSize + 1);
        // If frameSize were 1016, the frame case would have bound 8 and the byte case 16384 / 1016
        // + 1 = 17. A TCP read of 65536 bytes adds up to 64 whole frames, and one more may be
        // completed from bytes left by the read before, so the frame case allows 8 + 64 + 1 = 73.
        const size_t most = bound + TypeParam::kMostRead / frameSize + 1;
        ASSERT_TRUE(this->WaitUntil([&] { return client->pendingFrames() >= bound; }));
        // Gives a reader that ignores the limit time to overrun it. The pause has to stay well
        // below the five seconds after which the TCP server's Send gives up on a client that does
        // not read.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_LE(client->pendingFrames(), most);
        // Each step takes frames off the queue, so the total is reached only if the reader starts
        // again after its stop.
        ASSERT_TRUE(
            this->StepUntil([&] { return order.size() == total; }, std::chrono::seconds(60)))
            << order.size();
        // The sender reads stream by reference, so it must finish before this round's locals go
        // away.
        sender.join();
        EXPECT_EQ(order, sizes);
        // Both cases share one server and one world: the first client is closed and the log
        // emptied before the next case connects.
        this->TearDownClients();
        this->world.Step();
        this->server.log().Clear();
    }
}

TYPED_TEST(NetClientFault, AReconnectFromTheDisconnectedCallbackOfASilentServerStands) {
    auto client = this->Connected();
    int disconnected = 0, reconnected = 0;
    client->OnDisconnected([&] {
        ++disconnected;
        // Reconnect is called while the client is still reporting the loss, so whatever it does
        // after the callback must leave the new connection alone.
        client->Reconnect([&] { ++reconnected; });
    });
    this->SilenceUntilDead(*client);
    // Switched on before the step that reconnects; otherwise the new connection's heartbeats would
    // go unanswered as well and it could be declared dead in turn.
    this->server.replyHeartBeats = true;
    this->world.Step();
    EXPECT_EQ(disconnected, 1);
    ASSERT_TRUE(this->StepUntil([&] { return reconnected == 1; })) << this->world.log().Dump();
    // Late clean-up of the old connection would show within these frames, as a closed client or a
    // second disconnected call.
    this->world.StepFrames(20);
    EXPECT_TRUE(TypeParam::Open(*client));
    EXPECT_NE(client->lastComponent(), nullptr);
    EXPECT_EQ(disconnected, 1);
    // The new connection carries frames.
    client->SendDataToServer(MakeFrame(1001, Enc("hello again")));
    EXPECT_TRUE(this->server.log().WaitFor(1001, 1));
    this->TearDownClients();
}

// A frame longer than the receive buffer can never complete: the client is closed before the
// disconnected callback runs, so the Reconnect the callback makes is the connection that stays.
TYPED_TEST(NetClientFault, AReconnectFromTheDisconnectedCallbackAfterAnOverlongFrameStands) {
    auto client = this->Connected();
    int disconnected = 0, reconnected = 0;
    client->OnDisconnected([&] {
        ++disconnected;
        client->Reconnect([&] { ++reconnected; });
    });
    Bytes huge(NetFrame::BufferSize + 16, 0x5A);
    const auto length = NetFrame::IntoBytesBigEnd(static_cast<int>(NetFrame::BufferSize));
    std::copy(length.begin(), length.end(), huge.begin());
    TypeParam::Send(this->server, huge);
    ASSERT_TRUE(this->StepUntil([&] { return reconnected == 1; }, std::chrono::seconds(20)))
        << this->world.log().Dump();
    EXPECT_TRUE(this->world.log().Contains(engine::LogLevel::Error, "receive buffer full"));
    this->world.StepFrames(20);
    EXPECT_EQ(disconnected, 1);
    EXPECT_TRUE(TypeParam::Open(*client));
    EXPECT_EQ(this->template UpdatersOnHost<typename TypeParam::Client::Updater>(), 1u);
    // The new connection carries frames both ways.
    client->SendDataToServer(MakeFrame(1001, Enc("hello again")));
    EXPECT_TRUE(this->server.log().WaitFor(1001, 1));
    int echoed = 0;
    TypeParam::Register(*client, 1004, [&](NetPayload) { ++echoed; });
    TypeParam::Send(this->server, MakeFrame(1004, Enc("back")));
    EXPECT_TRUE(this->StepUntil([&] { return echoed == 1; })) << this->world.log().Dump();
    this->TearDownClients();
}

// A server flooding frames of an id nobody registered, and payloads that do not decipher: the
// first line of each kind is written, the rest of that second counted in one line.
TYPED_TEST(NetClientFault, AFloodOfBadFramesWritesOneLineOfEachKindAndACount) {
    auto client = this->Connected();
    int bad = 0, frames = 0;
    TypeParam::Register(*client, 77, [&](NetPayload p) { bad += p ? 0 : 1; });
    client->SetReceiveInvoke([&] { ++frames; });
    Bytes flood;
    Bytes garbled(12, 1);  // not whole blocks: does not decipher
    for (int i = 0; i < 100; ++i) {
        Bytes unknown = MakeFrame(4242, Enc("who?")), broken = MakeFrame(77, garbled);
        flood.insert(flood.end(), unknown.begin(), unknown.end());
        flood.insert(flood.end(), broken.begin(), broken.end());
    }
    this->world.log().Clear();
    TypeParam::Send(this->server, flood);
    // Frames of no time at all: the whole flood falls into one second.
    ASSERT_TRUE(this->StepUntil([&] { return frames >= 200; }, std::chrono::seconds(10), 0.0f))
        << this->world.log().Dump();
    EXPECT_EQ(bad, 100);
    EXPECT_EQ(this->world.log().Count(engine::LogLevel::Warning, "消息id ->4242 没有注册"), 1);
    EXPECT_EQ(this->world.log().Count(engine::LogLevel::Error, "Length of the data"), 1);
    EXPECT_EQ(this->world.log().Count(engine::LogLevel::Warning), 1) << this->world.log().Dump();
    EXPECT_EQ(this->world.log().Count(engine::LogLevel::Error), 1) << this->world.log().Dump();
    this->world.clock().Advance(1.0);
    this->world.Step(0);
    EXPECT_TRUE(
        this->world.log().Contains(engine::LogLevel::Warning, "… 99 more in the last second"));
    EXPECT_TRUE(this->world.log().Contains(engine::LogLevel::Error, "… 99 more in the last second"))
        << this->world.log().Dump();
    client->SetReceiveInvoke({});
    this->TearDownClients();
}

TYPED_TEST(NetClientFault, DestroyingTheHostClosesTheClientAndLetsItGo) {
    auto client = this->Connected();
    this->clients.clear();  // the test holds the only reference
    // Watches the client without keeping it alive, so the test can tell when the last owner is
    // gone.
    std::weak_ptr<typename TypeParam::Client> watch = client;
    engine::Destroy(this->host);
    this->world.Step();
    this->host = nullptr;
    EXPECT_FALSE(TypeParam::Open(*client));
    EXPECT_EQ(client->lastComponent(), nullptr);
    if constexpr (std::is_same_v<TypeParam, UdpSide>) EXPECT_FALSE(client->threadsRunning());
    client.reset();
    // Work still finishing on another thread may hold a reference a little longer, so expiry is
    // awaited rather than checked at once.
    EXPECT_TRUE(this->WaitUntil([&] { return watch.expired(); }));
}

// Whatever a game handler holds is released on the main thread.
struct Sentinel {
    // The promise is held by reference and must outlive the Sentinel. It can be set once only, so
    // each promise serves one Sentinel.
    explicit Sentinel(std::promise<std::thread::id>& gone) : gone(gone) {}
    ~Sentinel() { gone.set_value(std::this_thread::get_id()); }
    std::promise<std::thread::id>& gone;
};

class TcpNetFault : public NetWorld {
protected:
    TcpFrameServer server;
};

TEST_F(TcpNetFault, TheClientIsReleasedOnTheMainThreadEvenWhenTheIoThreadLagsBehind) {
    std::promise<std::thread::id> gone;
    std::future<std::thread::id> whereGone = gone.get_future();
    bool connected = false;
    auto client = TcpNet::NewInstance("127.0.0.1", server.port(), host->transform(),
                                      [&] { connected = true; });
    auto sentinel = std::make_shared<Sentinel>(gone);
    client->RegistFunc(1004, [sentinel](NetPayload) {});
    // The handler's copy is now the only one, so the Sentinel dies exactly when the client lets go
    // of its handler.
    sentinel.reset();
    ASSERT_TRUE(StepUntil([&] { return connected; }));
    // The I/O thread is held up: the aborted receive of the closed socket waits behind it.
    std::promise<void> release;
    // Posted before CloseAll, so that the completion of the aborted receive queues up behind it.
    // The task blocks until release is set.
    asio::post(NetIo::Context(), [wait = release.get_future().share()] { wait.wait(); });
    client->CloseAll();
    world.Step();
    client.reset();
    // Comes after the test has dropped its reference. If the pending receive owned the client, the
    // I/O thread would now be the last to release it, and the Sentinel would report that thread's
    // id.
    release.set_value();
    // The main thread destroys nothing while it waits here, so a release on this thread must
    // already have happened. A release on another thread would end the wait but fail the id check
    // below.
    ASSERT_EQ(whereGone.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(whereGone.get(), std::this_thread::get_id());
}

TEST_F(TcpNetFault, AFailureOfTheOldConnectionDoesNotFireAgainstTheNewOne) {
    int connects = 0, disconnected = 0;
    auto client = Tcp("127.0.0.1", server.port(), [&] { ++connects; });
    client->OnDisconnected([&] { ++disconnected; });
    ASSERT_TRUE(StepUntil([&] { return connects == 1; }));
    ASSERT_TRUE(server.WaitForClients(1));
    // No frame is stepped from here until Reconnect, since a step would report the loss and leave
    // no stale error to test.
    server.DropClient();
    // The I/O thread records the loss; the game reconnects before a frame reports it.
    ASSERT_TRUE(WaitUntil([&] { return Must(client->lastComponent()).connectError(); }));
    client->Reconnect([&] { ++connects; });
    // Both callbacks raise the same counter, so 2 means the second connection is up.
    ASSERT_TRUE(StepUntil([&] { return connects == 2; }));
    // Leaves room for the old error to surface late; disconnected has to stay at 0.
    world.StepFrames(10);
    EXPECT_EQ(disconnected, 0);
    EXPECT_TRUE(client->IsConnected());
}

TEST_F(TcpNetFault, FramesSentJustBeforeCloseAllGoOutAheadOfTheCloseFrame) {
    bool connected = false;
    auto client = Tcp("127.0.0.1", server.port(), [&] { connected = true; });
    ASSERT_TRUE(StepUntil([&] { return connected; }));
    ASSERT_TRUE(server.WaitForClients(1));
    for (int i = 0; i < 20; ++i)
        client->SendDataToServer(MakeFrame(2000 + i, Enc("logout")));
    client->CloseAll();
    // TCP keeps the order of the bytes, so once the frame with id 0 is logged, whatever was
    // written before it is logged too and the list can be compared without further waiting.
    ASSERT_TRUE(server.log().WaitFor(0, 1)) << "no close frame";
    std::vector<int> ids;
    for (auto& f : server.log().frames()) {
        // Heartbeats may fall anywhere between the test's frames and are left out. The rest must
        // read 2000 to 2019, then 0.
        if (f.msgId != 10) ids.push_back(f.msgId);
    }
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back(2000 + i);
    expected.push_back(0);
    EXPECT_EQ(ids, expected);
}

// A server that accepts one client and never reads from it, with a small receive buffer, so a
// large frame from the client stays unwritten; it can still send.
class DeafServer {
public:
    DeafServer() {
        listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Set on the listening socket before listen, because an accepted socket inherits the size;
        // setting it after Accept would come too late for the start of the connection.
        int small = 4096;
        ::setsockopt(listenFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        if (::bind(listenFd, reinterpret_cast<sockaddr*>(&at), length) != 0 ||
            ::listen(listenFd, 1) != 0 ||
            ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
            throw std::runtime_error("deaf server cannot listen");
        }
        boundPort = ntohs(at.sin_port);
    }
    ~DeafServer() {
        if (clientFd >= 0) ::close(clientFd);
        ::close(listenFd);
    }
    uint16_t port() const { return boundPort; }
    // Blocks until a client connects, so the test calls it after starting one.
    void Accept() { clientFd = ::accept(listenFd, nullptr, nullptr); }
    bool Send(const Bytes& bytes) {
        // A partial write counts as failure; the test sends just 64 bytes, which fit in one call.
        return ::send(clientFd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Whether the client's kernel has taken every byte sent.
    bool AllTaken() const {
        // SIOCOUTQ gives the bytes the peer has not acknowledged yet. Zero means they reached the
        // client's kernel, not that the client has read them.
        int unsent = 0;
        return ::ioctl(clientFd, SIOCOUTQ, &unsent) == 0 && unsent == 0;
    }

private:
    int listenFd = -1, clientFd = -1;
    uint16_t boundPort = 0;
};

TEST_F(TcpNetFault, AClosedConnectionStillWritingWritesNothingIntoTheNextOnesReceiveBuffer) {
    DeafServer deaf;
    server.replyHeartBeats = false;  // nothing of its own comes between the halves of the frame
    bool connected = false;
    auto client = Tcp("127.0.0.1", deaf.port(), [&] { connected = true; });
    deaf.Accept();
    ASSERT_TRUE(StepUntil([&] { return connected; }));
    // A frame the deaf server never takes keeps the old connection open after the reconnect.
    client->SendDataToServer(Bytes(16 * 1024 * 1024, 0x11));
    // The address is changed before Reconnect, so the new connection goes to the normal server
    // while the old one still has most of its 16 MiB to write.
    client->ChangeAddrPort("127.0.0.1", server.port());
    connected = false;
    client->Reconnect([&] { connected = true; });
    ASSERT_TRUE(StepUntil([&] { return connected; }));
    ASSERT_TRUE(server.WaitForClients(1));
    std::vector<std::string> got;
    client->RegistFunc(1002,
                       [&](NetPayload p) { got.emplace_back(p.value().begin(), p.value().end()); });
    // The new connection holds the start of a frame when the old server sends again.
    Bytes frame = MakeFrame(1002, Enc("after the reconnect"));
    // Six bytes are the whole length and half of the id, so the client has to keep them and wait.
    // The pause after it lets them be read before the old server's bytes arrive.
    server.Send(Bytes(frame.begin(), frame.begin() + 6));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // If the old connection's receive still used the shared buffer, these bytes would land behind
    // the six and spoil the id and the payload.
    ASSERT_TRUE(deaf.Send(Bytes(64, 0xEE)));
    ASSERT_TRUE(WaitUntil([&] { return deaf.AllTaken(); }));
    // Acknowledged bytes may still be unread, so the client gets time to take them before the
    // frame is completed.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    server.Send(Bytes(frame.begin() + 6, frame.end()));
    ASSERT_TRUE(StepUntil([&] { return !got.empty(); }, std::chrono::seconds(3)))
        << world.log().Dump();
    EXPECT_EQ(got, std::vector<std::string>{"after the reconnect"});
}

class UdpNetFault : public NetWorld {
protected:
    KcpFrameServer server;
};

TEST_F(UdpNetFault, TheReceiveThreadWaitsForTheSocketWhileAFrameIsIncomplete) {
    auto client = Udp("127.0.0.1", server.port());
    ASSERT_TRUE(server.WaitForClient());
    Bytes frame = MakeFrame(1004, Enc("half of it"));
    // Again fewer than the 8 bytes of length and id, so the client cannot complete a frame, yet
    // its buffer is not empty: the state in which a careless loop would read again without
    // waiting.
    server.Send(Bytes(frame.begin(), frame.begin() + 6));
    ASSERT_TRUE(WaitUntil([&] { return client->readCount() > 0; }));
    // Lets the reads caused by the first half settle before the count is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint64_t before = client->readCount();
    // At one read per 5 ms, 300 ms make about 60 reads. The limit of 200 leaves room for
    // datagrams, while a loop that does not wait would go far past it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // One read per 5 ms wait and per datagram that arrives (heartbeats), not a spinning loop.
    EXPECT_LT(client->readCount() - before, 200u);
    int got = 0;
    client->RegisterFunc(1004, [&](NetPayload) { ++got; });
    // The wait must not cost data: the frame is delivered only if the first six bytes were kept
    // and joined to these.
    server.Send(Bytes(frame.begin() + 6, frame.end()));
    EXPECT_TRUE(StepUntil([&] { return got == 1; }));
}

}  // namespace
}  // namespace keel::test
