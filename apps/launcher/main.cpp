// keel-launcher: opens the update scene, runs the launcher (hot update of every package, then
// the game-logic module) at 60 frames per second until the application quits.
//
// Exit status: 0 (or the module's own code) when the game-logic module quits after the main
// scene loaded; 1 when the user cancelled; 2 when the update stopped without completing or the
// game-logic module could not be started; 64 for bad options.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DemoGameServer.h"
#include "StaticServer.h"
#include "TerminalClipboard.h"
#include "TerminalScreen.h"
#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiSnapshot.h"
#include "launcher/AssetBundleUpdate.h"
#include "launcher/Const.h"
#include "launcher/HotUpdate.h"
#include "launcher/UpdateScene.h"
#include "sdk/SimulatedSides.h"

namespace {

using namespace keel;
using keel::launcher_app::DemoGameServer;
using keel::launcher_app::KeyReader;
using keel::launcher_app::ScreenState;
using keel::launcher_app::StaticServer;
using keel::launcher_app::TerminalScreen;
namespace fs = std::filesystem;

constexpr int kExitCancelled = 1;
constexpr int kExitStopped = 2;
constexpr int kExitUsage = 64;

enum class DialogMode { Ask, Ok, Cancel };

struct Options {
    std::optional<std::string> updateUrl;
    std::optional<std::string> assets;
    std::optional<std::string> data;
    std::vector<std::string> settings;
    std::optional<DialogMode> dialog;
    bool demo = false;
    std::optional<std::string> uiSnapshot;  // SVG picture of the UI, written when the module quits
};

const char* kUsage =
    "Usage: keel-launcher [options]\n"
    "  --update-url HOST:PORT/PATH  the update server (no scheme); default: the setting\n"
    "                               launcher.updateUrl\n"
    "  --assets DIR                 the packaged assets: UpdateManifest.txt and AssetBundles/\n"
    "                               (default: ./assets)\n"
    "  --data DIR                   the data folder: bundle cache and preferences\n"
    "                               (default: ~/.local/share/keel-launcher)\n"
    "  --settings FILE              a JSON settings file (may be given more than once)\n"
    "  --dialog ask|ok|cancel       who answers the retry dialog: the person at the terminal,\n"
    "                               always OK after one second, or always Cancel\n"
    "                               (default: ask on a terminal, ok otherwise)\n"
    "  --demo                       serve the built demo's update server copy on 127.0.0.1 and\n"
    "                               launch its packaged assets\n"
    "  --ui-snapshot FILE.svg       when the game-logic module quits, write its scene's UI as an\n"
    "                               SVG picture (open it in a browser)\n"
    "  --help                       this text\n"
    "Exit status: 0 game-logic module quit, 1 cancelled, 2 update stopped, 64 bad options.\n";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "keel-launcher: %s\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

// Parses argv; returns an exit status when the program should end at once.
std::optional<int> Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--ui-snapshot") {
            auto v = value();
            if (!v || v->empty()) return UsageError(arg + " needs a value");
            options.uiSnapshot = *v;
        } else if (arg == "--update-url" || arg == "--assets" || arg == "--data" ||
                   arg == "--settings" || arg == "--dialog") {
            auto v = value();
            if (!v || v->empty()) return UsageError(arg + " needs a value");
            if (arg == "--update-url") {
                if (v->find("://") != std::string::npos) {
                    return UsageError("--update-url takes HOST:PORT/PATH without a scheme");
                }
                options.updateUrl = *v;
            } else if (arg == "--assets") {
                options.assets = *v;
            } else if (arg == "--data") {
                options.data = *v;
            } else if (arg == "--settings") {
                options.settings.push_back(*v);
            } else if (*v == "ask") {
                options.dialog = DialogMode::Ask;
            } else if (*v == "ok") {
                options.dialog = DialogMode::Ok;
            } else if (*v == "cancel") {
                options.dialog = DialogMode::Cancel;
            } else {
                return UsageError("--dialog takes ask, ok or cancel");
            }
        } else {
            return UsageError("unknown option " + arg);
        }
    }
    return std::nullopt;
}

// The built demo: beside the program (../demo) or where this build put it.
std::optional<fs::path> FindDemo() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    std::vector<fs::path> candidates;
    if (!ec) candidates.push_back(self.parent_path().parent_path() / "demo");
    candidates.emplace_back(KEEL_DEMO_DIR);
    for (const auto& dir : candidates) {
        if (fs::is_directory(dir / "packaged") && fs::is_directory(dir / "remote")) return dir;
    }
    return std::nullopt;
}

