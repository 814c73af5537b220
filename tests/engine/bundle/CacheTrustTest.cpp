// What the bundle cache trusts and when, and transfers that go wrong in ways a server can choose:
// entries made durable by one barrier, entries not known durable checked before use, damaged
// entries dropped and fetched again, a cache folder that cannot be written, bodies that run past
// their size and servers that stall.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "engine/Settings.h"
#include "engine/bundle/BundleEntryWriter.h"
#include "engine/package/Asset.h"
#include "engine/package/Package.h"
#include "engine/test/World.h"
#include "support/HttpTestServer.h"
#include "support/ServicesFixture.h"

namespace keel::engine_services_test {
namespace {

using engine::BundleCache;
using engine::Hash128;
using engine::TextAsset;
using engine::WebRequest;
using test::HttpTestServer;
using Result = WebRequest::Result;

// A loopback server that answers every connection with `reply` (given the connection's socket),
// for answers no HTTP server library sends: endless bodies, stalls.
class RawServer {
public:
    explicit RawServer(std::function<void(int)> reply) : answer(std::move(reply)) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener, 8);
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        thread = std::thread([this] {
            for (;;) {
                const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) return;
                connections.push_back(c);
                answer(c);
            }
        });
    }
    ~RawServer() {
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
        thread.join();
        for (int c : connections)
            ::close(c);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

private:
    std::function<void(int)> answer;
    int listener = -1;
    int port = 0;
    std::thread thread;
    std::vector<int> connections;
};

void Send(int socket, const std::string& text) {
    (void)!::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
}

class CacheTrustTest : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        bytes = MakePackage("ui_p", 100000, 3);
        hash = Hash128::Compute(bytes);
        WriteFile(site / "AssetBundles/ui_p", bytes);
    }
    std::shared_ptr<WebRequest> Request() {
        return Finish(WebRequest::GetPackage(server.url("/AssetBundles/"), "ui_p", hash, 0));
    }
    // What a new process sees: only what the cache wrote to its files.
    void ForgetThisProcess() {
        BundleCache::SetDataFolder(site.str());
        BundleCache::pendingCount();
        BundleCache::SetDataFolder("");
    }
    // Flips one byte of the stored asset data (not the table), keeping the size.
    void DamageAssetData() {
        const std::string entry = BundleCache::EntryPath("ui_p", hash);
        auto data = ReadFile(entry);
        const auto table = engine::Package::ParseTable(data, nullptr, data.size());
        data.at(table.at(0).offset + 10) ^= 0x40;
        WriteFile(entry, data);
    }
    int Downloads() { return server.requestCount("/AssetBundles/ui_p"); }

    TempFolder site;
    HttpTestServer server{site.str()};
    std::vector<uint8_t> bytes;
    Hash128 hash;
};

TEST_F(CacheTrustTest, OneBarrierMakesTheNewEntriesDurable) {
    ASSERT_EQ(Request()->result(), Result::Success);
    EXPECT_EQ(BundleCache::pendingCount(), 1u) << "stored, not yet known on disk";
    EXPECT_TRUE(BundleCache::IsTrusted("ui_p", hash)) << "this process checked what it wrote";
    ASSERT_TRUE(BundleCache::MakeDurable());
    EXPECT_EQ(BundleCache::pendingCount(), 0u);
    ForgetThisProcess();
    EXPECT_TRUE(BundleCache::IsTrusted("ui_p", hash)) << "recorded as durable for later runs";

    // A trusted entry is answered when the request is sent: no frame, no thread.
    auto request = WebRequest::GetPackage(server.url("/AssetBundles/"), "ui_p", hash, 0);
    request->Send();
    EXPECT_TRUE(request->isDone());
    EXPECT_TRUE(request->fromCache());
    EXPECT_EQ(Downloads(), 1);
}

TEST_F(CacheTrustTest, AnEntryNotKnownDurableIsCheckedBeforeUse) {
    struct Case {
        const char* name;
        bool damage;
        int downloadsAfter;
    };
    for (const Case c : {Case{"sound", false, 1}, Case{"torn", true, 2}}) {
        SCOPED_TRACE(c.name);
        BundleCache::ClearCache();
        server.ClearLog();
        ASSERT_EQ(Request()->result(), Result::Success);
        ForgetThisProcess();  // a crash before the barrier
        if (c.damage) DamageAssetData();
        EXPECT_FALSE(BundleCache::IsTrusted("ui_p", hash));
        auto again = Request();
        ASSERT_EQ(again->result(), Result::Success) << again->error();
        EXPECT_EQ(again->fromCache(), !c.damage);
        EXPECT_EQ(Downloads(), c.downloadsAfter);
        EXPECT_EQ(again->package()->LoadAsset<TextAsset>("ui_p/data")->bytes().size(), 100000u);
        EXPECT_EQ(ReadFile(BundleCache::EntryPath("ui_p", hash)), bytes);
    }
}

