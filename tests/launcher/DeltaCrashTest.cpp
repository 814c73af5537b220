// keel-launcher killed (SIGKILL) at random points of an asset-level update: whatever the kill
// interrupted, no bundle cache entry that a later start would trust holds the wrong bytes, a
// cache record never names a version the cache does not hold whole, and the next start that
// runs to its end has the server's file byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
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

extern char** environ;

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

class DeltaCrash : public LaunchTest {
public:
    // Starts the launcher program on this test's folders; its output goes to `log`.
    pid_t Spawn(const fs::path& log) {
        const std::vector<std::string> args{std::string(KEEL_BINARY_DIR) + "/bin/keel-launcher",
                                            "--update-url",
                                            server->hostPort() + "/game",
                                            "--assets",
                                            packagedDir.string(),
                                            "--data",
                                            dataDir.string(),
                                            "--dialog",
                                            "ok",
                                            "--retries",
                                            "2"};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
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
        const pid_t pid = Spawn(log);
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
    const pid_t pid = Spawn(log);
    ASSERT_GT(pid, 0);
    ::waitpid(pid, nullptr, 0);
    std::stringstream output;
    output << std::ifstream(log).rdbuf();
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