std::string DefaultDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        return (fs::path(xdg) / "keel-launcher").string();
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return (fs::path(home) / ".local" / "share" / "keel-launcher").string();
    }
    return "keel-launcher-data";
}

std::atomic<bool> interrupted{false};
void OnSignal(int) {
    interrupted = true;
}

template <class T>
T* ComponentAt(engine::Transform* root, const char* path) {
    engine::Transform* found = root ? root->Find(path) : nullptr;
    return found ? found->sceneObject()->GetComponent<T>() : nullptr;
}

// Reads the update screen after every frame's tasks, before a scene switch can take it away,
// so the last progress of a phase is shown too.
class ScreenProbe : public engine::Component {
public:
    std::function<void()> onLateUpdate;
    void LateUpdate() override {
        if (onLateUpdate) onLateUpdate();
    }
};

ScreenState ReadScreen(HotUpdate* launcher) {
    engine::Transform* root = launcher->transform();
    ScreenState state;
    if (auto* image = ComponentAt<engine::Image>(root, "pgsDownloader/val")) {
        state.fill = image->fillAmount();
    }
    if (auto* text = ComponentAt<engine::Text>(root, "pgsDownloader/txtProgress")) {
        state.progress = text->text();
    }
    if (auto* text = ComponentAt<engine::Text>(root, "pgsDownloader/txtSpeed")) {
        if (text->sceneObject()->activeSelf()) state.speed = text->text();
    }
    engine::Transform* dialog = root->Find("Dialog");
    state.dialogOpen = dialog && dialog->sceneObject()->activeSelf();
    return state;
}

