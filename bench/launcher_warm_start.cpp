// A warm start of the launcher, every launch: every one of 100 packages is in the bundle cache
// and the cache record is current, so a launch fetches the remote manifest, loads each package
// from the cache ("Load From Cache") and instantiates the root template in the main scene. Run on
// the program's path (a real-time engine paced at 60 frames per second, the launcher's scenes,
// pipeline and requests), measured from the update scene's opening to the root template. Goals:
// at most 100 ms and at most 3 frames in the cache phase; exits non-zero when one is missed.
// Prints, against it, the time to open and read the tables of the same files in the same run.
//
//   bench_launcher_warm_start [--packages N] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "LaunchBench.h"
#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/bundle/BundleCache.h"
#include "engine/package/DependencyManifest.h"
#include "engine/package/Package.h"
#include "engine/package/PackageWriter.h"
#include "engine/prefs/PreferencesStore.h"
#include "launcher/AssetBundleUpdate.h"
#include "launcher/Const.h"
#include "launcher/HUResources.h"
#include "launcher/HotUpdate.h"
#include "launcher/UpdateManifest.h"
#include "launcher/UpdateScene.h"
#include "support/HttpTestServer.h"

using namespace keel;
using namespace keel::bench;

int main(int argc, char** argv) {
    int packages = 100;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--packages") == 0) packages = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    }
    char pattern[] = "/tmp/keel-warm-start-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const fs::path packaged = root / "packaged";
    const fs::path game = root / "remote" / "game" / "Android";
    const auto manifest = WriteContent(packaged / "AssetBundles", packages);
    WriteContent(game / "AssetBundles", packages);
    std::ofstream(packaged / "UpdateManifest.txt") << manifest.ToJson();
    std::ofstream(game / "UpdateManifest.txt") << manifest.ToJson();

    keel::test::HttpTestServer server((root / "remote").string());
    engine::Application::SetStreamingAssetsPath(packaged.string());
    engine::Application::SetPersistentDataPath((root / "data").string());
    engine::BundleCache::SetDataFolder((root / "data").string());
    Const::updateUrl() = server.hostPort() + "/game";

    // The cold start fills the bundle cache and writes the cache record.
    const LaunchResult cold = Launch();
    if (cold.seconds < 0) {
        std::fprintf(stderr, "the cold start did not reach the main scene\n");
        return 1;
    }

    LaunchResult bestWarm;
    bestWarm.seconds = 1e9;
    int worstCacheFrames = 0;
    for (int r = 0; r < runs; ++r) {
        const LaunchResult warm = Launch();
        if (warm.seconds < 0 || !warm.fromCache) {
            std::fprintf(stderr, "a warm start did not load from the cache to the main scene\n");
            return 1;
        }
        worstCacheFrames = std::max(worstCacheFrames, warm.cacheFrames);
        if (warm.seconds < bestWarm.seconds) bestWarm = warm;
    }

    // Baseline: open each cached package file and read its table.
    std::vector<std::string> files;
    for (const auto& entry : *manifest.Items) {
        files.push_back(engine::BundleCache::EntryPath(entry.key, entry.item.GetHash()));
    }
    double bestBase = 1e9;
    size_t assets = 0;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        assets = 0;
        for (const auto& file : files)
            assets += engine::Package::LoadFromFile(file)->entries().size();
        bestBase = std::min(bestBase, std::chrono::duration<double>(Clock::now() - start).count());
    }

    const double count = static_cast<double>(files.size());
    const double bestWarmSeconds = bestWarm.seconds;
    const bool timeOk = bestWarmSeconds <= 0.100;
    const bool framesOk = worstCacheFrames <= 3;
    std::printf("cold start (copies the packaged assets into the cache): %.1f ms, %d frames\n",
                cold.seconds * 1e3, cold.frames);
    std::printf(
        "warm start, %zu packages from the cache to the root template: %.2f ms, %d frames "
        "(goal <= 100 ms) %s\n",
        files.size(), bestWarmSeconds * 1e3, bestWarm.frames, timeOk ? "ok" : "MISSED");
    std::printf("frames in the cache phase, worst of %d runs: %d (goal <= 3) %s\n", runs,
                worstCacheFrames, framesOk ? "ok" : "MISSED");
    std::printf(
        "for information: open and read the tables of the same %zu files (%zu assets): %.2f ms "
        "(%.1f us per package); warm start / that: %.1f\n",
        files.size(), assets, bestBase * 1e3, bestBase / count * 1e6, bestWarmSeconds / bestBase);
    const int status = timeOk && framesOk ? 0 : 1;

    engine::PreferencesStore::Close();
    HUResources::RemoveAllAssetBundle(false);
    std::error_code ec;
    fs::remove_all(root, ec);
    return status;
}
