// keel-launcher: opens the update scene, runs the launcher (hot update of every package, then
// the game-logic module) at 60 frames per second until the application quits.
//
// Exit status: 0 (or the module's own code) when the game-logic module quits after the main
// scene loaded; 1 when the user cancelled; 2 when the update stopped without completing, gave up
// after --retries, or the game-logic module could not be started; 64 for bad options; 75 when
// another launcher uses the data folder; 130 when interrupted.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DemoGameServer.h"
#include "DisplayRun.h"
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

std::atomic<bool> interrupted{false};
void OnSignal(int) {
    interrupted = true;
}

constexpr int kExitCancelled = 1;
constexpr int kExitStopped = 2;
constexpr int kExitUsage = 64;
constexpr int kExitFolderInUse = 75;
constexpr int kExitInterrupted = 130;

enum class DialogMode { Ask, Ok, Cancel, Window };  // Window: the person clicks in it

struct Options {
    std::optional<std::string> updateUrl;
    std::optional<std::string> assets;
    std::optional<std::string> data;
    std::vector<std::string> settings;
    std::optional<DialogMode> dialog;
    std::optional<int> retries;  // failures answered before giving up; none: the default
    bool wait = false;           // wait for a data folder another launcher uses
    bool demo = false;
    std::optional<std::string> uiSnapshot;  // SVG picture of the UI, written when the module quits
    launcher_app::DisplayOptions display;   // --window, --window-size, --screenshot
};

const char* kUsage =
    "Usage: keel-launcher [options]    (--opt VALUE or --opt=VALUE)\n"
    "  --update-url HOST:PORT/PATH  the update server (no scheme); default: the setting\n"
    "                               launcher.updateUrl\n"
    "  --assets DIR                 the packaged assets: UpdateManifest.txt and AssetBundles/\n"
    "                               (default: ./assets)\n"
    "  --data DIR                   the data folder: bundle cache and preferences\n"
    "                               (default: $XDG_DATA_HOME/keel-launcher, else\n"
    "                               ~/.local/share/keel-launcher)\n"
    "  --settings FILE              a JSON settings file (may be given more than once)\n"
    "  --dialog ask|ok|cancel       who answers the retry dialog: the person at the terminal,\n"
    "                               OK after a wait that doubles each time (1 s, 2 s, ... 30 s),\n"
    "                               or Cancel (default: ask on a terminal, ok otherwise)\n"
    "  --retries N                  give up (exit 2) when the dialog opens for the N+1th time\n"
    "                               (default: no limit when the person at the terminal\n"
    "                               answers, 5 otherwise)\n"
    "  --wait                       wait while another launcher uses the data folder\n"
    "                               (default: say so and exit 75)\n"
    "  --demo                       serve the built demo's update server copy on 127.0.0.1 and\n"
    "                               launch its packaged assets (data folder: the demo's data/)\n"
    "  --ui-snapshot FILE.svg       when the game-logic module quits, write its scene's UI as an\n"
    "                               SVG picture (open it in a browser)\n"
    "  --window                     show the scenes in a window that takes the mouse, touches\n"
    "                               and keys (closing it quits; exit 64 without a display)\n"
    "  --window-size WxH            the window's size (default: 1280x720)\n"
    "  --mouse-touch                in the window the left mouse button is also a finger (to\n"
    "                               try touch controls such as the joystick with a mouse)\n"
    "  --screenshot FILE.png        when the program ends, write its last frame as PNG (drawn\n"
    "                               offscreen when there is no window)\n"
    "  --version                    the version\n"
    "  -h, --help                   this text\n"
    "Exit status: 0 game-logic module quit (or its own code), 1 cancelled, 2 update stopped or\n"
    "gave up, 64 bad options, 75 data folder in use, 130 interrupted.\n";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "keel-launcher: %s\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

std::optional<DialogMode> ParseDialog(const std::string& v) {
    if (v == "ask") return DialogMode::Ask;
    if (v == "ok") return DialogMode::Ok;
    if (v == "cancel") return DialogMode::Cancel;
    return std::nullopt;
}

// Parses argv; returns an exit status when the program should end at once.
std::optional<int> Parse(int argc, char** argv, Options& options) {
    // Options that take a value: each stores it, or returns an error text.
    using Setter = std::function<std::optional<std::string>(const std::string&)>;
    auto store = [](std::optional<std::string>& field) -> Setter {
        return [&field](const std::string& v) -> std::optional<std::string> {
            field = v;
            return std::nullopt;
        };
    };
    const std::map<std::string, Setter> valued{
        {"--update-url",
         [&](const std::string& v) -> std::optional<std::string> {
             if (v.find("://") != std::string::npos)
                 return "--update-url takes HOST:PORT/PATH without a scheme";
             options.updateUrl = v;
             return std::nullopt;
         }},
        {"--assets", store(options.assets)},
        {"--data", store(options.data)},
        {"--ui-snapshot", store(options.uiSnapshot)},
        {"--screenshot", store(options.display.screenshot)},
        {"--window-size",
         [&](const std::string& v) { return launcher_app::ParseWindowSize(v, options.display); }},
        {"--settings",
         [&](const std::string& v) -> std::optional<std::string> {
             options.settings.push_back(v);
             return std::nullopt;
         }},
        {"--dialog",
         [&](const std::string& v) -> std::optional<std::string> {
             options.dialog = ParseDialog(v);
             if (!options.dialog) return "--dialog takes ask, ok or cancel";
             return std::nullopt;
         }},
        {"--retries",
         [&](const std::string& v) -> std::optional<std::string> {
             char* end = nullptr;
             const long n = std::strtol(v.c_str(), &end, 10);
             if (*end || n < 0 || n > 1000000) return "--retries takes a number of 0 or more";
             options.retries = static_cast<int>(n);
             return std::nullopt;
         }},
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> value;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("keel-launcher %s\n", KEEL_VERSION);
            return 0;
        }
        if (const std::map<std::string, bool*> flags{
                {"--demo", &options.demo},
                {"--wait", &options.wait},
                {"--window", &options.display.window},
                {"--mouse-touch", &options.display.mouseTouch}};
            flags.count(arg)) {
            if (value) return UsageError(arg + " takes no value");
            *flags.at(arg) = true;
            continue;
        }
        auto option = valued.find(arg);
        if (option == valued.end()) return UsageError("unknown option " + arg);
        if (!value && i + 1 < argc) value = argv[++i];
        if (!value || value->empty()) return UsageError(arg + " needs a value");
        if (auto error = option->second(*value)) return UsageError(*error);
    }
    return std::nullopt;
}

