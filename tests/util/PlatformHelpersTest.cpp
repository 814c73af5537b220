// Platform helpers of UtilsExtend: the toast through the Android bridge, the clipboard, the
// platform switch, a real form POST to a server in the test, the system's real port tables (and
// prepared ones), and the device grade on injected system information.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Clipboard.h"
#include "engine/Settings.h"
#include "engine/SystemInfo.h"
#include "engine/android/InProcessAndroid.h"
#include "engine/test/World.h"
#include "support/HttpTestServer.h"
#include "util/DevicePerformanceUtil.h"
#include "util/PortTable.h"
#include "util/UtilsExtend.h"

namespace keel {
namespace {

using engine::LogLevel;

// The call only queues the toast, and it is the next Step that shows it, so the list is checked on
// both sides of that Step.
TEST(ShowToast, ALongToastIsShownShortOnTheUserInterfaceThreadAfterTheCall) {
    engine::test::World world;
    auto android = std::make_shared<engine::InProcessAndroid>();
    engine::AndroidRuntime::Install(android);
    UtilsExtend::ShowToast("saved", true);
    EXPECT_TRUE(android->toasts().empty()) << "shown after ShowToast has returned";
    world.Step();
    ASSERT_EQ(android->toasts().size(), 1u);
    EXPECT_EQ(android->toasts()[0].text, "saved");
    EXPECT_EQ(android->toasts()[0].duration, 0) << "LENGTH_SHORT whatever isLong says";
    EXPECT_TRUE(world.log().Contains(LogLevel::Info, "toast (short): saved"));
    EXPECT_FALSE(UtilsExtend::getActivity().isNull());
    // With no runtime installed both calls must throw. Clearing it here also keeps this test's
    // bridge from reaching the tests that run later in the process.
    engine::AndroidRuntime::Install(nullptr);
    EXPECT_THROW(UtilsExtend::ShowToast("x", false), engine::AndroidError);
    EXPECT_THROW(UtilsExtend::getActivity(), engine::AndroidError);
}

// On a device a toast may be asked for from any thread (a worker telling the player a download
// finished). Four threads ask while the main thread runs its frames and registers classes (as SDK
// sides do when they load): every toast is shown on the user-interface thread, each thread's in
// its order.
TEST(ShowToast, FromOtherThreadsWhileTheFramesRun) {
    engine::test::World world;
    auto android = std::make_shared<engine::InProcessAndroid>();
    engine::AndroidRuntime::Install(android);
    constexpr int kThreads = 4, kEach = 200;
    // Counts the threads that are still sending. The frame loop below runs until it reaches 0.
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is taken by value because the loop goes on changing it. running is taken by reference,
        // which holds because the threads are joined before the test returns.
        threads.emplace_back([&running, t] {
            for (int i = 0; i < kEach; ++i)
                UtilsExtend::ShowToast(std::to_string(t) + ":" + std::to_string(i), false);
            // Lowered only after the thread's last toast has been asked for, so when the loop
            // below reads 0, all 800 requests have been made.
            --running;
        });
    }
    for (int frame = 0; running > 0; ++frame) {
        // The remainder gives the names test.Loaded0 to test.Loaded7, so from the ninth frame on,
        // names already registered are registered again while the other threads are using the
        // bridge.
        android->RegisterClass({"test.Loaded" + std::to_string(frame % 8), {}, {}, {}, {}});
        world.Step();
    }
    for (auto& thread : threads)
        thread.join();
    // Toasts asked for after the last Step of the loop are still waiting, so frames must run after
    // the join before the total is compared.
    world.StepFrames(2);
    ASSERT_EQ(android->toasts().size(), static_cast<size_t>(kThreads * kEach));
    // next[t] is the number expected next from thread t. For "2:17" the colon is at 1, t is 2, and
    // 17 must equal next[2], which then becomes 18. Toasts of different threads may mix freely; a
    // lost, doubled or swapped toast within one thread breaks the count.
    std::vector<int> next(kThreads, 0);
    for (const auto& toast : android->toasts()) {
        const size_t colon = toast.text.find(':');
        const int t = std::stoi(toast.text.substr(0, colon));
        EXPECT_EQ(std::stoi(toast.text.substr(colon + 1)), next[static_cast<size_t>(t)]++);
    }
    EXPECT_EQ(world.log().Count(LogLevel::Error), 0);
    engine::AndroidRuntime::Install(nullptr);
}

TEST(CopyToClibord, PutsTheLineOnTheEngineClipboardAndHandsItOn) {
    std::vector<std::string> handed;
    // The sink is shared by the whole process and this one writes to a local vector, so the former
    // sink, returned here, has to be put back before the test ends.
    auto old = engine::Clipboard::SetSystemSink([&](const std::string& t) { handed.push_back(t); });
    UtilsExtend::CopyToClibord("邀请码 42");
    EXPECT_EQ(engine::Clipboard::text(), "邀请码 42");
    EXPECT_EQ(handed, std::vector<std::string>{"邀请码 42"});
    engine::Clipboard::SetSystemSink(old);
}

TEST(SwitchPlatformFunction, CallsTheMobileActionOnlyAndNeverTheEditorOne) {
    int mobile = 0;
    int editor = 0;
    // A missing mobile action is accepted, and it does not make the editor action run in its
    // place.
    UtilsExtend::SwitchPlatformFunction(nullptr, [&] { ++editor; });
    UtilsExtend::SwitchPlatformFunction([&] { ++mobile; }, [&] { ++editor; });
    EXPECT_EQ(mobile, 1);
    EXPECT_EQ(editor, 0);
    UtilsExtend::empty();
}

// PostRequest against a server in the test.
class PostRequestTest : public ::testing::Test {
protected:
    engine::test::World world;
    test::HttpTestServer server;
    std::vector<std::string> bodies;
    std::vector<std::string> errors;
    // Set by the task once PostRequest has finished. It stays false when PostRequest ends with an
    // exception, because the line that sets it is then passed over.
    bool done = false;

