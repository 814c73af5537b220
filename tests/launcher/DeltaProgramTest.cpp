// Asset-level updates as the world makes them: keel-launcher against nginx serving pkgtool's
// output updates a 200-asset package in which 3 assets changed with at most 5 % of its bytes;
// and keel-launcher killed (SIGKILL) at random points of such an update never leaves a bundle
// cache entry that a later start would trust with the wrong bytes, nor a cache record that names
// a version the cache does not hold whole, and the next start that runs to its end has the
// server's file byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "LaunchFixture.h"
#include "engine/bundle/BundleCache.h"
#include "engine/package/Hash128.h"
#include "engine/prefs/PreferencesStore.h"
#include "support/Nginx.h"
#include "support/Programs.h"

namespace keel::launcher_test {
namespace {

using keel::test::HttpTestServer;

std::vector<uint8_t> Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

ContentSpec Content(int version, uint32_t generation) {
    ContentSpec spec;
    spec.version = version;
    PackageSpec big{"big_p", {}, "big"};
    big.assetBytes = 8192;
    for (uint32_t i = 0; i < 200; ++i)
        big.assetSeeds.push_back(i + 1);
    for (size_t i : {17u, 18u, 140u})
        big.assetSeeds[i] += 1000 * generation;
    spec.packages = {big, PackageSpec{"prefab_p", {}, "prefab"}};
    return spec;
}

// Starts a program with its output appended to `log`.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& log) {
    return keel::test::SpawnProgram(args, log, {.append = true});
}

std::string Program(const char* name) {
    return std::string(KEEL_BINARY_DIR) + "/bin/" + name;
}

int RunToEnd(const std::vector<std::string>& args, const fs::path& log) {
    return keel::test::RunProgram(args, log, {.append = true});
}

using keel::test::ReadText;

TEST(DeltaProgram, NginxServesAnUpdateOfThreeAssetsOfTwoHundredInFivePercent) {
    const fs::path root =
        fs::path(KEEL_BINARY_DIR) / "tmp" / ("delta-nginx-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path content = root / "content";
    auto asset = [&](int i, uint32_t seed) {
        fs::create_directories(content / "big_p");
        std::string bytes(8192, '\0');
        for (auto& c : bytes) {
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>(seed >> 24);
        }
        std::ofstream(content / "big_p" / ("a" + std::to_string(i) + ".bytes"), std::ios::binary)
            << bytes;
    };
    for (int i = 0; i < 200; ++i)
        asset(i, static_cast<uint32_t>(i) + 1);
    fs::create_directories(content / "prefab_p");
    std::ofstream(content / "prefab_p" / "Canvas.template.json")
        << R"({"name":"Canvas","rect":{}})";
    const fs::path log = root / "programs.log";
    ASSERT_EQ(RunToEnd({Program("pkgtool"), "build", content.string(), (root / "packaged").string(),
                        "--version", "1"},
                       log),
              0)
        << ReadText(log);
    for (int i : {4, 100, 199})
        asset(i, static_cast<uint32_t>(i) + 5000);
    const fs::path release = root / "www" / "game" / "Android";
    ASSERT_EQ(RunToEnd({Program("pkgtool"), "build", content.string(), release.string(),
                        "--version", "2"},
                       log),
              0)
        << ReadText(log);

    keel::test::Nginx nginx(root / "nginx", root / "www");
    ASSERT_TRUE(nginx.Accepts());
    RunToEnd(
        {Program("keel-launcher"), "--update-url",
         "127.0.0.1:" + std::to_string(nginx.port) + "/game", "--assets",
         (root / "packaged").string(), "--data", (root / "data").string(), "--dialog", "cancel"},
        log);
    const std::string output = ReadText(log);
    EXPECT_NE(output.find("delta update of big_p: "), std::string::npos) << output;

    // What nginx sent for big_p: "GET /game/Android/AssetBundles/big_p HTTP/1.1" STATUS BYTES.
    const uint64_t size = fs::file_size(release / "AssetBundles" / "big_p");
    uint64_t sent = 0;
    int requests = 0;
    std::istringstream access(ReadText(nginx.access));
    for (std::string line; std::getline(access, line);) {
        const auto at = line.find("/AssetBundles/big_p ");
        if (at == std::string::npos) continue;
        std::istringstream rest(line.substr(line.find('"', at) + 1));
        int status = 0;
        uint64_t bytes = 0;
        rest >> status >> bytes;
        EXPECT_EQ(status, 206) << line;
        sent += bytes;
        ++requests;
    }
    std::printf("[ delta    ] nginx sent %llu of %llu bytes (%.2f %%) in %d requests\n",
                static_cast<unsigned long long>(sent), static_cast<unsigned long long>(size),
                100.0 * static_cast<double>(sent) / static_cast<double>(size), requests);
    EXPECT_GT(sent, 3u * 8192);
    EXPECT_LE(sent * 20, size);
    const auto hash = engine::Hash128::ComputeFile((release / "AssetBundles" / "big_p").string());
    const fs::path entry = root / "data" / "BundleCache" / "big_p" / hash.ToString();
    EXPECT_EQ(Bytes(entry), Bytes(release / "AssetBundles" / "big_p"));
    std::error_code ec;
    fs::remove_all(root, ec);
}

class DeltaCrash : public LaunchTest {
public:
    // The launcher program on this test's folders; its output appended to `log`.
    pid_t Launcher(const fs::path& log) {
        return Spawn(
            {Program("keel-launcher"), "--update-url", server->hostPort() + "/game", "--assets",
             packagedDir.string(), "--data", dataDir.string(), "--dialog", "ok", "--retries", "2"},
            log);
    }

    // What a new process finds: every entry it would trust is sound, and a cache record names
    // only versions the cache holds whole.
    void CheckNothingWrongIsTrusted(const UpdateManifest& remote) {
        Restart();  // this process forgets what it knew; the durable list is read afresh
        for (const auto& hash : engine::BundleCache::GetCachedVersions("big_p")) {
            if (!engine::BundleCache::IsTrusted("big_p", hash)) continue;
            EXPECT_EQ(engine::Hash128::ComputeFile(engine::BundleCache::EntryPath("big_p", hash)),
                      hash)
                << "a trusted entry holds other bytes";
        }
        if (Record() == remote.ToJson()) {
            const auto hash = remote.Items->Find("big_p")->GetHash();
            ASSERT_TRUE(engine::BundleCache::IsVersionCached("big_p", hash));
            EXPECT_EQ(engine::Hash128::ComputeFile(engine::BundleCache::EntryPath("big_p", hash)),
                      hash);
        }
        engine::PreferencesStore::Close();  // the next launcher opens it
    }
};

TEST_F(DeltaCrash, KillNineAnywhereNeverLeavesATrustedWrongEntry) {
    SetPackaged(Content(1, 0));
    const auto remote = SetRemote(Content(2, 1));
    // Slow enough that a kill lands inside the update: about a second for the delta's bytes.
    HttpTestServer::Fault slow;
    slow.bytesPerSecond = 40 * 1024;
    server->SetFault("/game/Android/AssetBundles/big_p", slow);
    engine::PreferencesStore::Close();

    const unsigned seed = static_cast<unsigned>(std::random_device{}());
    std::mt19937 random(seed);
    std::printf("[ crash    ] seed %u\n", seed);
    const fs::path log = root / "launcher.log";  // every run's output, one after another
    int inside = 0;  // kills that left a partial file of the new version
    const fs::path partial =
        engine::BundleCache::PartialPath("big_p", remote.Items->Find("big_p")->GetHash());
    for (int kill = 0; kill < 12; ++kill) {
        const int ms = std::uniform_int_distribution<int>(0, 1500)(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", kill " + std::to_string(kill) + " after " +
                     std::to_string(ms) + " ms");
        const pid_t pid = Launcher(log);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        if (fs::exists(partial)) ++inside;
        CheckNothingWrongIsTrusted(remote);
    }
    std::printf("[ crash    ] %d of 12 kills inside the update's writing\n", inside);

    // A start left alone finishes the update.
    server->ClearFaults();
    const pid_t pid = Launcher(log);
    ASSERT_GT(pid, 0);
    ::waitpid(pid, nullptr, 0);
    std::stringstream output;
    output << ReadText(log);
    EXPECT_NE(output.str().find("cached assetBundle -> big_p"), std::string::npos) << output.str();
    EXPECT_NE(output.str().find("delta update of big_p: "), std::string::npos)
        << "no run updated asset by asset:\n"
        << output.str();
    CheckNothingWrongIsTrusted(remote);
    EXPECT_EQ(Record(), remote.ToJson()) << output.str();
    EXPECT_EQ(
        Bytes(engine::BundleCache::EntryPath("big_p", remote.Items->Find("big_p")->GetHash())),
        Bytes(remoteDir / "game/Android/AssetBundles/big_p"));
}

}  // namespace
}  // namespace keel::launcher_test
