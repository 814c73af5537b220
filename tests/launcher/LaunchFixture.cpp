#include "LaunchFixture.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "engine/Application.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/bundle/BundleCache.h"
#include "engine/package/Crc32.h"
#include "engine/package/DependencyManifest.h"
#include "engine/package/Hash128.h"
#include "engine/package/PackageWriter.h"
#include "engine/prefs/PreferencesStore.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "launcher/Const.h"
#include "launcher/HUResources.h"
#include "launcher/UpdateScene.h"

namespace keel::launcher_test {

namespace {

std::vector<uint8_t> ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Bytes that do not compress, so a padded package really is that large on the wire.
std::string Noise(int64_t size, uint32_t seed) {
    std::string out(static_cast<size_t>(size), '\0');
    // A zero state would stay zero through the shifts below, so the added 1 keeps seed 0 from
    // giving nothing but zero bytes. The same size and seed give the same bytes, so rewriting a
    // padded package does not change its padding.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xff);
    }
    return out;
}

template <class T>
T* ElementAt(engine::Transform* screen, const char* path) {
    // A null screen and a path that is not found both end as null, so callers need a single
    // assertion.
    engine::Transform* found = screen ? screen->Find(path) : nullptr;
    return found ? found->sceneObject()->GetComponent<T>() : nullptr;
}

}  // namespace

// Only the body of ui_p follows `uiBody`. StandardContent(1) against StandardContent(2, "two")
// therefore differs in that one package, while base_p and prefab_p keep their text.
ContentSpec StandardContent(int version, const std::string& uiBody) {
    ContentSpec spec;
    spec.version = version;
    spec.packages = {
        PackageSpec{"ui_p", {"base_p"}, uiBody},
        PackageSpec{"base_p", {}, "base"},
        PackageSpec{"prefab_p", {}, "prefab"},
    };
    return spec;
}

UpdateManifest WritePackages(const fs::path& folder, const ContentSpec& spec) {
    fs::create_directories(folder);
    engine::DependencyManifest dependencies;
    UpdateManifest manifest;
    manifest.Version = spec.version;
    manifest.Items.emplace();
    for (const auto& package : spec.packages) {
        engine::PackageWriter writer(package.name);
        writer.AddText(package.name + "/data", package.body);
        if (package.padding > 0) {
            writer.AddText(package.name + "/padding",
                           Noise(package.padding, static_cast<uint32_t>(package.name.size())));
        }
        for (size_t i = 0; i < package.assetSeeds.size(); ++i) {
            writer.AddText(package.name + "/a" + std::to_string(i),
                           Noise(package.assetBytes, package.assetSeeds[i]));
        }
        if (package.name == "prefab_p") {
            writer.AddTemplate(
                "prefab_p/canvas",
                R"({"name":"Canvas","rect":{},"components":[{"type":"LauncherTestRoot"}]})");
        }
        const fs::path file = folder / package.name;
        writer.Write(file.string());
        dependencies.Add(package.name, package.dependencies);
        const auto bytes = ReadFile(file);
        UpdateItem item;
        item.Name = package.name;
        item.Hash = engine::Hash128::Compute(bytes).ToString();
        item.CRC = engine::Crc32(bytes);
        item.Size = static_cast<int64_t>(bytes.size());
        manifest.Items->Set(package.name, item);
    }
    dependencies.Validate();
    engine::PackageWriter depends("AssetBundles");
    depends.AddManifest("AssetBundles/AssetBundleManifest", dependencies.Serialize());
    depends.Write((folder / "AssetBundles").string());
    return manifest;
}

LaunchTest::LaunchTest() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/keel-launch-XXXXXX";
    root = mkdtemp(pattern);
    packagedDir = root / "packaged";
    remoteDir = root / "remote";
    dataDir = root / "data";
    fs::create_directories(packagedDir);
    fs::create_directories(remoteDir / "game" / "Android");
    fs::create_directories(dataDir);
    static keel::test::HttpTestServer shared;
    server = &shared;
    server->SetRoot(remoteDir.string());
    server->ClearFaults();
    server->ClearLog();
    // Comes last because it reads packagedDir, dataDir, root and the server's address.
    Restart();
}

