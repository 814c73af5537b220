// keel-launcher: opens the update scene, runs the launcher (hot update of every package, then
// the game-logic module) at 60 frames per second until the application quits.
//
// Exit status: 0 (or the module's own code) when the game-logic module quits after the main
// scene loaded; 1 when the user cancelled; 2 when the update stopped without completing, gave up
// after --retries, or the game-logic module could not be started; 64 for bad options; 75 when
// another launcher uses the data folder; 73 when the module quit but the --ui-snapshot picture
// could not be written; 78 when the settings cannot be used (a file that does not
// read or is not JSON, a setting that would make the launcher use a wrong value); 130 when
// interrupted.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DemoSetUp.h"
#include "DialogPolicy.h"
#include "DisplayRun.h"
#include "SettingsCheck.h"
#include "TerminalClipboard.h"
#include "TerminalScreen.h"
#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Settings.h"
#include "engine/Transform.h"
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
using keel::launcher_app::DemoContent;
using keel::launcher_app::DemoServers;
using keel::launcher_app::DialogMode;
using keel::launcher_app::DialogPolicy;
using keel::launcher_app::KeyReader;
using keel::launcher_app::ScreenState;
using keel::launcher_app::TerminalScreen;
namespace fs = std::filesystem;

// Set by the signal handler and polled by the frame loop and the wait for the data folder; a
// lock-free atomic store is among the few things a handler may do.
std::atomic<bool> interrupted{false};
void OnSignal(int) {
    interrupted = true;
}

constexpr int kExitCancelled = 1;
constexpr int kExitStopped = 2;
constexpr int kExitUsage = 64;
constexpr int kExitSnapshot = 73;
constexpr int kExitFolderInUse = 75;
constexpr int kExitSettings = 78;
// 128 plus SIGINT's number 2, as shells report it; SIGTERM ends with the same status here.
constexpr int kExitInterrupted = 130;

struct Options {
    std::optional<std::string> updateUrl;
    std::vector<std::string> updateUrls;  // every --update-url: the mirrors, in order
    std::optional<std::string> assets;
    std::optional<std::string> data;
    std::vector<std::string> settings;
    std::optional<DialogMode> dialog;
    std::optional<int> retries;  // failures answered before giving up; none: the default
    bool wait = false;           // wait for a data folder another launcher uses
    bool demo = false;
    launcher_app::DisplayOptions display;   // --window, --window-size, --screenshot
    std::optional<std::string> uiSnapshot;  // SVG picture of the UI, written when the module quits
};

const char* kUsage =
    "Usage: keel-launcher [options]    (--opt VALUE or --opt=VALUE)\n"
    "  --update-url HOST:PORT/PATH  the update server (no scheme); given more than once, its\n"
    "                               mirrors in the order they are tried; default: the settings\n"
    "                               launcher.updateUrl and launcher.updateUrls\n"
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
    "  --demo                       serve the demo's update server copy on 127.0.0.1, start its\n"
    "                               game server and launch its packaged assets (data folder:\n"
    "                               the build's demo/data, or for an installed program\n"
    "                               $XDG_DATA_HOME/keel-launcher-demo)\n"
    "  --ui-snapshot FILE.svg       when the game-logic module quits, write its scene's UI as an\n"
    "                               SVG picture (open it in a browser); FILE is taken from the\n"
    "                               folder the program was started in\n"
    "  --window                     show the scenes in a window that takes the mouse, touches\n"
    "                               and keys (closing it quits; exit 64 without a display)\n"
    "  --window-size WxH            the window's size (default: 1280x720)\n"
    "  --mouse-touch                in the window the left mouse button is also a finger (to\n"
    "                               try touch controls such as the joystick with a mouse)\n"
    "  --screenshot FILE.png        when the program ends, write its last frame as PNG (drawn\n"
    "                               offscreen when there is no window); FILE as for --ui-snapshot\n"
    "  --version                    the version\n"
    "  -h, --help                   this text\n"
    "Exit status: 0 game-logic module quit (or its own code), 1 cancelled, 2 update stopped or\n"
    "gave up, 64 bad options, 73 UI snapshot not written, 75 data folder in use, 78 settings\n"
    "unusable, 130 interrupted.\n";