    // Starts the request as a frame task and returns without waiting; the test has to step the
    // world for it to get on. The answer lands in bodies or errors.
    void Post(const std::string& url, std::function<void(engine::WebForm&)> fill) {
        done = false;
        // The lambda captures nothing and takes all it needs as parameters. A coroutine copies its
        // parameters into its own frame, whereas captures would live in the lambda object, which
        // is gone once Post returns while the task is still running.
        auto task = [](PostRequestTest* self, std::string url,
                       std::function<void(engine::WebForm&)> fill) -> engine::FrameTask {
            co_await UtilsExtend::PostRequest(
                url, std::move(fill), [self](const std::string& b) { self->bodies.push_back(b); },
                [self](const std::string& e) { self->errors.push_back(e); });
            self->done = true;
        };
        world.engine().StartTask(task(this, url, std::move(fill)));
    }
    // Steps frames until the task has finished or the limit has passed. The limit is measured in
    // real time because the request goes over a real socket; the short sleep gives it time to
    // proceed. Returns false on running out of time, so callers assert on the result.
    bool StepUntilDone(std::chrono::seconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done && std::chrono::steady_clock::now() < end) {
            world.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done;
    }
};

TEST_F(PostRequestTest, TheFormArrivesAndTheBodyComesBack) {
    std::string seenMethod;
    std::multimap<std::string, std::string> seenFields;
    server.SetHandler("/login", [&](const std::string& method, const std::string&,
                                    const std::multimap<std::string, std::string>& params) {
        seenMethod = method;
        seenFields = params;
        return test::HttpTestServer::Reply{200, "welcome"};
    });
    // The values hold a space, an ampersand, an equals sign and non-ASCII text, which would split
    // or spoil the fields if the form were not encoded on the way out and decoded on arrival.
    Post(server.url("/login"), [](engine::WebForm& form) {
        form.AddField("user", "ann & bob");
        form.AddField("note", "名字=1");
    });
    ASSERT_TRUE(StepUntilDone());
    EXPECT_EQ(seenMethod, "POST");
    // A multimap is ordered by key, so note stands before user although it was added second.
    EXPECT_EQ(seenFields,
              (std::multimap<std::string, std::string>{{"note", "名字=1"}, {"user", "ann & bob"}}));
    EXPECT_EQ(bodies, std::vector<std::string>{"welcome"});
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(world.log().Count(LogLevel::Error), 0);
}

TEST_F(PostRequestTest, FailuresReachErrorCallOnceAndTheLogOnce) {
    struct Case {
        const char* what;
        std::function<std::string()> prepare;  // returns the URL to post to
    };
    // The order of the cases matters. Each prepare runs just before its own request, and what it
    // sets stays in force for the cases after it; the last one stops the server, so no case that
    // needs an answer can follow it.
    const std::vector<Case> cases = {
        {"error status",
         [&] {
             server.SetFault("/fail", {.status = 500});
             return server.url("/fail");
         }},
        {"time-out",
         [&] {
             // The limit of 1 second is shorter than the 2000 ms the server waits, so the request
             // has to give up before the answer comes.
             engine::Settings::Global().Set("util.postRequest.timeoutSeconds", "1");
             server.SetFault("/slow", {.delayMs = 2000});
             return server.url("/slow");
         }},
        {"an answer longer than the bound",
         [&] {
             // The bound is 1048576 bytes and the reply is 8 << 20, or 8388608 bytes, eight times
             // as long.
             engine::Settings::Global().Set("util.postRequest.maxBodyBytes", "1048576");
             server.SetHandler("/flood", [](const std::string&, const std::string&,
                                            const std::multimap<std::string, std::string>&) {
                 return test::HttpTestServer::Reply{200, std::string(8 << 20, 'x')};
             });
             return server.url("/flood");
         }},
        {"refused connection",
         [&] {
             // The URL is taken while the server is still running, and only then is the server
             // stopped, so the request goes to a port where nobody listens any more.
             const std::string url = server.url("/gone");
             server.Stop();
             return url;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one fixture, so results and log are emptied first; otherwise the counts
        // of one would include those before it.
        bodies.clear();
        errors.clear();
        world.log().Clear();
        Post(c.prepare(), [](engine::WebForm& form) { form.AddField("a", "1"); });
        ASSERT_TRUE(StepUntilDone());
        EXPECT_TRUE(bodies.empty());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_FALSE(errors[0].empty());
        EXPECT_EQ(world.log().Count(LogLevel::Error), 1) << world.log().Dump();
        // The text handed to the error callback must also be in the one logged error, so that both
        // tell of the same failure.
        EXPECT_TRUE(world.log().Contains(LogLevel::Error, errors[0]));
    }
    // The settings are global, and left in place they would shorten the time-out and the body
    // bound of later tests.
    engine::Settings::Global().Remove("util.postRequest.timeoutSeconds");
    engine::Settings::Global().Remove("util.postRequest.maxBodyBytes");
}

TEST_F(PostRequestTest, AMissingFormFillerIsAnErrorBeforeAnythingIsSent) {
    Post(server.url("/login"), nullptr);
    // The task never sets done here, so a fixed number of frames is run in place of StepUntilDone.
    // The failure shows up in the log alone: neither callback is called.
    world.StepFrames(3);
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "dataField"));
    EXPECT_EQ(server.requestCount("/login"), 0);
    EXPECT_TRUE(bodies.empty() && errors.empty());
}

// A socket the test really holds open.
class Socket {
public:
    // Port 0 lets the system pick a free port, which port() then tells. bound ends up true only if
    // bind worked and, for a stream socket, listen did too; tests must check it before relying on
    // the port being held.
    Socket(int type, int port) : fd(socket(AF_INET, type, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // A TCP socket that is bound but not listening would not appear among the listeners. A
        // datagram socket needs no such step.
        if (bound && type == SOCK_STREAM) bound = listen(fd, 4) == 0;
    }
    ~Socket() { close(fd); }
    // Asks the system for the port, since the one given to the constructor may have been 0.
    int port() const {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        return ntohs(address.sin_port);
    }
    const int fd;
    bool bound = false;
};

bool Contains(const std::vector<int>& ports, int port) {
    return std::find(ports.begin(), ports.end(), port) != ports.end();
}

TEST(PortIsUsed, ReadsTheSystemsRealTables) {
    Socket listener(SOCK_STREAM, 0);
    Socket udp(SOCK_DGRAM, 0);
    ASSERT_TRUE(listener.bound && udp.bound);
    // The client connects without the listener ever calling accept: the system completes the
    // connection itself and keeps it in the backlog.
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(listener.port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    sockaddr_in local{};
    socklen_t size = sizeof local;
    // The client was never bound by hand, so its local port was chosen on connect and has to be
    // asked for.
    getsockname(client, reinterpret_cast<sockaddr*>(&local), &size);

    // Read while all three sockets are open; closing one earlier could take its row out of the
    // tables.
    const PortTable table = PortTable::Read();
    EXPECT_TRUE(Contains(table.tcpListeners, listener.port()));
    EXPECT_TRUE(Contains(table.udpListeners, udp.port()));
    EXPECT_TRUE(Contains(table.tcpConnections, ntohs(local.sin_port)));
    // The client's port belongs to a connection and must not be counted as a listener as well.
    EXPECT_FALSE(Contains(table.tcpListeners, ntohs(local.sin_port)));
    const auto used = UtilsExtend::PortIsUsed();
    EXPECT_TRUE(Contains(used, listener.port()));
    EXPECT_TRUE(Contains(used, udp.port()));
    EXPECT_TRUE(Contains(used, ntohs(local.sin_port)));
    EXPECT_FALSE(UtilsExtend::PortIsAvailable(listener.port()));
    close(client);
}

TEST(GetFirstAvailablePort, SkipsPortsTheTestReallyHolds) {
    const int first = UtilsExtend::GetFirstAvailablePort();
    // The search gives -1 when it finds nothing, so this has to hold before first is used as a
    // port.
    ASSERT_GE(first, 50000);
    Socket tcp(SOCK_STREAM, first);
    ASSERT_TRUE(tcp.bound);
    const int second = UtilsExtend::GetFirstAvailablePort();
    // Only greater, not first + 1, because another program may hold the ports in between.
    EXPECT_GT(second, first);
    // This time the port is held by a datagram socket alone, which shows that UDP ports are
    // skipped as well as TCP ones.
    Socket udp(SOCK_DGRAM, second);
    ASSERT_TRUE(udp.bound);
    const int third = UtilsExtend::GetFirstAvailablePort();
    EXPECT_GT(third, second);
    EXPECT_TRUE(UtilsExtend::PortIsAvailable(third));
}

// Tables in the system's format, read from a folder of files or handed in whole.
std::string Row(int n, const char* local, int port, const char* state) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "%4d: %s:%04X 00000000:0000 %s 00000000:00000000 00:00000000 00000000 0 0 1\n", n,
                  local, port, state);
    return line;
}
const char* kHeading = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when\n";

TEST(PortTable, ListenersThenUdpThenConnectionsDuplicatesKept) {
    // The process id in the name keeps test runs at the same time from writing into each other's
    // folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("keel-ports-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto write = [&](const char* name, const std::string& rows) {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the tables are read.
        std::ofstream(folder / name) << kHeading << rows;
    };
    write("tcp", Row(0, "0100007F", 8000, "01") + Row(1, "00000000", 80, "0A"));
    write("tcp6", Row(0, "00000000000000000000000000000000", 443, "0A") +
                      Row(1, "00000000000000000000000001000000", 8000, "06"));
    write("udp", Row(0, "00000000", 53, "07"));
    // udp6 absent: an empty table
    const PortTable table = PortTable::Read(folder.string());
    // Rows with state 0A are the TCP listeners: 80 from tcp, then 443 from tcp6. Next comes 53
    // from udp, whose state is not looked at that way. Last are the connections, port 8000 once
    // from each TCP file, and both are kept.
    EXPECT_EQ(table.UsedPorts(), (std::vector<int>{80, 443, 53, 8000, 8000}));
    std::filesystem::remove_all(folder);