LaunchTest::~LaunchTest() {
    // The world goes first, then the bundles and preferences, and the folder they were using is
    // deleted last.
    worldPtr.reset();
    HUResources::RemoveAllAssetBundle(false);
    engine::PreferencesStore::Close();
    server->ClearFaults();
    std::error_code ec;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root, ec);
}

void LaunchTest::WriteText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

UpdateManifest LaunchTest::SetPackaged(const ContentSpec& spec) {
    // Clears the earlier layout, so a package that is absent from the new spec does not linger
    // beside the new manifest.
    fs::remove_all(packagedDir);
    auto manifest = WritePackages(packagedDir / "AssetBundles", spec);
    WriteText(packagedDir / "UpdateManifest.txt", manifest.ToJson());
    return manifest;
}

UpdateManifest LaunchTest::SetRemote(const ContentSpec& spec) {
    const fs::path game = remoteDir / "game" / "Android";
    // Replaces just the Android folder. Faults already set on the server stay, so content can be
    // changed between launches of one test.
    fs::remove_all(game);
    auto manifest = WritePackages(game / "AssetBundles", spec);
    WriteText(game / "UpdateManifest.txt", manifest.ToJson());
    return manifest;
}

void LaunchTest::Restart() {
    worldPtr.reset();
    HUResources::RemoveAllAssetBundle(false);
    engine::PreferencesStore::Close();
    AssetBundleUpdate::downloadSpeed = 0;
    AssetBundleUpdate::curDataSize = 0;
    AssetBundleUpdate::downloadSize = 0;
    worldPtr = std::make_unique<engine::test::World>();
    engine::Application::SetStreamingAssetsPath(packagedDir.string());
    engine::Application::SetPersistentDataPath(dataDir.string());
    // What the bundle cache holds in memory (entries trusted by this process, partial files kept
    // for a later phase) ends with the process: pointing it elsewhere and back drops it.
    engine::BundleCache::SetDataFolder((root / "elsewhere").string());
    engine::BundleCache::pendingCount();
    engine::BundleCache::SetDataFolder(dataDir.string());
    Const::updateUrl() = server->hostPort() + "/game";
    Const::updateUrls().clear();
    progressShown.clear();
    fillShown.clear();
    speedShown.clear();
    lastState = UpdateState::Created;
}

namespace {

// A text that tells the test every content it is given (frame sampling would miss the ones that
// change twice within a frame).
class RecordingText : public engine::Text {
public:
    std::function<void(RecordingText&)> onChange;
    // The base class runs first. Until Instrument assigns `onChange`, changes pass unrecorded,
    // including any made while the component is being added.
    void SetVerticesDirty() override {
        engine::Text::SetVerticesDirty();
        if (onChange) onChange(*this);
    }
};

template <class T>
T* Replace(engine::SceneObject* object) {
    // Removed at once so that the object does not hold two texts. The launcher can still look it
    // up as engine::Text, because the replacement derives from it. Nothing is copied over from the
    // old text.
    engine::DestroyImmediate(object->GetComponent<engine::Text>());
    return object->AddComponent<T>();
}

}  // namespace

void LaunchTest::Launch() {
    // Instrument runs inside the scene's build function, so the recorders are in place before the
    // first frame. The "main" scene has no builder; Run recognises it by name.
    engine::SceneManager::SetBuildList({
        engine::SceneDefinition{"Update",
                                [this](engine::Scene& scene) {
                                    BuildUpdateScene(scene);
                                    Instrument();
                                }},
        engine::SceneDefinition{"main", {}},
    });
    engine::SceneManager::LoadSceneNow(0);
}

