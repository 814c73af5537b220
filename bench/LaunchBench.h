// Launches of the launcher as the program makes them, for the launcher benchmarks: content
// written as real package files, and one launch on a real-time engine paced at 60 frames per
// second (the launcher's build list, pipeline and requests) until the root template exists.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/package/Crc32.h"
#include "engine/package/DependencyManifest.h"
#include "engine/package/Hash128.h"
#include "engine/package/PackageWriter.h"
#include "engine/prefs/PreferencesStore.h"
#include "launcher/AssetBundleUpdate.h"
#include "launcher/HUResources.h"
#include "launcher/HotUpdate.h"
#include "launcher/UpdateManifest.h"
#include "launcher/UpdateScene.h"

namespace keel::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::vector<uint8_t> ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// What each of the numbered packages holds.
struct PackageShape {
    int assets = 8;
    size_t assetBytes = 2048;
    bool noise = false;  // incompressible bytes (downloads), else a repeated letter
};

// The manifest of version `version` naming the package files `names` written in `folder`, with
// the dependency package (each depending on none) written beside them.
inline UpdateManifest ManifestOf(const fs::path& folder, const std::vector<std::string>& names,
                                 int32_t version) {
    UpdateManifest manifest;
    manifest.Version = version;
    manifest.Items.emplace();
    engine::DependencyManifest dependencies;
    for (const auto& name : names) {
        dependencies.Add(name, {});
        const auto bytes = ReadFile(folder / name);
        manifest.Items->Set(
            name, UpdateItem{name, engine::Hash128::Compute(bytes).ToString(), engine::Crc32(bytes),
                             static_cast<int64_t>(bytes.size())});
    }
    engine::PackageWriter depends("AssetBundles");
    depends.AddManifest("AssetBundleManifest", dependencies.Serialize());
    depends.Write((folder / "AssetBundles").string());
    return manifest;
}

// Writes `count` packages plus prefab_p and the dependency package into `folder`; returns the
// manifest.
inline UpdateManifest WriteContent(const fs::path& folder, int count, PackageShape shape = {}) {
    fs::create_directories(folder);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back("pkg" + std::to_string(i) + "_p");
    names.push_back("prefab_p");
    uint32_t x = 12345;
    for (const auto& name : names) {
        engine::PackageWriter writer(name);
        if (name == "prefab_p") {
            writer.AddTemplate("prefab_p/canvas", R"({"name":"Canvas","rect":{}})");
        } else {
            for (int a = 0; a < shape.assets; ++a) {
                std::string data(shape.assetBytes, static_cast<char>('a' + a));
                if (shape.noise) {
                    for (auto& c : data) {
                        x = x * 1103515245u + 12345u;
                        c = static_cast<char>(x >> 16);
                    }
                }
                writer.AddText(name + "/asset" + std::to_string(a), data);
            }
        }
        writer.Write((folder / name).string());
    }
    return ManifestOf(folder, names, 1);
}

struct LaunchResult {
    double seconds = -1;  // update scene opened to root template instantiated; < 0: failed
    int frames = 0;       // frames stepped in that time
    int cacheFrames = 0;  // frames from the one that began the cache phase to the one that ended it
    bool fromCache = false;  // "Load From Cache" was logged
};

// One launch as the program makes it; gives up after `limit`.
inline LaunchResult Launch(std::chrono::seconds limit = std::chrono::seconds(60)) {
    HUResources::RemoveAllAssetBundle(false);
    engine::PreferencesStore::Close();
    LaunchResult result;
    int64_t cacheBegan = -1;
    engine::SetLogSink([&](engine::LogLevel, std::string_view text) {
        if (text != "Load From Cache") return;
        result.fromCache = true;
        cacheBegan = engine::Time::frameCount();
    });
    engine::Engine engine;
    SetLauncherBuildList();
    const auto start = Clock::now();
    engine::SceneManager::LoadSceneNow(0);
    const auto deadline = start + limit;
    bool reached = false;
    engine.Run(60, [&] {
        // Looked at between frames: the phase ended in the frame just stepped.
        HotUpdate* launcher = FindLauncher();
        const bool inCachePhase = launcher && launcher->assetBundleUpdate &&
                                  launcher->assetBundleUpdate->state() == UpdateState::CachePhase;
        if (cacheBegan >= 0 && result.cacheFrames == 0 && !inCachePhase)
            result.cacheFrames = static_cast<int>(engine::Time::frameCount() - cacheBegan);
        if (engine::SceneObject::Find("Canvas")) {
            reached = true;
            return false;
        }
        ++result.frames;
        return Clock::now() < deadline;
    });
    if (reached) result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    engine::SetLogSink(nullptr);
    return result;
}

}  // namespace keel::bench