    PortTable broken;
    // Three bad rows: one without fields, one whose port is not hexadecimal, and one with the
    // valid port 1F90 (8080) that breaks off before its state. None may yield a port or stop the
    // reading.
    broken.Add(std::string(kHeading) + "garbage\n  0: 0100007F:ZZZZ 0:0 0A\n  1: 0100007F:1F90",
               true);
    EXPECT_EQ(broken.UsedPorts(), std::vector<int>{}) << "a row without a state is skipped";
}

TEST(GetFirstAvailablePort, SearchesFiftyThousandToFiftyNineThousandNineHundredNinetyNine) {
    int reads = 0;
    auto use = [&reads](std::vector<int> tcp, std::vector<int> udp) {
        // The source outlives this call, so it keeps its own copies of the two lists. It refers to
        // reads, a local of the test, and must therefore be removed before the test returns.
        PortTable::SetSource([&reads, tcp, udp] {
            ++reads;
            PortTable t;
            t.tcpListeners = tcp;
            t.udpListeners = udp;
            return t;
        });
    };
    // 50000 is taken by TCP and 50001 by UDP, so 50002 is the third port tried, hence three reads.
    use({50000}, {50001});
    EXPECT_EQ(UtilsExtend::GetFirstAvailablePort(), 50002);
    EXPECT_EQ(reads, 3) << "the tables are read anew for every port tried";
    std::vector<int> all;
    for (int port = 50000; port <= 59999; ++port)
        all.push_back(port);
    use(all, {});
    EXPECT_EQ(UtilsExtend::GetFirstAvailablePort(), -1);
    all.pop_back();
    use(all, {});
    EXPECT_EQ(UtilsExtend::GetFirstAvailablePort(), 59999) << "the last port of the range";
    // Both ports lie just outside the range, so they must not affect the search.
    use({49999, 60000}, {});
    EXPECT_EQ(UtilsExtend::GetFirstAvailablePort(), 50000);
    PortTable::SetSource(nullptr);
}

