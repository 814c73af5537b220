// Asset-level updates: a package of 200 assets of 16 KiB in which 3 changed, updated on the
// program's path (real-time engine at 60 frames per second) from its packaged older version,
// against the full download of the same package (launcher.deltaUpdates = false) in the same
// run. Goal: the delta downloads at most 5 % of the bytes of the full download, and both give the
// server's file byte for byte; exits non-zero when either is missed.
//
//   bench_launcher_delta [--assets N] [--changed N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "LaunchBench.h"
#include "engine/Application.h"
#include "engine/Settings.h"
#include "engine/bundle/BundleCache.h"
#include "launcher/Const.h"
#include "support/HttpTestServer.h"

using namespace keel;
using namespace keel::bench;

namespace {

// big_p with `assets` incompressible assets of 16 KiB; those below `changed` differ by
// `generation`. Returns the manifest of big_p and prefab_p.
UpdateManifest WriteBig(const fs::path& folder, int assets, int changed, uint32_t generation) {
    fs::create_directories(folder);
    engine::PackageWriter big("big_p");
    for (int a = 0; a < assets; ++a) {
        // Spread the changed ones over the package.
        const bool moved = a % (assets / std::max(changed, 1)) == 0 &&
                           a / (assets / std::max(changed, 1)) < changed;
        uint32_t x = static_cast<uint32_t>(a) * 2654435761u + 1 + (moved ? generation * 7919 : 0);
        std::string data(16 * 1024, '\0');
        for (auto& c : data) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 16);
        }
        big.AddText("big_p/asset" + std::to_string(a), data);
    }
    big.Write((folder / "big_p").string());
    engine::PackageWriter prefab("prefab_p");
    prefab.AddTemplate("prefab_p/canvas", R"({"name":"Canvas","rect":{}})");
    prefab.Write((folder / "prefab_p").string());
    return ManifestOf(folder, {"big_p", "prefab_p"}, static_cast<int32_t>(generation) + 1);
}

uint64_t BytesServed(const keel::test::HttpTestServer& server, uint64_t fileSize) {
    uint64_t total = 0;
    for (const auto& seen : server.requests()) {
        if (seen.path != "/game/Android/AssetBundles/big_p") continue;
        unsigned long long a = 0, b = 0;
        if (std::sscanf(seen.range.c_str(), "bytes=%llu-%llu", &a, &b) == 2)
            total += b - a + 1;
        else if (std::sscanf(seen.range.c_str(), "bytes=%llu-", &a) == 1)
            total += fileSize - a;
        else
            total += fileSize;
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    int assets = 200;
    int changed = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--assets") == 0) assets = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--changed") == 0) changed = std::max(0, std::atoi(argv[i + 1]));
    }
    char pattern[] = "/tmp/keel-delta-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const fs::path packaged = root / "packaged";
    const fs::path game = root / "remote" / "game" / "Android";
    const auto local = WriteBig(packaged / "AssetBundles", assets, changed, 0);
    const auto remote = WriteBig(game / "AssetBundles", assets, changed, 1);
    std::ofstream(packaged / "UpdateManifest.txt") << local.ToJson();
    std::ofstream(game / "UpdateManifest.txt") << remote.ToJson();
    const uint64_t size = fs::file_size(game / "AssetBundles" / "big_p");

    keel::test::HttpTestServer server((root / "remote").string());
    engine::Application::SetStreamingAssetsPath(packaged.string());
    const fs::path data = root / "data";
    engine::Application::SetPersistentDataPath(data.string());
    engine::BundleCache::SetDataFolder(data.string());
    Const::updateUrl() = server.hostPort() + "/game";
    const auto wanted = ReadFile(game / "AssetBundles" / "big_p");
    const auto hash = remote.Items->Find("big_p")->GetHash();

    struct Run {
        LaunchResult launch;
        uint64_t bytes = 0;
        bool identical = false;
    };
    auto update = [&](bool delta) {
        engine::Settings::Global().Set("launcher.deltaUpdates", delta ? "true" : "false");
        engine::PreferencesStore::Close();
        engine::BundleCache::ClearCache();
        std::error_code ec;
        fs::remove_all(data, ec);
        fs::create_directories(data);
        server.ClearLog();
        Run run;
        run.launch = Launch(std::chrono::seconds(120));
        run.bytes = BytesServed(server, size);
        run.identical = ReadFile(engine::BundleCache::EntryPath("big_p", hash)) == wanted;
        return run;
    };
    const Run full = update(false);
    const Run delta = update(true);
    if (full.launch.seconds < 0 || delta.launch.seconds < 0) {
        std::fprintf(stderr, "an update did not reach the main scene\n");
        return 1;
    }
    const double ratio = static_cast<double>(delta.bytes) / static_cast<double>(full.bytes);
    std::printf("update of a package of %d x 16 KiB (%llu bytes), %d assets changed:\n", assets,
                static_cast<unsigned long long>(size), changed);
    std::printf("  full download: %llu bytes, %.0f ms, %d frames, %s\n",
                static_cast<unsigned long long>(full.bytes), full.launch.seconds * 1e3,
                full.launch.frames, full.identical ? "identical" : "NOT the server's file");
    std::printf("  asset-level:   %llu bytes, %.0f ms, %d frames, %s\n",
                static_cast<unsigned long long>(delta.bytes), delta.launch.seconds * 1e3,
                delta.launch.frames, delta.identical ? "identical" : "NOT the server's file");
    const bool ok = ratio <= 0.05 && full.identical && delta.identical;
    std::printf("delta bytes / full bytes %.4f (goal <= 0.05) %s\n", ratio, ok ? "ok" : "MISSED");
    engine::Settings::Global().Remove("launcher.deltaUpdates");
    engine::PreferencesStore::Close();
    std::error_code ec;
    fs::remove_all(root, ec);
    return ok ? 0 : 1;
}