void ClickButton(HotUpdate* launcher, const char* path) {
    if (auto* button = ComponentAt<engine::Button>(launcher->transform(), path)) button->Click();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (auto status = Parse(argc, argv, options)) return *status;

    const bool terminal = isatty(STDERR_FILENO) && isatty(STDIN_FILENO);
    const DialogMode dialogMode =
        options.dialog.value_or(terminal ? DialogMode::Ask : DialogMode::Ok);

    std::unique_ptr<StaticServer> demoServer;
    std::unique_ptr<DemoGameServer> gameServer;
    try {
        if (options.demo) {
            auto demo = FindDemo();
            if (!demo) {
                std::fprintf(stderr,
                             "keel-launcher: the demo is not built (no demo/packaged and "
                             "demo/remote beside the program or in %s)\n",
                             KEEL_DEMO_DIR);
                return kExitStopped;
            }
            if (fs::exists(*demo / "settings.json")) {
                engine::Settings::Global().LoadFile((*demo / "settings.json").string());
            }
            demoServer = std::make_unique<StaticServer>((*demo / "remote").string());
            if (!options.updateUrl) {
                options.updateUrl = "127.0.0.1:" + std::to_string(demoServer->port()) + "/game";
            }
            if (!options.assets) options.assets = (*demo / "packaged").string();
            if (!options.data) options.data = (*demo / "data").string();
            // The game server the demo module talks to, when it was built beside the launcher.
            std::error_code selfError;
            const fs::path server =
                fs::read_symlink("/proc/self/exe", selfError).parent_path() / "keel-demo-server";
            if (!selfError && fs::exists(server) && fs::exists(*demo / "settings.json")) {
                try {
                    gameServer = std::make_unique<DemoGameServer>(
                        server.string(), (*demo / "settings.json").string());
                    auto& settings = engine::Settings::Global();
                    settings.Set("demo.server.tcpPort", std::to_string(gameServer->tcpPort()));
                    settings.Set("demo.server.kcpPort", std::to_string(gameServer->kcpPort()));
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "keel-launcher: %s; the demo goes on without it\n",
                                 e.what());
                }
            }
        }
        for (const auto& file : options.settings)
            engine::Settings::Global().LoadFile(file);
        // No Android runtime or SDKs here: the simulated sides answer, scripted by the settings.
        sdk::InstallSimulatedSides();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keel-launcher: %s\n", e.what());
        return kExitStopped;
    }

    const std::string assets =
        options.assets.value_or(engine::Settings::Global().GetString("launcher.assets", "assets"));
    const std::string data = options.data.value_or(
        engine::Settings::Global().GetString("launcher.data", DefaultDataFolder()));
    std::error_code ec;
    fs::create_directories(data, ec);
    if (ec) {
        std::fprintf(stderr, "keel-launcher: cannot create the data folder %s: %s\n", data.c_str(),
                     ec.message().c_str());
        return kExitStopped;
    }
    if (options.updateUrl) Const::updateUrl() = *options.updateUrl;

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    TerminalScreen screen(terminal);
    screen.InstallLogSink();
    launcher_app::InstallTerminalClipboard();
    std::optional<KeyReader> keys;
    if (dialogMode == DialogMode::Ask) keys.emplace();

    engine::Engine engine;
    engine::Application::SetPlatform(engine::RuntimePlatform::LinuxPlayer);
    engine::Application::SetStreamingAssetsPath(assets);
    engine::Application::SetPersistentDataPath(data);

    bool mainLoaded = false;
    bool moduleMissing = false;
    int framesInMain = 0;
    engine::SceneManager::sceneLoaded().Add([&](const engine::Scene& scene, engine::LoadSceneMode) {
        if (scene.name() != "main") return;
        mainLoaded = true;
        moduleMissing = HotUpdate::mainAssembly == nullptr;
    });

    engine::LogInfo("update server: " + Const::updateUrl() + ", packaged assets: " + assets +
                    ", data: " + data);
    engine::SceneManager::SetBuildList({
        engine::SceneDefinition{"Update",
                                [&screen](engine::Scene& scene) {
                                    BuildUpdateScene(scene);
                                    auto* object = engine::SceneObject::Find(kLauncherObjectName);
                                    if (!object) return;
                                    auto* probe = object->AddComponent<ScreenProbe>();
                                    probe->onLateUpdate = [&screen, probe] {
                                        if (auto* launcher =
                                                probe->sceneObject()->GetComponent<HotUpdate>()) {
                                            screen.Show(ReadScreen(launcher));
                                        }
                                    };
                                }},
        engine::SceneDefinition{"main", {}},
    });
    engine::SceneManager::LoadSceneNow(0);

    bool stopped = false;
    std::string stopReason;
    double dialogOpenedAt = -1;
    engine.Run(60, [&] {
        if (interrupted) return false;
        if (mainLoaded) {
            // The root template has had its frame: without it nothing drives the game.
            if (moduleMissing ||
                (++framesInMain > 1 && !engine::SceneObject::Find(HotUpdate::RootPrefabName))) {
                stopped = true;
                stopReason = moduleMissing ? "the game-logic module could not be loaded"
                                           : "the root template \"Canvas\" was not instantiated";
                return false;
            }
            return true;
        }
        HotUpdate* launcher = FindLauncher();
        if (!launcher) return true;
        if (launcher->assetBundleUpdate &&
            launcher->assetBundleUpdate->state() == UpdateState::Stopped) {
            stopped = true;
            stopReason = "the update stopped without completing";
            return false;
        }
        engine::Transform* dialog = launcher->transform()->Find("Dialog");
        if (!dialog || !dialog->sceneObject()->activeSelf()) {
            dialogOpenedAt = -1;
            return true;
        }
        const double now = engine::Time::realtimeSinceStartup();
        if (dialogOpenedAt < 0) dialogOpenedAt = now;
        switch (dialogMode) {
            case DialogMode::Ask:
                switch (keys->Poll()) {
                    case KeyReader::Key::Ok:
                        ClickButton(launcher, "Dialog/btnOk");
                        break;
                    case KeyReader::Key::Cancel:
                    case KeyReader::Key::End:  // nobody left to answer
                        ClickButton(launcher, "Dialog/btnCancel");
                        break;
                    case KeyReader::Key::None:
                        break;
                }
                break;
            case DialogMode::Ok:
                if (now - dialogOpenedAt >= 1.0) ClickButton(launcher, "Dialog/btnOk");
                break;
            case DialogMode::Cancel:
                ClickButton(launcher, "Dialog/btnCancel");
                break;
        }
        return true;
    });

    if (options.uiSnapshot && mainLoaded) {
        try {
            engine::WriteUiSnapshot(engine::SceneManager::GetActiveScene(), *options.uiSnapshot);
            engine::LogInfo("the UI snapshot is in " + *options.uiSnapshot);
        } catch (const std::exception& e) {
            engine::LogError(std::string("cannot write the UI snapshot: ") + e.what());
        }
    }
    engine.NotifyQuit();
    screen.Finish();
    keys.reset();
    int status = 0;
    if (interrupted) {
        screen.Say("keel-launcher: interrupted");
        status = 130;
    } else if (stopped) {
        screen.Say("keel-launcher: " + stopReason + "; see the errors above");
        status = kExitStopped;
    } else if (!mainLoaded) {
        screen.Say("keel-launcher: cancelled");
        status = kExitCancelled;
    } else {
        status = engine::Application::exitCode();
    }
    return status;
}