TEST(DevicePerformanceUtil, GradesInjectedDevices) {
    struct Case {
        // Graphics memory stands before system memory here, while SystemInfo::Values takes system
        // memory first.
        int cores, graphics, memory, vendor;
        DevicePerformanceLevel level;
        // Shows how far the grading went: no line for vendor 0x8086, one line when the core count
        // already decides, three when graphics and system memory are looked at too.
        int logLines;
    };
    // The rows sit on both sides of the limits. With 8 cores, 6000 graphics and 8000 memory are
    // High but 5999 graphics is Mid; 2000 and 4000 are Mid, but 1999 or 3999 is Low. Five cores
    // can reach High, while four are Low however much memory there is.
    const Case cases[] = {
        {8, 6144, 8192, 0x10DE, DevicePerformanceLevel::High, 3},
        {8, 6144, 4096, 0x10DE, DevicePerformanceLevel::Mid, 3},
        {8, 6144, 3999, 0x10DE, DevicePerformanceLevel::Low, 3},
        {8, 6000, 8000, 0x10DE, DevicePerformanceLevel::High, 3},
        {8, 5999, 8192, 0x10DE, DevicePerformanceLevel::Mid, 3},
        {8, 2000, 4000, 0x10DE, DevicePerformanceLevel::Mid, 3},
        {8, 2000, 3999, 0x10DE, DevicePerformanceLevel::Low, 3},
        {8, 1999, 16000, 0x10DE, DevicePerformanceLevel::Low, 3},
        {5, 8192, 8192, 0x1002, DevicePerformanceLevel::High, 3},
        {4, 8192, 16384, 0x10DE, DevicePerformanceLevel::Low, 1},
        {16, 16384, 32768, 0x8086, DevicePerformanceLevel::Low, 0},
    };
    engine::test::World world;
    for (const auto& c : cases) {
        world.log().Clear();
        engine::SystemInfo::Override(
            engine::SystemInfo::Values{c.cores, c.memory, c.graphics, c.vendor});
        EXPECT_EQ(DevicePerformanceUtil::GetDevicePerformanceLevel(), c.level)
            << c.cores << " cores, " << c.graphics << " MB graphics, " << c.memory << " MB";
        EXPECT_EQ(world.log().Count(LogLevel::Info), c.logLines) << world.log().Dump();
    }
    world.log().Clear();
    engine::SystemInfo::Override(engine::SystemInfo::Values{8, 8192, 6144, 0x10DE});
    DevicePerformanceUtil::GetDevicePerformanceLevel();
    const auto lines = world.log().lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "CPU核心数:8");
    EXPECT_EQ(lines[1].text, "显存:6144");
    EXPECT_EQ(lines[2].text, "内存:8192");
    // Drops the injected values, so that later tests read the real machine again.
    engine::SystemInfo::Override(std::nullopt);
}