// One line naming the problem and a hint, not the whole usage.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "keel-launcher: %s\nTry keel-launcher --help for the options.\n",
                 message.c_str());
    return kExitUsage;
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
    // A file to write, taken against the caller's folder whatever folder the program runs in later.
    auto callerPath = [](const char* option, std::optional<std::string>& field) -> Setter {
        return [option, &field](const std::string& v) -> std::optional<std::string> {
            std::error_code ec;
            field = fs::absolute(v, ec).string();
            if (ec) return std::string(option) + " " + v + ": " + ec.message();
            return std::nullopt;
        };
    };
    const std::map<std::string, Setter> valued{
        {"--update-url",
         [&](const std::string& v) -> std::optional<std::string> {
             if (v.find("://") != std::string::npos)
                 return "--update-url takes HOST:PORT/PATH without a scheme";
             if (!options.updateUrl) options.updateUrl = v;
             options.updateUrls.push_back(v);
             return std::nullopt;
         }},
        {"--assets", store(options.assets)},
        {"--data", store(options.data)},
        {"--ui-snapshot", callerPath("--ui-snapshot", options.uiSnapshot)},
        {"--screenshot", callerPath("--screenshot", options.display.screenshot)},
        {"--window-size",
         [&](const std::string& v) { return launcher_app::ParseWindowSize(v, options.display); }},
        {"--settings",
         [&](const std::string& v) -> std::optional<std::string> {
             options.settings.push_back(v);
             return std::nullopt;
         }},
        {"--dialog",
         [&](const std::string& v) -> std::optional<std::string> {
             options.dialog = launcher_app::ParseDialog(v);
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
    // The descriptor stays open after the return, since closing it would drop the lock. O_CLOEXEC
    // keeps a program started later from inheriting it and holding the lock after this process has
    // ended.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return true;  // a folder we cannot lock is reported by what fails in it
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (!wait) return false;
    std::fprintf(stderr, "keel-launcher: waiting for the launcher that uses %s\n", data.c_str());
    // A signal breaks the blocking wait with EINTR; the loop ends if that was an interruption and
    // waits on otherwise. The result is then true without the lock being held, so the caller has
    // to test interrupted next.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR && !interrupted) {
    }
    return true;
}

std::string DefaultDataFolder() {
    // A variable set to the empty string counts as unset; used as it is, it would give a path
    // relative to the working directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        return (fs::path(xdg) / "keel-launcher").string();
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return (fs::path(home) / ".local" / "share" / "keel-launcher").string();
    }
    // With neither variable set, the folder lands in the working directory.
    return "keel-launcher-data";
}

template <class T>
T* ComponentAt(engine::Transform* root, const char* path) {
    // A null root and a path that leads nowhere both end as null, so callers have one pointer to
    // test.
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
    state.bytesResumed = AssetBundleUpdate::resumedSize;
    return state;
}

// --demo, first half: the demo's content, its settings and its folders in the options.
std::optional<int> FindDemoContent(Options& options, std::optional<DemoContent>& demo) {
    auto found = launcher_app::FindDemo(DefaultDataFolder() + "-demo");
    if (auto* missing = std::get_if<std::string>(&found)) {
        std::fprintf(stderr, "keel-launcher: %s\n", missing->c_str());
        return kExitStopped;
    }
    demo = std::get<DemoContent>(found);
    const fs::path settingsFile = demo->folder / "settings.json";
    if (fs::exists(settingsFile)) engine::Settings::Global().LoadFile(settingsFile.string());
    if (!options.assets) options.assets = (demo->folder / "packaged").string();
    if (!options.data) options.data = demo->data.string();
    return std::nullopt;
}