// Holds the data folder for this launcher: two launchers on one folder would fight over its
// partial downloads and its preferences. False when another launcher holds it (and `wait` is
// not set); the lock ends with the process.
bool LockDataFolder(const std::string& data, bool wait) {
    const std::string path = (fs::path(data) / ".keel-launcher.lock").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return true;  // a folder we cannot lock is reported by what fails in it
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (!wait) return false;
    std::fprintf(stderr, "keel-launcher: waiting for the launcher that uses %s\n", data.c_str());
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR && !interrupted) {
    }
    return true;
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
    if (const auto& pipeline = launcher->assetBundleUpdate) {
        state.bytesToDownload = pipeline->bytesToDownload();
        state.bytesDownloaded = pipeline->bytesDownloaded();
    }
    state.bytesPerSecond = AssetBundleUpdate::downloadSpeed;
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
    std::unique_ptr<launcher_app::LauncherDisplay> display;
    try {
        display = launcher_app::LauncherDisplay::Open(options.display);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keel-launcher: %s\n", e.what());
        return kExitUsage;
    }
    const DialogMode dialogMode =
        options.dialog.value_or(options.display.window ? DialogMode::Window
                                : terminal             ? DialogMode::Ask
                                                       : DialogMode::Ok);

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
    if (!fs::is_directory(assets, ec)) {
        std::fprintf(stderr,
                     "keel-launcher: the packaged assets folder %s does not exist (--assets or the "
                     "setting launcher.assets)\n",
                     assets.c_str());
        return kExitStopped;
    }

    // Without SA_RESTART, so that a wait for the data folder ends on Ctrl-C too.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    if (!LockDataFolder(data, options.wait)) {
        std::fprintf(stderr,
                     "keel-launcher: the data folder %s is in use by another launcher (--wait "
                     "waits for it)\n",
                     data.c_str());
        return kExitFolderInUse;
    }
    if (interrupted) return kExitInterrupted;
    const int retryLimit = options.retries.value_or(
        dialogMode == DialogMode::Ask || dialogMode == DialogMode::Window ? -1 : 5);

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
        screen.Finish();  // the game's own lines follow: no bar below them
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
    int failures = 0;  // times the dialog opened
    engine.Run(60, [&] {
        if (interrupted) return false;
        if (display && !display->Frame()) return false;  // the window was closed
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
        if (dialogOpenedAt < 0) {
            dialogOpenedAt = now;
            if (retryLimit >= 0 && ++failures > retryLimit) {
                stopped = true;
                stopReason = "gave up after " + std::to_string(retryLimit) + " retries";
                return false;
            }
        }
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
            case DialogMode::Ok: {
                // Backing off as a careful client does: 1 s, 2 s, 4 s ... at most 30 s.
                const double backoff = std::min(30.0, std::ldexp(1.0, std::min(failures, 6) - 1));
                if (now - dialogOpenedAt >= std::max(1.0, backoff))
                    ClickButton(launcher, "Dialog/btnOk");
                break;
            }
            case DialogMode::Cancel:
                ClickButton(launcher, "Dialog/btnCancel");
                break;
            case DialogMode::Window:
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
    if (display) display->Finish();
    engine.NotifyQuit();
    screen.Finish();
    keys.reset();
    int status = 0;
    if (interrupted) {
        screen.Say("keel-launcher: interrupted");
        status = kExitInterrupted;
    } else if (stopped) {
        // Name what failed here, whether or not a log line above said it.
        const std::string lastError = screen.lastError();
        HotUpdate* launcher = FindLauncher();
        const std::string where =
            launcher && launcher->assetBundleUpdate
                ? std::string(" (at ") + UpdateStateName(launcher->assetBundleUpdate->state()) + ")"
                : std::string();
        screen.Say("keel-launcher: " + stopReason + where +
                   (lastError.empty() ? std::string("; nothing was logged")
                                      : "; the last error: " + lastError));
        status = kExitStopped;
    } else if (!mainLoaded) {
        screen.Say("keel-launcher: cancelled");
        status = kExitCancelled;
    } else {
        status = engine::Application::exitCode();
    }
    return status;
}
