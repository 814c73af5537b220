// A whole launch on the engine with a manual clock: content written as real package files (the
// packaged assets in a folder, the update server's copy behind a loopback HTTP server), a data
// folder for the bundle cache and preferences, and the launcher's two scenes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/test/World.h"
#include "launcher/AssetBundleUpdate.h"
#include "launcher/HotUpdate.h"
#include "launcher/UpdateManifest.h"
#include "support/HttpTestServer.h"

namespace keel::launcher_test {

namespace fs = std::filesystem;

struct PackageSpec {
    std::string name;
    std::vector<std::string> dependencies;
    std::string body = "one";  // the text asset; another body gives another hash
    int64_t padding = 0;       // extra bytes of incompressible data (slow downloads)
    // More text assets, "<name>/a<i>": their bytes come from the seeds (same seed, same bytes),
    // `assetBytes` each, incompressible.
    std::vector<uint32_t> assetSeeds = {};
    int64_t assetBytes = 4096;
};

// Packages in manifest order plus the version; "prefab_p" carries the root template "Canvas".
struct ContentSpec {
    int version = 1;
    std::vector<PackageSpec> packages;
};

// The usual content: ui_p needs base_p, and comes first, so base_p loads as its dependency.
ContentSpec StandardContent(int version, const std::string& uiBody = "one");

// Writes every package and the dependency package "AssetBundles" into `folder`, and returns
// the manifest of the written files (hash, CRC and size of each).
UpdateManifest WritePackages(const fs::path& folder, const ContentSpec& spec);

class LaunchTest : public ::testing::Test {
public:
    LaunchTest();
    ~LaunchTest() override;

    // Lays out the packaged assets / the server's copy; returns the written manifest.
    UpdateManifest SetPackaged(const ContentSpec& spec);
    UpdateManifest SetRemote(const ContentSpec& spec);
    void WriteText(const fs::path& file, const std::string& text);

    // A new process start: a fresh engine, registry and counters, same folders.
    void Restart();
    // Opens the update scene (the launcher runs from its first frame).
    void Launch();
    // Steps frames until the main scene is active, the pipeline has stopped, the dialog is open
    // or `maxSeconds` of real time pass (the network thread works in real time).
    enum class Outcome { MainScene, Stopped, Dialog, Quit, TimedOut };
    Outcome Run(double maxSeconds = 20);
    // Records what the progress and speed texts are given (called by Launch's scene build).
    void Instrument();
    // Steps one frame.
    void Frame();
    // Steps frames for a while of real time without a goal.
    void Idle(int frames);

    HotUpdate* launcher() const;
    bool DialogOpen() const;
    void PressOk();
    void PressCancel();
    // The cache record, none when absent.
    std::optional<std::string> Record() const;
    // Info lines that name a decision, in order.
    std::vector<std::string> Decisions() const;
    // Package downloads the server saw ("ui_p", ...), in order.
    std::vector<std::string> Downloads() const;
    UpdateState State() const;

    engine::test::World& world() { return *worldPtr; }

    fs::path root;
    fs::path packagedDir;
    fs::path remoteDir;  // the server's root; the game lives in remoteDir/game/Android
    fs::path dataDir;
    // One server for the whole test program (stopping one takes a second); each test gives it
    // its own root and a clean fault table and log.
    keel::test::HttpTestServer* server = nullptr;
    std::unique_ptr<engine::test::World> worldPtr;
    std::vector<std::string> progressShown;  // each distinct progress text, in order
    std::vector<float> fillShown;
    std::vector<std::string> speedShown;  // each distinct visible speed line
    UpdateState lastState = UpdateState::Created;
};

}  // namespace keel::launcher_test
