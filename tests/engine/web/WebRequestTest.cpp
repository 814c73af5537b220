/*
 * Checks the engine's web requests end to end, against a local HTTP server that serves a temporary
 * folder and against plain files on disk. The fixture fills that folder before each test, and a
 * test then either adds a fault or handler for a path or uses the files as they are. Most requests
 * go through Finish, which sends and waits; tests that watch progress, abort or await call Send
 * themselves. Outcomes fall into success, HTTP error (the server answered with a failing status)
 * and network error (no complete answer). The last two tests run requests inside the engine's
 * frame loop.
 */
#include "engine/web/WebRequest.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/package/Package.h"
#include "engine/test/World.h"
#include "support/HttpTestServer.h"
#include "support/ServicesFixture.h"

namespace keel::engine_services_test {
namespace {

using engine::BundleCache;
using engine::Hash128;
using engine::WebRequest;
using test::HttpTestServer;
using Result = WebRequest::Result;

// A port on which nothing listens.
int ClosedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves the port at 0, so bind lets the system pick a free one, which
    // getsockname then reads back. The socket never listens and is closed before the number is
    // returned, so a connection to it is refused.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

class WebRequestTest : public DataFolderTest {
protected:
    // The base step comes first because it points the engine's data folder at a temporary one.
    void SetUp() override {
        DataFolderTest::SetUp();
        WriteText(site / "UpdateManifest.txt", R"({"Version":3})");
        // Other tests rely on this exact size: for the expected Content-Length, and for how long a
        // throttled transfer lasts.
        WriteFile(site / "big.bin", std::vector<uint8_t>(300000, 7));
    }
    // Must stay declared before the server, which takes its path on construction; members are
    // destroyed in reverse, so the server goes before the folder is removed.
    TempFolder site;
    HttpTestServer server{site.str()};
};

TEST_F(WebRequestTest, GetGivesTextAndBytes) {
    auto r = Finish(WebRequest::Get(server.url("/UpdateManifest.txt")));
    EXPECT_EQ(r->result(), Result::Success);
    EXPECT_FALSE(r->isNetworkError() || r->isHttpError());
    EXPECT_EQ(r->error(), "");
    EXPECT_EQ(r->responseCode(), 200);
    EXPECT_EQ(r->text(), R"({"Version":3})");
    EXPECT_EQ(r->bytes().size(), 13u);
    EXPECT_EQ(r->downloadedBytes(), 13u);
}

TEST_F(WebRequestTest, LocalPathsAndFileUrlsWorkLikeRemoteLocations) {
    for (std::string url :
         {site / "UpdateManifest.txt", "file://" + (site / "UpdateManifest.txt")}) {
        auto r = Finish(WebRequest::Get(url));
        EXPECT_EQ(r->result(), Result::Success) << url << ": " << r->error();
        EXPECT_EQ(r->text(), R"({"Version":3})") << url;
    }
    auto missing = Finish(WebRequest::Get(site / "nothing.txt"));
    EXPECT_TRUE(missing->isNetworkError());
    EXPECT_FALSE(missing->error().empty());
}

TEST_F(WebRequestTest, ErrorsAreClassified) {
    server.SetFault("/gone", {.status = 404});
    server.SetFault("/broken", {.status = 500});
    auto notFound = Finish(WebRequest::Get(server.url("/gone")));
    EXPECT_TRUE(notFound->isHttpError());
    EXPECT_FALSE(notFound->isNetworkError());
    EXPECT_EQ(notFound->responseCode(), 404);
    EXPECT_NE(notFound->error().find("404"), std::string::npos) << notFound->error();
    EXPECT_TRUE(Finish(WebRequest::Get(server.url("/broken")))->isHttpError());

    auto refused =
        Finish(WebRequest::Get("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x"));
    EXPECT_TRUE(refused->isNetworkError());
    EXPECT_FALSE(refused->isHttpError());
    EXPECT_FALSE(refused->error().empty());

    // The break comes after 1000 of 300000 bytes, so a body that starts but stays incomplete must
    // count as a network error.
    server.SetFault("/big.bin", {.breakAfter = 1000});
    auto cut = Finish(WebRequest::Get(server.url("/big.bin")));
    EXPECT_TRUE(cut->isNetworkError()) << cut->error();

    auto unsupported = Finish(WebRequest::Get("gopher://127.0.0.1/x"));
    EXPECT_TRUE(unsupported->isNetworkError());
}

TEST_F(WebRequestTest, HeadReportsContentLength) {
    auto r = Finish(WebRequest::Head(server.url("/big.bin")));
    ASSERT_EQ(r->result(), Result::Success) << r->error();
    // Two spellings of one name show that header lookup ignores case.
    EXPECT_EQ(r->GetResponseHeader("CONTENT-LENGTH"), "300000");
    EXPECT_EQ(r->GetResponseHeader("content-length"), "300000");
    EXPECT_FALSE(r->GetResponseHeader("X-Nothing"));
    // A HEAD reply announces the length of the body without carrying it.
    EXPECT_TRUE(r->bytes().empty());
}

TEST_F(WebRequestTest, BytesReceivedGrowDuringASlowBody) {
    // 300000 bytes at 600000 per second take about half a second, enough for some 25 polls at 20
    // ms.
    server.SetFault("/big.bin", {.bytesPerSecond = 600000});
    auto r = WebRequest::Get(server.url("/big.bin"));
    r->Send();
    std::vector<uint64_t> seen;
    while (!r->isDone()) {
        seen.push_back(r->downloadedBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(r->downloadedBytes(), 300000u);
    // Keeps only values strictly between nothing and the full size, and drops repeats: 0, 9000,
    // 9000, 18000, 300000 would leave 9000 and 18000.
    std::vector<uint64_t> distinct;
    for (auto v : seen)
        if (v > 0 && v < 300000 && (distinct.empty() || distinct.back() != v))
            distinct.push_back(v);
    EXPECT_GE(distinct.size(), 3u) << "the counter grows while the body arrives";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(WebRequestTest, FormPostSendsFieldsAndHonoursTimeout) {
    server.SetHandler("/form", [](const std::string& method, const std::string&,
                                  const std::multimap<std::string, std::string>& params) {
        std::string out = method;
        // The multimap iterates in key order, so id comes out before name although the test posts
        // name first.
        for (auto& [k, v] : params)
            out += "|" + k + "=" + v;
        return HttpTestServer::Reply{200, out};
    });
    auto r = Finish(WebRequest::Post(server.url("/form"), {{"name", "a b&c"}, {"id", "7"}}));
    EXPECT_EQ(r->text(), "POST|id=7|name=a b&c");

    server.SetFault("/form", {.delayMs = 3000, .times = 1});
    auto slow = WebRequest::Post(server.url("/form"), {});
    slow->SetTimeout(1);
    auto start = std::chrono::steady_clock::now();
    Finish(slow);
    EXPECT_TRUE(slow->isNetworkError());
    // The bound lies below the 3000 ms delay, so a request that sat out the reply instead of
    // timing out would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2800));
}

TEST_F(WebRequestTest, AbortEndsARunningRequest) {
    // At this rate the body needs about 30 s, so the request is still running after 100 ms and
    // cannot end by itself within the 5 s wait.
    server.SetFault("/big.bin", {.bytesPerSecond = 10000});
    auto r = WebRequest::Get(server.url("/big.bin"));
    r->Send();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    r->Abort();
    ASSERT_TRUE(r->Wait(std::chrono::seconds(5)));
    EXPECT_TRUE(r->isNetworkError());
    EXPECT_EQ(r->error(), "Request aborted");
}

// A component whose frame task awaits a request, as the launcher's routines do.
class Fetcher : public engine::Component {
public:
    std::string url;
    std::string got;
    int framesWaited = 0;
    // The coroutine holds its own reference to the request while suspended, and got stays empty
    // until the transfer has ended and the task resumes.
    engine::FrameTask Fetch() {
        auto r = WebRequest::Get(url);
        r->Send();
        co_await r;
        got = r->text();
    }
};

TEST_F(WebRequestTest, AFrameTaskAwaitsARequest) {
    engine::test::World world;
    auto* obj = engine::SceneObject::Create("fetcher");
    auto* f = obj->AddComponent<Fetcher>();
    f->url = server.url("/UpdateManifest.txt");
    f->StartTask(f->Fetch());
    EXPECT_TRUE(world.StepUntil([&] {
        // The short sleep gives the transfer real time to progress between steps.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !f->got.empty();
    }));
    EXPECT_EQ(f->got, R"({"Version":3})");
}

// The end of a transfer on the network thread wakes the real-time loop; one answered inside
// Send on the main thread does not: a game that reads a local file every frame keeps its pace.
TEST_F(WebRequestTest, RequestsAnsweredOnTheMainThreadKeepTheFramePace) {
    engine::test::World world;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int frames = 0;
    world.engine().Run(20, [&] {
        auto r = WebRequest::Get(site / "UpdateManifest.txt");
        r->Send();
        EXPECT_TRUE(r->isDone());
        // Returns true for frames 1 to 4 and false on the fifth, which ends the run. At 20 frames
        // per second that leaves four waits of 50 ms, about 200 ms; the 150 ms bound allows some
        // slack, yet fails if requests cut the waits short.
        return ++frames < 5;
    });
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150)) << "4 ticks of 50 ms";
}

}  // namespace
}  // namespace keel::engine_services_test