TEST_F(CacheTrustTest, ADamagedDurableEntryIsDroppedWhenFoundAndFetchedAgain) {
    ASSERT_EQ(Request()->result(), Result::Success);
    ASSERT_TRUE(BundleCache::MakeDurable());
    DamageAssetData();
    // The stamp of a rewritten file no longer matches the durable record: checked, fetched.
    EXPECT_FALSE(BundleCache::IsTrusted("ui_p", hash));

    // Damage the disk gives without a new stamp (same file, same times) shows only when read.
    ASSERT_EQ(Request()->result(), Result::Success);
    ASSERT_TRUE(BundleCache::MakeDurable());
    const std::string entry = BundleCache::EntryPath("ui_p", hash);
    struct stat before {};
    ::stat(entry.c_str(), &before);
    DamageAssetData();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, entry.c_str(), times, 0);
    ASSERT_TRUE(BundleCache::IsTrusted("ui_p", hash));
    auto damaged = Request();
    ASSERT_EQ(damaged->result(), Result::Success);
    EXPECT_THROW(damaged->package()->LoadAsset<TextAsset>("ui_p/data"), engine::FormatError);
    EXPECT_FALSE(BundleCache::IsVersionCached("ui_p", hash)) << "dropped when found";
    const int downloads = Downloads();
    auto fetched = Request();
    ASSERT_EQ(fetched->result(), Result::Success);
    EXPECT_EQ(Downloads(), downloads + 1);
    EXPECT_EQ(fetched->package()->LoadAsset<TextAsset>("ui_p/data")->bytes().size(), 100000u);
}

TEST_F(CacheTrustTest, ACacheThatCannotBeWrittenStillLoadsWhatWasDownloaded) {
    engine::test::World world;
    WriteText(BundleCache::CacheFolder(), "a file where the cache folder should be");
    EXPECT_TRUE(BundleCache::ready()) << "known unusable is ready: nothing to wait for";
    EXPECT_FALSE(BundleCache::writable());
    EXPECT_TRUE(BundleCache::GetAllCachePaths().empty());
    auto request = Request();
    ASSERT_EQ(request->result(), Result::Success) << request->error();
    EXPECT_EQ(request->package()->LoadAsset<TextAsset>("ui_p/data")->bytes().size(), 100000u);
    EXPECT_TRUE(world.log().Contains(engine::LogLevel::Warning, "cannot be used"))
        << world.log().Dump();
    EXPECT_TRUE(world.log().Contains(engine::LogLevel::Warning, "loaded without being stored"))
        << world.log().Dump();
}

TEST_F(CacheTrustTest, ABodyLongerThanItsSizeFailsAtThatByte) {
    // A chunked body that never ends: without a limit it fills the disk.
    std::atomic<bool> stop{false};
    RawServer endless([&](int s) {
        Send(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        const std::string chunk = "4000\r\n" + std::string(0x4000, 'x') + "\r\n";
        while (!stop)
            if (::send(s, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
    });
    auto request = WebRequest::GetPackage(endless.url("/"), "ui_p", hash, 0);
    request->SetMaxBodyBytes(bytes.size());
    Finish(request);
    stop = true;
    EXPECT_EQ(request->result(), Result::ConnectionError);
    EXPECT_NE(request->error().find("longer than the expected"), std::string::npos)
        << request->error();
    EXPECT_LE(request->downloadedBytes(), bytes.size());
    EXPECT_FALSE(fs::exists(BundleCache::PartialPath("ui_p", hash))) << "no good to resume";
}

TEST_F(CacheTrustTest, AStalledTransferEndsAsANetworkError) {
    engine::Settings::Global().Set("web.stallSeconds", "1");
    struct Case {
        const char* name;
        std::string sent;  // then nothing more
    };
    for (const Case& c :
         {Case{"after the headers", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"},
          Case{"mid-body",
               "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'x')}}) {
        SCOPED_TRACE(c.name);
        RawServer stalled([&](int s) { Send(s, c.sent); });
        const auto start = std::chrono::steady_clock::now();
        auto request = Finish(WebRequest::GetPackage(stalled.url("/"), "ui_p", hash, 0));
        // The setting is the time without a byte, not that plus some averaging window of the
        // transport (that came to about 6 s more, 7 s in all): under 5 s for 1 s, with room for
        // a slow sanitizer build on a busy machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_TRUE(request->isNetworkError());
        EXPECT_NE(request->error().find("no data received for 1 seconds"), std::string::npos)
            << request->error();
    }
    // A value that is no number keeps the default instead of failing every request.
    engine::test::World world;
    engine::Settings::Global().Set("web.stallSeconds", "soon");
    BundleCache::ClearCache();  // the stalled bodies' partial files are not this package
    EXPECT_EQ(Request()->result(), Result::Success);
    EXPECT_TRUE(world.log().Contains(engine::LogLevel::Warning, "web.stallSeconds"));
    engine::Settings::Global().Set("web.stallSeconds", "30");
}

TEST_F(CacheTrustTest, APartialFileKeptForALaterPhaseSurvivesClearingOtherVersions) {
    const auto old = MakePackage("ui_p", 1000, 9);
    const Hash128 oldHash = Hash128::Compute(old);
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept" : "not kept");
        BundleCache::MakeEntryFolder("ui_p");
        WriteText(BundleCache::PartialPath("ui_p", hash), "the first bytes");
        if (kept) BundleCache::KeepPartial({"ui_p", hash});
        BundleCache::ClearOtherCachedVersions("ui_p", oldHash);
        EXPECT_EQ(fs::exists(BundleCache::PartialPath("ui_p", hash)), kept);
    }
}

}  // namespace
}  // namespace keel::engine_services_test
