// Download ahead on a slow link: a first install of 100 packages of 256 KiB from an update server
// that waits 50 ms before each answer (a mobile round trip), on the program's path (real-time
// engine at 60 frames per second), with launcher.downloadAhead = 0 (one package after another,
// as the update pipeline loads them) and = 8. Goal: N = 8 at least 4 times faster than N = 0;
// exits non-zero when it is missed.
//
//   bench_launcher_download_ahead [--packages N] [--ahead N]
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

int main(int argc, char** argv) {
    int packages = 100;
    int ahead = 8;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--packages") == 0) packages = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--ahead") == 0) ahead = std::atoi(argv[i + 1]);
    }
    char pattern[] = "/tmp/keel-download-ahead-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const fs::path packaged = root / "packaged";
    const fs::path game = root / "remote" / "game" / "Android";
    // The packaged assets hold only the root template's package; the server has everything, newer.
    auto local = WriteContent(packaged / "AssetBundles", 0);
    auto remote = WriteContent(game / "AssetBundles", packages, {1, 256 * 1024, true});
    remote.Version = 2;
    std::ofstream(packaged / "UpdateManifest.txt") << local.ToJson();
    std::ofstream(game / "UpdateManifest.txt") << remote.ToJson();

    keel::test::HttpTestServer server((root / "remote").string());
    keel::test::HttpTestServer::Fault slow;
    slow.delayMs = 50;
    server.SetFault("*", slow);
    engine::Application::SetStreamingAssetsPath(packaged.string());
    const fs::path data = root / "data";
    engine::Application::SetPersistentDataPath(data.string());
    engine::BundleCache::SetDataFolder(data.string());
    Const::updateUrl() = server.hostPort() + "/game";

    auto firstInstall = [&](int depth) {
        engine::Settings::Global().Set("launcher.downloadAhead", std::to_string(depth));
        engine::PreferencesStore::Close();
        engine::BundleCache::ClearCache();
        std::error_code ec;
        fs::remove_all(data, ec);
        fs::create_directories(data);
        return Launch(std::chrono::seconds(120));
    };
    const LaunchResult one = firstInstall(0);
    const LaunchResult many = firstInstall(ahead);
    if (one.seconds < 0 || many.seconds < 0) {
        std::fprintf(stderr, "a first install did not reach the main scene\n");
        return 1;
    }
    const double speedup = one.seconds / many.seconds;
    std::printf("first install, %d x 256 KiB, 50 ms before each answer:\n", packages);
    std::printf("  launcher.downloadAhead = 0: %.0f ms, %d frames\n", one.seconds * 1e3,
                one.frames);
    std::printf("  launcher.downloadAhead = %d: %.0f ms, %d frames\n", ahead, many.seconds * 1e3,
                many.frames);
    std::printf("speed-up %.2f (goal >= 4) %s\n", speedup, speedup >= 4 ? "ok" : "MISSED");
    engine::PreferencesStore::Close();
    std::error_code ec;
    fs::remove_all(root, ec);
    return speedup >= 4 ? 0 : 1;
}