// The settings (the demo's, then the files given), checked once; then the demo's servers and
// the simulated SDK sides. An exit status when one of them fails.
std::optional<int> SetUpRuntime(Options& options, std::unique_ptr<DemoServers>& servers) {
    std::optional<DemoContent> demo;
    try {
        if (options.demo) {
            if (auto status = FindDemoContent(options, demo)) return status;
        }
        for (const auto& file : options.settings)
            engine::Settings::Global().LoadFile(file);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keel-launcher: %s\n", e.what());
        return kExitSettings;
    }
    if (!launcher_app::CheckSettings(engine::Settings::Global())) return kExitSettings;
    try {
        if (demo) {
            servers = std::make_unique<DemoServers>(*demo);
            if (!options.updateUrl) options.updateUrl = servers->updateUrl();
        }
        // No Android runtime or SDKs here: the simulated sides answer, scripted by the settings.
        sdk::InstallSimulatedSides();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keel-launcher: %s\n", e.what());
        return kExitStopped;
    }
    return std::nullopt;
}

struct Folders {
    std::string assets;
    std::string data;
};

// The packaged assets must exist and the data folder must be ours: creates it and holds its
// lock. Installs the interrupt handlers first, so that a wait for the lock ends on Ctrl-C.
std::optional<int> CheckFolders(const Options& options, Folders& folders) {
    const auto& settings = engine::Settings::Global();
    folders.assets = options.assets.value_or(settings.GetString("launcher.assets", "assets"));
    folders.data = options.data.value_or(settings.GetString("launcher.data", DefaultDataFolder()));
    std::error_code ec;
    fs::create_directories(folders.data, ec);
    if (ec) {
        std::fprintf(stderr, "keel-launcher: cannot create the data folder %s: %s\n",
                     folders.data.c_str(), ec.message().c_str());
        return kExitStopped;
    }
    if (!fs::is_directory(folders.assets, ec)) {
        std::fprintf(stderr,
                     "keel-launcher: the packaged assets folder %s does not exist (--assets or the "
                     "setting launcher.assets)\n",
                     folders.assets.c_str());
        return kExitStopped;
    }
    // Without SA_RESTART, so that a wait for the data folder ends on Ctrl-C too.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    if (!LockDataFolder(folders.data, options.wait)) {
        std::fprintf(stderr,
                     "keel-launcher: the data folder %s is in use by another launcher (--wait "
                     "waits for it)\n",
                     folders.data.c_str());
        return kExitFolderInUse;
    }
    if (interrupted) return kExitInterrupted;
    return std::nullopt;
}

// How the run went, as the frame loop sees it.
struct RunState {
    bool mainLoaded = false;
    bool moduleMissing = false;
    int framesInMain = 0;
    bool stopped = false;
    std::string stopReason;
};

// The update scene with the screen's probe on the launcher, then the main scene; the screen
// steps aside when the main scene loads.
void SetUpScenes(TerminalScreen& screen, RunState& run) {
    engine::SceneManager::sceneLoaded().Add([&](const engine::Scene& scene, engine::LoadSceneMode) {
        if (scene.name() != "main") return;
        screen.Finish();  // the game's own lines follow: no bar below them
        run.mainLoaded = true;
        run.moduleMissing = HotUpdate::mainAssembly == nullptr;
    });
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
}

// One frame of the run: false when the program should end.
bool Frame(RunState& run, DialogPolicy& dialog, launcher_app::LauncherDisplay* display) {
    if (interrupted) return false;
    if (display && !display->Frame()) return false;  // the window was closed
    if (run.mainLoaded) {
        // The root template has had its frame: without it nothing drives the game.
        if (run.moduleMissing ||
            (++run.framesInMain > 1 && !engine::SceneObject::Find(HotUpdate::RootPrefabName))) {
            run.stopped = true;
            run.stopReason = run.moduleMissing
                                 ? "the game-logic module could not be loaded"
                                 : "the root template \"Canvas\" was not instantiated";
            return false;
        }
        return true;
    }
    HotUpdate* launcher = FindLauncher();
    if (!launcher) return true;
    if (launcher->assetBundleUpdate &&
        launcher->assetBundleUpdate->state() == UpdateState::Stopped) {
        run.stopped = true;
        run.stopReason = "the update stopped without completing";
        return false;
    }
    if (auto gaveUp = dialog.Answer(*launcher)) {
        run.stopped = true;
        run.stopReason = *gaveUp;
        return false;
    }
    return true;
}

