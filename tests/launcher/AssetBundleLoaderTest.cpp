// The request routines against a loopback server: errors and results handed to the callback,
// the bundle cache behind the hashed request, and the speed counters it keeps.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/Application.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "engine/bundle/BundleCache.h"
#include "engine/package/Hash128.h"
#include "engine/package/Package.h"
#include "engine/package/PackageWriter.h"
#include "engine/test/World.h"
#include "launcher/AssetBundleLoader.h"
#include "launcher/AssetBundleUpdate.h"
#include "support/HttpTestServer.h"

namespace keel {
namespace {

namespace fs = std::filesystem;
using Fault = keel::test::HttpTestServer::Fault;

// What one routine handed to its callback.
template <class T>
struct Outcome {
    // Counted rather than flagged, so a test can tell a callback that ran twice from one that ran
    // once.
    int calls = 0;
    // None and empty text are different values here: the hashed and size requests report success
    // as an empty text, the text and byte requests as none.
    ErrorText error;
    // Starts as null, none or 0, so the -1 a failed size request is checked for can only have come
    // from the routine.
    T result{};
};

// Gives each test its own temporary folder, with "www" behind the HTTP server and "data" for the
// bundle cache, so no package or cache entry carries over. The server and the two download
// counters are shared by the whole process and are put back to a known state for each test.
class AssetBundleLoaderTest : public ::testing::Test {
protected:
    AssetBundleLoaderTest() {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/keel-loader-XXXXXX";
        root = mkdtemp(pattern);
        fs::create_directories(root / "www");
        engine::Application::SetPersistentDataPath((root / "data").string());
        engine::BundleCache::SetDataFolder((root / "data").string());
        // Built by the first test and kept until the process ends, which is why its root, faults
        // and log are set anew below.
        static keel::test::HttpTestServer shared;
        server = &shared;
        server->SetRoot((root / "www").string());
        server->ClearFaults();
        server->ClearLog();
        // These counters are static and would otherwise still hold the previous test's transfer.
        AssetBundleUpdate::downloadSpeed = 0;
        AssetBundleUpdate::downloadSize = 0;
    }
    ~AssetBundleLoaderTest() override {
        server->ClearFaults();
        // The error_code overload reports a failed removal instead of throwing, which must not
        // happen in a destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A package file in the server's folder; returns its content hash.
    engine::Hash128 Publish(const std::string& name, const std::string& body, size_t padding = 0) {
        engine::PackageWriter writer(name);
        writer.AddText(name + "/data", body);
        if (padding > 0) {
            std::string noise(padding, '\0');
            // A fixed start value gives the same noise in every run, so equal arguments yield
            // equal padding.
            uint32_t x = 12345;
            for (auto& c : noise) {
                // Unsigned overflow wraps, as this generator needs; the top byte is taken because
                // the low bits repeat after short periods.
                x = x * 1103515245u + 12345u;
                c = static_cast<char>(x >> 24);
            }
            writer.AddText(name + "/padding", noise);
        }
        const auto bytes = writer.ToBytes();
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a test can request it. Publishing a name again replaces its file.
        std::ofstream(root / "www" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        // Taken over the very bytes just written, so a changed body gives the version that a
        // hashed request must name.
        return engine::Hash128::Compute(bytes);
    }

    // Runs a routine to its end (the network works in real time).
    void Run(engine::FrameTask task) {
        world.engine().StartTask(std::move(task));
        // Bounds a routine that hangs, in real time, because the world's clock moves only with its
        // steps.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (world.engine().taskCount() > 0 && std::chrono::steady_clock::now() < deadline) {
            world.Step();
            // Leaves the server's side some real time between frames instead of spinning through
            // them.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // A fatal assertion leaves only this helper, not the calling test, so the tests still
        // check what reached their callbacks.
        ASSERT_EQ(world.engine().taskCount(), 0u) << "the routine did not end";
    }

    template <class T>
    auto Sink(Outcome<T>& out) {
        // Holds the outcome by reference: it must be declared before the routine starts and
        // outlive it.
        return [&out](const ErrorText& error, T result) {
            ++out.calls;
            out.error = error;
            out.result = std::move(result);
        };
    }

    std::string Base() const { return server->url("/"); }

    fs::path root;
    // Not owned: it points at the static server in the constructor.
    keel::test::HttpTestServer* server = nullptr;
    // Declared last and so destroyed first, while the other members still exist.
    engine::test::World world;
};

using PackageOutcome = Outcome<AssetBundleLoader::PackagePtr>;

TEST_F(AssetBundleLoaderTest, HashedRequestDownloadsThenAnswersFromTheCache) {
    const auto old = Publish("ui_p", "old");
    PackageOutcome first;
    Run(AssetBundleLoader::LoadAssetBundle(Base(), "ui_p", old, 0, Sink(first)));
    ASSERT_EQ(first.calls, 1);
    EXPECT_EQ(first.error, std::string());  // success: the empty text
    ASSERT_TRUE(first.result);
    EXPECT_EQ(first.result->name(), "ui_p");
    EXPECT_TRUE(engine::BundleCache::IsVersionCached("ui_p", old));

    // Already cached: no transfer.
    server->ClearLog();
    // A fresh outcome, so the result checked below cannot be left over from the first request.
    PackageOutcome again;
    Run(AssetBundleLoader::LoadAssetBundle(Base(), "ui_p", old, 0, Sink(again)));
    EXPECT_TRUE(again.result);
    EXPECT_EQ(server->requestCount("/ui_p"), 0);

    // A new version replaces the old one in the cache.
    const auto next = Publish("ui_p", "new");
    PackageOutcome updated;
    Run(AssetBundleLoader::LoadAssetBundle(Base(), "ui_p", next, 0, Sink(updated)));
    EXPECT_TRUE(updated.result);
    // Comparing the whole list proves both that the new version is there and that the old one is
    // gone.
    EXPECT_EQ(engine::BundleCache::GetCachedVersions("ui_p"), std::vector<engine::Hash128>{next});
    // Two downloads have run by now, yet the counter equals one file: it holds the latest
    // transfer, not a running total.
    EXPECT_EQ(AssetBundleUpdate::downloadSize,
              static_cast<int64_t>(fs::file_size(root / "www" / "ui_p")));
}

TEST_F(AssetBundleLoaderTest, CachePathWithoutTheEntryFails) {
    const auto hash = Publish("ui_p", "x");
    // A local cache folder takes the place of the server address. The package is published but was
    // never cached, so the request has to fail rather than fetch it from the server.
    const std::string cachePath = engine::BundleCache::GetAllCachePaths().front();
    PackageOutcome out;
    Run(AssetBundleLoader::LoadAssetBundle(cachePath, "ui_p", hash, 0, Sink(out)));
    ASSERT_EQ(out.calls, 1);
    EXPECT_FALSE(IsNullOrEmpty(out.error));
    EXPECT_FALSE(out.result);
}

TEST_F(AssetBundleLoaderTest, ErrorsReachEveryRoutine) {
    const std::string missing = server->url("/missing");
    // Nothing is expected to listen on port 1, so the connection itself fails, whereas the other
    // address gets an answer from a running server.
    const std::string refused = "http://127.0.0.1:1/x";
    for (const std::string& url : {missing, refused}) {
        SCOPED_TRACE(url);
        PackageOutcome hashed, plain;
        Run(AssetBundleLoader::LoadAssetBundle(url, "a_p", engine::Hash128{}, 0, Sink(hashed)));
        Run(AssetBundleLoader::LoadAssetBundle(url, "a_p", 0, Sink(plain)));
        Outcome<int64_t> size;
        Run(AssetBundleLoader::LoadAssetBundleSize(url, Sink(size)));
        Outcome<std::optional<std::string>> text;
        Run(AssetBundleLoader::LoadTextAsset(url, Sink(text)));
        Outcome<std::optional<std::vector<uint8_t>>> bytes;
        Run(AssetBundleLoader::LoadByteAsset(url, Sink(bytes)));
        for (const ErrorText* error :
             {&hashed.error, &plain.error, &size.error, &text.error, &bytes.error}) {
            EXPECT_FALSE(IsNullOrEmpty(*error));
        }
        EXPECT_FALSE(hashed.result);
        EXPECT_FALSE(plain.result);
        // Failure is -1 because 0 is a valid answer, given when the server states no length.
        EXPECT_EQ(size.result, -1);
        EXPECT_FALSE(text.result);
        EXPECT_FALSE(bytes.result);
        // Each error is non-empty, so each callback ran at least once; a sum of 5 then proves that
        // none ran twice.
        EXPECT_EQ(hashed.calls + plain.calls + size.calls + text.calls + bytes.calls, 5);
    }
}

TEST_F(AssetBundleLoaderTest, TextAndBytesSucceedWithNoErrorText) {
    std::ofstream(root / "www" / "m.txt") << "{\"Version\":1}";
    Outcome<std::optional<std::string>> text;
    Run(AssetBundleLoader::LoadTextAsset(server->url("/m.txt"), Sink(text)));
    EXPECT_FALSE(text.error);  // none, not empty
    EXPECT_EQ(text.result, "{\"Version\":1}");
    Outcome<std::optional<std::vector<uint8_t>>> bytes;
    Run(AssetBundleLoader::LoadByteAsset(server->url("/m.txt"), Sink(bytes)));
    EXPECT_FALSE(bytes.error);
    ASSERT_TRUE(bytes.result);
    // Counts the characters of {"Version":1}: 1 + 9 + 1 + 1 + 1 = 13, with no terminator added.
    EXPECT_EQ(bytes.result->size(), 13u);
    // A none callback only runs the request.
    Run(AssetBundleLoader::LoadTextAsset(server->url("/m.txt"), nullptr));
}

TEST_F(AssetBundleLoaderTest, TextAndBytesLongerThanTheBoundFailInsteadOfFillingMemory) {
    // A manifest server that never ends its body must not fill memory: the body is cut at
    // launcher.maxTextBytes and the request fails.
    std::ofstream(root / "www" / "m.txt") << std::string(4096, 'x');
    // The settings are process-wide: 1000 is below the 4096 bytes served, and it is removed right
    // after the two requests so that the last one, and later tests, run with the default.
    engine::Settings::Global().Set("launcher.maxTextBytes", "1000");
    Outcome<std::optional<std::string>> text;
    Run(AssetBundleLoader::LoadTextAsset(server->url("/m.txt"), Sink(text)));
    Outcome<std::optional<std::vector<uint8_t>>> bytes;
    Run(AssetBundleLoader::LoadByteAsset(server->url("/m.txt"), Sink(bytes)));
    engine::Settings::Global().Remove("launcher.maxTextBytes");
    for (const ErrorText* error : {&text.error, &bytes.error}) {
        // Fatal, because the next line reads the text inside and needs it to be there.
        ASSERT_FALSE(IsNullOrEmpty(*error));
        EXPECT_NE(error->value().find("longer than"), std::string::npos) << error->value();
    }
    EXPECT_FALSE(text.result);
    EXPECT_FALSE(bytes.result);
    // Within the bound (the default is far above this) the body arrives whole.
    Run(AssetBundleLoader::LoadTextAsset(server->url("/m.txt"), Sink(text)));
    // The outcome is reused, so success must also overwrite the earlier error with none.
    EXPECT_FALSE(text.error);
    EXPECT_EQ(text.result->size(), 4096u);
}

TEST_F(AssetBundleLoaderTest, SizeComesFromContentLength) {
    std::ofstream(root / "www" / "two_k") << std::string(2048, 'x');
    Outcome<int64_t> size;
    Run(AssetBundleLoader::LoadAssetBundleSize(server->url("/two_k"), Sink(size)));
    EXPECT_EQ(size.error, std::string());
    EXPECT_EQ(size.result, 2048);

    // A server that sends no length at all: 0, still a success.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left 0, so the system picks a free one; getsockname below reads it back for the
    // address of the request.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Listening starts before the thread and the request, so a connection made before accept is
    // reached waits in the queue.
    listen(listener, 1);
    // A separate thread answers because Run keeps this one busy stepping frames.
    std::thread answer([listener] {
        int client = accept(listener, nullptr, nullptr);
        char buffer[1024];
        (void)read(client, buffer, sizeof buffer);
        // Headers only; the write leaves out the array's closing zero byte, and closing the
        // connection marks the end of the reply.
        const char reply[] = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
        (void)write(client, reply, sizeof reply - 1);
        close(client);
    });
    Outcome<int64_t> none;
    Run(AssetBundleLoader::LoadAssetBundleSize(
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x", Sink(none)));
    answer.join();
    close(listener);
    EXPECT_TRUE(IsNullOrEmpty(none.error)) << *none.error;
    EXPECT_EQ(none.result, 0);
}

TEST_F(AssetBundleLoaderTest, DependencyPackageIsNamedAfterItsFolder) {
    fs::create_directories(root / "www" / "AssetBundles");
    engine::PackageWriter writer("AssetBundles");
    writer.AddManifest("AssetBundleManifest", R"({"Packages":[]})");
    writer.Write((root / "www" / "AssetBundles" / "AssetBundles").string());
    PackageOutcome out;
    // Only the folder is given. The routine repeats its last part as the file name, so
    // "/AssetBundles" becomes "/AssetBundles/AssetBundles", as the request count below confirms.
    Run(AssetBundleLoader::LoadAssetBundleManifest(server->url("/AssetBundles"), Sink(out)));
    ASSERT_TRUE(out.result) << out.error.value_or("");
    EXPECT_EQ(out.result->name(), "AssetBundles");
    EXPECT_EQ(server->requestCount("/AssetBundles/AssetBundles"), 1);
    EXPECT_TRUE(engine::BundleCache::GetCachedVersions("AssetBundles").empty());  // no cache
}

TEST_F(AssetBundleLoaderTest, SpeedChangesOnlyInFramesWhereBytesArrive) {
    const auto hash = Publish("big_p", "x", 256 * 1024);
    Fault slow;
    // 256 KiB at 512 KiB per second takes about half a second, long enough to spread over many
    // frames.
    slow.bytesPerSecond = 512 * 1024;
    server->SetFault("/big_p", slow);
    PackageOutcome out;
    // Started directly instead of through Run, because the counters have to be compared around
    // every single step.
    world.engine().StartTask(
        AssetBundleLoader::LoadAssetBundle(Base(), "big_p", hash, 0, Sink(out)));
    int measured = 0;
    int quiet = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out.calls == 0 && std::chrono::steady_clock::now() < deadline) {
        const int64_t sizeBefore = AssetBundleUpdate::downloadSize;
        const int64_t speedBefore = AssetBundleUpdate::downloadSpeed;
        world.Step();
        // The frame that ends the routine is not measured.
        if (out.calls) break;
        const int64_t delta = AssetBundleUpdate::downloadSize - sizeBefore;
        if (delta == 0) {
            EXPECT_EQ(AssetBundleUpdate::downloadSpeed, speedBefore);
            ++quiet;
        } else {
            // The bytes of one frame over the frame's length (1/60 s on the manual clock).
            const double expected = static_cast<double>(delta) * 60;
            EXPECT_NEAR(static_cast<double>(AssetBundleUpdate::downloadSpeed), expected,
                        expected * 0.01 + 1);
            ++measured;
        }
        // A real pause lets bytes gather between steps; the manual clock does not see it, so the
        // expected speed stays the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(out.calls, 1);
    EXPECT_TRUE(out.result);
    // Without these two checks the test could pass with one kind of frame never seen.
    EXPECT_GT(measured, 1);
    EXPECT_GT(quiet, 0);
    const int64_t last = AssetBundleUpdate::downloadSpeed;
    world.StepFrames(5);
    EXPECT_EQ(AssetBundleUpdate::downloadSpeed, last);  // never reset
}

}  // namespace
}  // namespace keel
