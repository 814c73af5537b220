// The demo game server (its answers, in-process and as the real program) and the demo module's
// network exchange against it, including the five-second give-up when no server answers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "GameServer.h"
#include "NetDemo.h"
#include "net/NetTestSupport.h"

// Exercises a game server at three levels: single frames passed to Answer, a server running on a
// thread of the test process, and the real program as a child process reached through sockets,
// pipes and signals. In-process tests start a RunningServer, ask it for its ports and aim a raw
// socket or a NetDemo component at them. Program tests go through Spawn, ReadLine and WaitExit in
// that order, with the child's first output line naming the ports. The fixtures put values in the
// process-wide Settings or a file on disk, and their TearDown takes them out again. The
// environment declared here is handed on to the spawned child.
extern char** environ;

namespace keel::test {
namespace {

using engine::LogLevel;

// Sets only the cipher pair. The ports keep the defaults of Options, so tests ask the server for
// tcpPort() and kcpPort() instead of assuming numbers.
demo::GameServer::Options ServerOptions() {
    demo::GameServer::Options options;
    options.key = kTestKey;
    options.iv = kTestIv;
    return options;
}

// The server on a thread of its own for the length of a test.
class RunningServer {
public:
    // Tests read the ports as soon as this returns, without waiting for Run to begin, so they must
    // be known once the GameServer constructor is done.
    RunningServer() : server(ServerOptions()), thread([this] { server.Run(); }) {}
    ~RunningServer() {
        // Stop has to come before join, which waits for Run to return. Without the join,
        // destroying a thread that is still joinable would terminate the process.
        server.Stop();
        thread.join();
    }
    demo::GameServer server;

private:
    // Must stay declared after server: members are initialized in declaration order, and the
    // thread calls server.Run() as soon as it exists.
    std::thread thread;
};

TEST(NetDemoServer, AnswersEachKindOfFrame) {
    demo::GameServer server(ServerOptions());
    Bytes badCipher = Enc("hello x");
    // Flips one bit of the last cipher byte and keeps the length, so the frame is well formed and
    // only its content is spoiled.
    badCipher.back() ^= 1;
    struct Case {
        const char* name;
        int msgId;
        Bytes payload;
        std::vector<Bytes> replies;
        bool close;
    };
    // Expected replies are whole frames compared byte for byte, so the table relies on Enc giving
    // the same bytes for the same text. A bad or unknown frame is met with silence and an open
    // connection; only id 0 asks for the close.
    const Case cases[] = {
        {"heartbeat", 10, {}, {Beat()}, false},
        {"hello", 1001, Enc("hello demo"), {MakeFrame(1002, Enc("welcome demo"))}, false},
        {"hello with another name",
         1001,
         Enc("hello Ann"),
         {MakeFrame(1002, Enc("welcome Ann"))},
         false},
        {"hello that does not decipher", 1001, badCipher, {}, false},
        {"not a hello", 1001, Enc("goodbye"), {}, false},
        {"echo", 1003, Enc("anything"), {MakeFrame(1004, Enc("anything"))}, false},
        {"empty echo", 1003, {}, {MakeFrame(1004, {})}, false},
        {"close frame", 0, {}, {}, true},
        {"unknown id", 77, {}, {}, false},
    };
    for (const Case& c : cases) {
        // Reset for each case, so a true seen below can only come from this call to Answer.
        bool close = false;
        EXPECT_EQ(server.Answer(c.msgId, c.payload, "test", close), c.replies) << c.name;
        EXPECT_EQ(close, c.close) << c.name;
    }
    // A seven-byte key is refused by the constructor itself, before Run is ever called.
    EXPECT_THROW(demo::GameServer({"127.0.0.1", 0, 0, Bytes(7, 1), kTestIv}), std::runtime_error);
}

// A client that sends echo requests and never reads its answers: the server stops reading from
// it once its answers back up, so the client cannot push more than a bounded amount.
TEST(NetDemoServer, AClientThatNeverReadsIsNoLongerReadFrom) {
    RunningServer running;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Small client buffers, set before connect so that they already apply to the new connection,
    // keep down the bytes the kernel can hold on this side. What is pushed beyond them has to be
    // held by the server's side.
    int small = 64 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(running.server.tcpPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    const Bytes echo = MakeFrame(1003, Bytes(64 * 1024 - 8, 0x5A));
    // 96 MiB, three times the 32 MiB allowed at the end. A server that never stops reading ends
    // the loop here and fails the check clearly, instead of keeping the loop going forever.
    const size_t unbounded = 96u << 20;
    // pushed is the total taken so far; at is the position inside the current echo frame, needed
    // because send may take only part of what it is offered.
    size_t pushed = 0, at = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    // Until the server has taken far more than it could hold back, or has stopped taking.
    while (pushed < unbounded &&
           std::chrono::steady_clock::now() - lastProgress < std::chrono::milliseconds(500)) {
        // MSG_NOSIGNAL turns a broken connection into an error return; otherwise SIGPIPE would end
        // the whole test program.
        ssize_t n = ::send(fd, echo.data() + at, echo.size() - at, MSG_NOSIGNAL);
        // The socket is non-blocking, so full buffers show up here as an error. Polling for up to
        // 20 ms avoids a busy loop, and lastProgress is left alone so that the 500 ms of
        // standstill can add up.
        if (n <= 0) {
            pollfd writable{fd, POLLOUT, 0};
            ::poll(&writable, 1, 20);
            continue;
        }
        pushed += static_cast<size_t>(n);
        // Keeps the stream a clean run of whole frames. With a 100-byte frame, 30 bytes taken at
        // position 70 give (70 + 30) % 100 = 0, the start of the next frame.
        at = (at + static_cast<size_t>(n)) % echo.size();
        lastProgress = std::chrono::steady_clock::now();
    }
    ::close(fd);
    EXPECT_LT(pushed, 32u << 20);
}

class NetDemoExchange : public NetWorld {
protected:
    // The settings go in before the component exists, so it finds them whenever it reads them. The
    // callback is attached right after AddComponent, before the test steps another frame.
    demo::NetDemo* StartDemo(int tcpPort, int kcpPort) {
        auto& settings = engine::Settings::Global();
        settings.Set("demo.server.host", "127.0.0.1");
        settings.Set("demo.server.tcpPort", std::to_string(tcpPort));
        settings.Set("demo.server.kcpPort", std::to_string(kcpPort));
        auto* object = engine::SceneObject::Create("Demo");
        auto* netDemo = object->AddComponent<demo::NetDemo>();
        netDemo->onFinished = [this] { ++finishedCalls; };
        return netDemo;
    }
    void TearDown() override {
        // Settings::Global() outlives the test, so keys left behind would point a later test at
        // ports that are no longer served.
        for (const char* key : {"demo.server.host", "demo.server.tcpPort", "demo.server.kcpPort"}) {
            engine::Settings::Global().Remove(key);
        }
        NetWorld::TearDown();
    }
    // A count rather than a flag, so that a second onFinished call would be noticed.
    int finishedCalls = 0;
};

TEST_F(NetDemoExchange, BothTransportsGetTheirWelcomeAndAnEcho) {
    RunningServer running;
    demo::NetDemo* netDemo = StartDemo(running.server.tcpPort(), running.server.kcpPort());
    // Frames of 1 ms keep the engine's real time close to the wall's.
    ASSERT_TRUE(StepUntil([&] { return finishedCalls == 1; }, std::chrono::seconds(20), 0.001f))
        << world.log().Dump();
    EXPECT_TRUE(netDemo->tcpWelcomed() && netDemo->tcpEchoed()) << world.log().Dump();
    EXPECT_TRUE(netDemo->kcpWelcomed() && netDemo->kcpEchoed()) << world.log().Dump();
    EXPECT_TRUE(world.log().Contains(LogLevel::Info, "NetDemo TCP received: welcome demo"));
    EXPECT_TRUE(world.log().Contains(LogLevel::Info, "NetDemo KCP received: welcome demo"));
    // One round trip for each transport.
    EXPECT_EQ(world.log().Count(LogLevel::Info, "echo round trip"), 2);
    EXPECT_FALSE(world.log().Contains(LogLevel::Warning, "no game server answered"));
    // Further frames give a repeated onFinished the chance to show up before the count is checked
    // again.
    world.StepFrames(3);
    EXPECT_EQ(engine::SceneObject::Find("NetDemoClients"), nullptr);  // both clients closed
    EXPECT_EQ(finishedCalls, 1);
}

TEST_F(NetDemoExchange, WithoutAServerItGivesUpAfterFiveSeconds) {
    // TCP port 1 refuses at once; nobody serves the UDP port, so KCP stays silent.
    int port = UnusedUdpPort();
    demo::NetDemo* netDemo = StartDemo(1, port);
    // This step gets the demo started. The eight steps of 0.5 s that follow make 4 s, still short
    // of the limit, and the two after the check bring it to 5 s.
    world.Step(0.5f);
    for (int i = 0; i < 8; ++i) {
        world.Step(0.5f);
        // Engine time is stepped by hand, so these sleeps, 40 ms in all, are what gives the
        // sockets real time to work.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(finishedCalls, 0);  // 4 s after the start
    world.StepFrames(2, 0.5f);
    // One call for the whole exchange, although both transports failed.
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_TRUE(netDemo->finished());
    EXPECT_FALSE(netDemo->kcpWelcomed());
    EXPECT_TRUE(world.log().Contains(LogLevel::Warning,
                                     "NetDemo KCP: no game server answered at 127.0.0.1:" +
                                         std::to_string(port) + " within five seconds"));
    EXPECT_TRUE(world.log().Contains(LogLevel::Warning, "NetDemo TCP: no game server answered"));
}

// ---- the program ----

struct Child {
    // Stays -1 when nothing was started. Callers must check for a positive value first, because
    // kill and waitpid take -1 to mean every process and any child.
    pid_t pid = -1;
    // The read end of the pipe, which WaitExit closes.
    int out = -1;  // its stdout
};

// Starts the program with its stdout on a pipe and its stderr on `stderrFd` (-1: /dev/null).
Child Spawn(const std::vector<std::string>& args, int stderrFd = -1) {
    int pipeFds[2];
    // Close-on-exec keeps the original pipe ends out of the child. The copy that dup2 makes on
    // descriptor 1 does not carry the flag, so it survives the exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    if (stderrFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The entries point into the strings of args, which must therefore live until posix_spawn
    // returns. The list has to end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KEEL_DEMO_SERVER_PROGRAM));
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, KEEL_DEMO_SERVER_PROGRAM, &actions, nullptr, argv.data(),
                    environ) != 0) {
        // After a failed spawn the content of pid is unspecified, so the "not started" value is
        // put back.
        child.pid = -1;
    }
    // The parent's write end is closed next. While it stayed open, reading child.out would never
    // report end of file, even after the child had exited.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    child.out = pipeFds[0];
    return child;
}

// The first line the child prints, within five seconds.
std::string ReadLine(const Child& child) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        // Waits in slices of 50 ms so that the deadline is looked at even when the child stays
        // silent.
        pollfd fd{child.out, POLLIN, 0};
        if (::poll(&fd, 1, 50) <= 0) continue;
        char c;
        // Reads single bytes so as to take nothing beyond the newline: from "ab\ncd" it returns
        // "ab" and leaves "cd" in the pipe. End of file, an error or the deadline returns what has
        // arrived so far, possibly nothing.
        if (::read(child.out, &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    return line;
}

// Blocks until the child has ended, then closes its pipe, so it may be called only once per child.
// A child killed by a signal yields -1, which means an expected status of 130 also proves that the
// program handled SIGTERM and exited by itself.
int WaitExit(const Child& child) {
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class NetDemoProgram : public NetWorld {
protected:
    void SetUp() override {
        NetWorld::SetUp();
        // Per process: tests may run side by side.
        settingsFile = std::string(KEEL_BINARY_DIR) + "/net-demo-server-" +
                       std::to_string(::getpid()) + ".json";
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before a child opens it. The pair must agree with the one Enc uses, or the
        // program could not decipher the hellos.
        std::ofstream(settingsFile) << R"({"net": {"desKey": "netkey01", "desIv": "netiv001"}})";
    }
    void TearDown() override {
        NetWorld::TearDown();
        std::remove(settingsFile.c_str());
    }
    std::string settingsFile;
};

TEST_F(NetDemoProgram, ServesTcpAndKcpUntilTerminated) {
    // Port 0 lets the system pick free ports, so tests running side by side do not collide.
    Child child = Spawn({"--settings", settingsFile, "--tcp-port", "0", "--kcp-port", "0"});
    ASSERT_GT(child.pid, 0);
    // Also serves as the wait for startup: no client is created before the program has said that
    // it is listening.
    std::string line = ReadLine(child);
    int tcpPort = 0, kcpPort = 0;
    ASSERT_EQ(
        std::sscanf(line.c_str(), "keel-demo-server listening tcp 127.0.0.1:%d kcp 127.0.0.1:%d",
                    &tcpPort, &kcpPort),
        2)
        << line;

    // Welcome and echo of one transport go into the same list, so the comparison at the end checks
    // their order as well as their text.
    std::vector<std::string> tcpGot, kcpGot;
    auto tcp = Tcp("127.0.0.1", tcpPort, [&] {});
    tcp->RegistFunc(1002,
                    [&](NetPayload p) { tcpGot.emplace_back(p.value().begin(), p.value().end()); });
    tcp->RegistFunc(1004,
                    [&](NetPayload p) { tcpGot.emplace_back(p.value().begin(), p.value().end()); });
    auto kcp = Udp("127.0.0.1", kcpPort);
    kcp->RegisterFunc(
        1002, [&](NetPayload p) { kcpGot.emplace_back(p.value().begin(), p.value().end()); });
    kcp->RegisterFunc(
        1004, [&](NetPayload p) { kcpGot.emplace_back(p.value().begin(), p.value().end()); });
    // Only TCP has a connection to wait for; the KCP frames are sent without such a check.
    ASSERT_TRUE(StepUntil([&] { return tcp->IsConnected(); }));
    tcp->SendDataToServer(MakeFrame(1001, Enc("hello demo")));
    tcp->SendDataToServer(MakeFrame(1003, Enc("ping")));
    kcp->SendDataToServer(MakeFrame(1001, Enc("hello demo")));
    kcp->SendDataToServer(MakeFrame(1003, Enc("ping")));
    ASSERT_TRUE(StepUntil([&] { return tcpGot.size() == 2 && kcpGot.size() == 2; }))
        << world.log().Dump();
    EXPECT_EQ(tcpGot, (std::vector<std::string>{"welcome demo", "ping"}));
    EXPECT_EQ(kcpGot, (std::vector<std::string>{"welcome demo", "ping"}));

    ::kill(child.pid, SIGTERM);
    EXPECT_EQ(WaitExit(child), 130);  // as keel-launcher ends on a signal
}

TEST_F(NetDemoProgram, RejectsBadArgumentsAndMissingCipherSettings) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string said;  // on stderr
    };
    std::string empty = std::string(KEEL_BINARY_DIR) + "/net-demo-server-empty-" +
                        std::to_string(::getpid()) + ".json";
    std::ofstream(empty) << "{}";
    // The same conventions as keel-launcher: bad options 64 with the problem named, unusable
    // settings 78, help and version on stdout.
    const int busy = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port makes bind choose a free one, which getsockname then reports. The listener
    // stays open until all cases have run, so the "port in use" case finds the port taken.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(busy, 1), 0);
    socklen_t size = sizeof address;
    ::getsockname(busy, reinterpret_cast<sockaddr*>(&address), &size);
    // The port is stored in network byte order. Without ntohs, 8080 (0x1F90) would read as 36895
    // (0x901F) on a little-endian machine.
    const std::string busyPort = std::to_string(ntohs(address.sin_port));
    const Case cases[] = {
        {"unknown option", {"--loud"}, 64, "keel-demo-server: unknown option --loud\n"},
        {"an operand", {"--verbose", "1"}, 64, "keel-demo-server: unexpected argument 1\n"},
        {"value missing", {"--settings"}, 64, "keel-demo-server: --settings needs a value\n"},
        {"bad port", {"--settings=" + settingsFile, "--tcp-port=70000"}, 64, "bad TCP port 70000"},
        {"no cipher settings", {"--settings", empty}, 78, "net.desKey and net.desIv"},
        {"no settings file", {"--settings", empty + ".missing"}, 78, "No such file or directory"},
        {"port in use",
         {"--settings", settingsFile, "--tcp-port", busyPort},
         1,
         "cannot listen on tcp 127.0.0.1:" + busyPort + ": Address already in use"},
        {"help", {"--help"}, 0, ""},
        {"version", {"--version"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int errFds[2];
        ASSERT_EQ(::pipe2(errFds, O_CLOEXEC), 0);
        // The parent's copy of the write end is closed right after this, since otherwise the read
        // loop below would wait forever for an end of file.
        Child child = Spawn(c.args, errFds[1]);
        ::close(errFds[1]);
        ASSERT_GT(child.pid, 0);
        const std::string out = ReadLine(child);
        std::string said;
        char buffer[4096];
        // Reads until the child's stderr closes, so the whole message is there before the exit
        // status is collected.
        for (ssize_t n; (n = ::read(errFds[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<size_t>(n));
        ::close(errFds[0]);
        EXPECT_EQ(WaitExit(child), c.status) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // The successful cases must keep stderr empty and put their text on stdout. Both have an
        // argument, so args[0] exists.
        if (c.status == 0) {
            EXPECT_TRUE(said.empty()) << said;
            EXPECT_TRUE(out.starts_with(c.args[0] == "--help" ? "Usage: keel-demo-server"
                                                              : "keel-demo-server 0."))
                << out;
        }
        if (c.status == 64) EXPECT_NE(said.find("Try keel-demo-server --help"), std::string::npos);
    }
    ::close(busy);
    std::remove(empty.c_str());
}

// With its log on a pipe nobody reads, the server goes on answering: log lines it cannot write
// are counted and dropped, and said once the reader catches up.
TEST_F(NetDemoProgram, AnUnreadLogNeverStopsTheServing) {
    int errFds[2];
    ASSERT_EQ(::pipe2(errFds, O_CLOEXEC), 0);
    Child child = Spawn({"--settings", settingsFile, "--verbose"}, errFds[1]);
    ::close(errFds[1]);
    ASSERT_GT(child.pid, 0);
    int tcpPort = 0, kcpPort = 0;
    // The string returned by ReadLine is a temporary, but it lives until the sscanf call is over.
    ASSERT_EQ(std::sscanf(ReadLine(child).c_str(),
                          "keel-demo-server listening tcp 127.0.0.1:%d kcp 127.0.0.1:%d", &tcpPort,
                          &kcpPort),
              2);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(tcpPort));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Each echo is a log line with --verbose: far more than a pipe and the log's queue hold.
    constexpr int kFrames = 40000;
    const Bytes frame = MakeFrame(1003, Bytes(16, 'e'));
    // Sending needs its own thread because the server stops reading from a client that does not
    // take its answers. Sending all 40000 frames before receiving any could leave both sides
    // waiting.
    std::thread sender([&] {
        Bytes all;
        for (int i = 0; i < kFrames; ++i)
            all.insert(all.end(), frame.begin(), frame.end());
        for (size_t done = 0; done < all.size();) {
            const ssize_t n = ::send(fd, all.data() + done, all.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    });
    size_t received = 0;
    // The 16-byte payloads alone come to 640000 bytes; the frame headers are added through
    // frame.size().
    const size_t expected = static_cast<size_t>(kFrames) * frame.size();  // echoes: same size
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received < expected && std::chrono::steady_clock::now() < deadline) {
        pollfd in{fd, POLLIN, 0};
        if (::poll(&in, 1, 100) <= 0) continue;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received += static_cast<size_t>(n);
    }
    // Joined before the socket is closed, because the sender uses fd and frame by reference.
    sender.join();
    EXPECT_EQ(received, expected) << "the server stopped answering";
    ::close(fd);
    // The reader catches up: the lines that did not fit are counted.
    std::string said;
    const auto readBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Searches all the text gathered so far, not just the newest chunk, because a read may cut the
    // phrase in two.
    while (said.find("log lines were dropped") == std::string::npos &&
           std::chrono::steady_clock::now() < readBy) {
        pollfd in{errFds[0], POLLIN, 0};
        if (::poll(&in, 1, 100) <= 0) continue;
        char buffer[65536];
        const ssize_t n = ::read(errFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        said.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_NE(said.find("log lines were dropped"), std::string::npos);
    // Ordinary echo lines must have come through as well, not just the notice about dropped ones.
    EXPECT_NE(said.find(": echo of 16 bytes"), std::string::npos);
    ::kill(child.pid, SIGTERM);
    // The read end of the log pipe is closed only after the exit, so the program never writes to a
    // pipe without a reader while shutting down.
    EXPECT_EQ(WaitExit(child), 130);
    ::close(errFds[0]);
}

}  // namespace
}  // namespace keel::test