// A failed ASSERT leaves this function but not the test that called Launch.
void LaunchTest::Instrument() {
    engine::SceneObject* launcherObject = engine::SceneObject::Find(kLauncherObjectName);
    ASSERT_TRUE(launcherObject);
    engine::Transform* screen = launcherObject->transform();
    auto* bar = ElementAt<engine::Image>(screen, "pgsDownloader/val");
    ASSERT_TRUE(bar);
    auto* progress =
        Replace<RecordingText>(screen->Find("pgsDownloader/txtProgress")->sceneObject());
    // Both lists grow together: fillShown[i] is the bar's fill at the moment progressShown[i] was
    // set.
    progress->onChange = [this, bar](RecordingText& text) {
        progressShown.push_back(text.text());
        fillShown.push_back(bar->fillAmount());
    };
    auto* speed = Replace<RecordingText>(screen->Find("pgsDownloader/txtSpeed")->sceneObject());
    speed->onChange = [this](RecordingText& text) {
        if (text.sceneObject()->activeSelf()) speedShown.push_back(text.text());
    };
}

HotUpdate* LaunchTest::launcher() const {
    return FindLauncher();
}

// Also false when there is no launcher, so it can be asked after the main scene has replaced the
// update scene.
bool LaunchTest::DialogOpen() const {
    HotUpdate* l = launcher();
    if (!l) return false;
    engine::Transform* dialog = l->transform()->Find("Dialog");
    return dialog && dialog->sceneObject()->activeSelf();
}

void LaunchTest::PressOk() {
    // Without a launcher the null screen passes through ElementAt and ends in the assertion below.
    // Whether the dialog is open is not checked.
    auto* button =
        ElementAt<engine::Button>(launcher() ? launcher()->transform() : nullptr, "Dialog/btnOk");
    ASSERT_TRUE(button);
    button->Click();
}

void LaunchTest::PressCancel() {
    auto* button = ElementAt<engine::Button>(launcher() ? launcher()->transform() : nullptr,
                                             "Dialog/btnCancel");
    ASSERT_TRUE(button);
    button->Click();
}

void LaunchTest::Frame() {
    world().Step();
    // Looked up after the step, since the step may have changed the scene. When it is gone,
    // lastState keeps the last value seen.
    HotUpdate* l = launcher();
    if (l && l->assetBundleUpdate) lastState = l->assetBundleUpdate->state();
}

// A frame is stepped before the conditions are checked, so a limit of 0 steps nothing and returns
// TimedOut. If a dialog is still open from the previous Run, this one returns Dialog again after a
// single frame.
LaunchTest::Outcome LaunchTest::Run(double maxSeconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int64_t>(maxSeconds * 1000));
    while (std::chrono::steady_clock::now() < deadline) {
        Frame();
        if (engine::Application::isQuitRequested()) return Outcome::Quit;
        if (engine::SceneManager::GetActiveScene().name() == "main") return Outcome::MainScene;
        if (lastState == UpdateState::Stopped) return Outcome::Stopped;
        if (DialogOpen()) return Outcome::Dialog;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return Outcome::TimedOut;
}

// The sleep gives the network thread real time: 30 frames last at least 9 ms.
void LaunchTest::Idle(int frames) {
    for (int i = 0; i < frames; ++i) {
        Frame();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

std::optional<std::string> LaunchTest::Record() const {
    // Keeps an absent record apart from one that holds an empty string.
    if (!engine::PreferencesStore::HasKey("Version")) return std::nullopt;
    return engine::PreferencesStore::GetString("Version");
}

std::vector<std::string> LaunchTest::Decisions() const {
    std::vector<std::string> found;
    for (const auto& line : worldPtr->log().lines()) {
        if (line.level != engine::LogLevel::Info) continue;
        if (line.text == "ClearCache" || line.text == "Load From Cache" ||
            line.text == "Load From Local" || line.text == "Load From Remote") {
            found.push_back(line.text);
        }
    }
    return found;
}

std::vector<std::string> LaunchTest::Downloads() const {
    std::vector<std::string> found;
    const std::string prefix = "/game/Android/AssetBundles/";
    for (const auto& seen : server->requests()) {
        // A search that may only match at position 0, so it tests for the prefix. Failed requests
        // count too: two errors and a success for base_p give three entries.
        if (seen.method == "GET" && seen.path.rfind(prefix, 0) == 0) {
            found.push_back(seen.path.substr(prefix.size()));
        }
    }
    return found;
}

UpdateState LaunchTest::State() const {
    return lastState;
}

}  // namespace keel::launcher_test