// False when the snapshot asked for could not be written.
bool WriteSnapshot(const Options& options, const RunState& run) {
    if (!options.uiSnapshot || !run.mainLoaded) return true;
    try {
        engine::WriteUiSnapshot(engine::SceneManager::GetActiveScene(), *options.uiSnapshot);
        engine::LogInfo("the UI snapshot is in " + *options.uiSnapshot);
        return true;
    } catch (const std::exception& e) {
        engine::LogError("cannot write the UI snapshot " + *options.uiSnapshot + ": " + e.what());
        return false;
    }
}

// The program's exit status, with a last line that says why when it is not the module's.
int ExitStatus(const RunState& run, TerminalScreen& screen) {
    if (interrupted) {
        screen.Say("keel-launcher: interrupted");
        return kExitInterrupted;
    }
    if (run.stopped) {
        // Name what failed here, whether or not a log line above said it.
        const std::string lastError = screen.lastError();
        HotUpdate* launcher = FindLauncher();
        const std::string where =
            launcher && launcher->assetBundleUpdate
                ? std::string(" (at ") + UpdateStateName(launcher->assetBundleUpdate->state()) + ")"
                : std::string();
        screen.Say("keel-launcher: " + run.stopReason + where +
                   (lastError.empty() ? std::string("; nothing was logged")
                                      : "; the last error: " + lastError));
        return kExitStopped;
    }
    if (!run.mainLoaded) {
        screen.Say("keel-launcher: cancelled");
        return kExitCancelled;
    }
    return engine::Application::exitCode();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (auto status = Parse(argc, argv, options)) return *status;
    std::unique_ptr<launcher_app::LauncherDisplay> display;
    try {
        display = launcher_app::LauncherDisplay::Open(options.display);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keel-launcher: %s\n", e.what());
        return kExitUsage;
    }
    std::unique_ptr<DemoServers> demo;
    if (auto status = SetUpRuntime(options, demo)) return *status;
    Folders folders;
    if (auto status = CheckFolders(options, folders)) return *status;
    if (options.updateUrl) {
        Const::updateUrl() = *options.updateUrl;
        Const::updateUrls() = options.updateUrls;
    }

    const bool terminal = isatty(STDERR_FILENO) && isatty(STDIN_FILENO);
    // In a window the person clicks the dialog's buttons, as on a device.
    const DialogMode dialogMode =
        options.dialog.value_or(options.display.window ? DialogMode::Window
                                : terminal             ? DialogMode::Ask
                                                       : DialogMode::Ok);
    TerminalScreen screen(terminal);
    screen.InstallLogSink();
    launcher_app::InstallTerminalClipboard();
    std::optional<KeyReader> keys;
    if (dialogMode == DialogMode::Ask) keys.emplace();
    DialogPolicy dialog(
        dialogMode,
        options.retries.value_or(
            dialogMode == DialogMode::Ask || dialogMode == DialogMode::Window ? -1 : 5),
        keys ? &*keys : nullptr, screen);

    engine::Engine engine;
    engine::Application::SetPlatform(engine::RuntimePlatform::LinuxPlayer);
    engine::Application::SetStreamingAssetsPath(folders.assets);
    engine::Application::SetPersistentDataPath(folders.data);
    engine::LogInfo("update server: " + Const::updateUrl() +
                    ", packaged assets: " + folders.assets + ", data: " + folders.data);
    RunState run;
    SetUpScenes(screen, run);
    engine.Run(60, [&] { return Frame(run, dialog, display.get()); });

    const bool snapshotWritten = WriteSnapshot(options, run) && (!display || display->Finish());
    engine.NotifyQuit();
    screen.Finish();
    keys.reset();
    const int status = ExitStatus(run, screen);
    return status == 0 && !snapshotWritten ? kExitSnapshot : status;
}