TEST(DevicePerformanceUtil, ReadsTheRealMachineAndTheGraphicsSettings) {
    EXPECT_EQ(engine::SystemInfo::processorCount(),
              static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
    // Pages times page size, in megabytes: 4194304 pages of 4096 bytes give 16384. The cast comes
    // before the multiplication so that the product is 64 bits wide even where long is not.
    const int64_t megabytes =
        static_cast<int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGE_SIZE) / (1024 * 1024);
    EXPECT_EQ(engine::SystemInfo::systemMemorySize(), megabytes);
    EXPECT_GT(megabytes, 0);
    auto& settings = engine::Settings::Global();
    settings.Set("system.graphicsMemorySize", "6144");
    // 32902 is 0x8086 in decimal, the form in which the setting is given.
    settings.Set("system.graphicsVendorId", "32902");
    EXPECT_EQ(engine::SystemInfo::graphicsMemorySize(), 6144);
    EXPECT_EQ(engine::SystemInfo::graphicsDeviceVendorID(), 0x8086);
    // Low whatever machine runs the test, because this vendor is graded Low even with plenty of
    // cores and memory.
    EXPECT_EQ(DevicePerformanceUtil::GetDevicePerformanceLevel(), DevicePerformanceLevel::Low);
    settings.Remove("system.graphicsMemorySize");
    settings.Remove("system.graphicsVendorId");
    EXPECT_EQ(engine::SystemInfo::graphicsMemorySize(), 0);
}

}  // namespace
}  // namespace keel
