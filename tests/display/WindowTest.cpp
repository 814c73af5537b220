// The launcher program in a real window under Xvfb, driven by xdotool as a person drives it:
// the news list dragged with the mouse shows later items, the hold button held starts the hold,
// the update screen's retry dialog is answered by clicking OK, and closing the window quits.
// The test starts its own X server and skips only when Xvfb or xdotool is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "display/PngFile.h"
#include "support/Programs.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace keel::displaytest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kBinary = KEEL_BINARY_DIR;

std::string Which(const char* program) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const fs::path p = fs::path(dir) / program;
        if (fs::exists(p)) return p.string();
    }
    return {};
}

// A child process with its output in a file; killed when the test ends early.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
          const std::string& output)
        : pid(keel::test::SpawnProgram(args, output, {.environment = extraEnv})) {}
    ~Child() {
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The exit status, or -1 when it did not end within `seconds`.
    int Wait(double seconds) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    pid_t pid = -1;

private:
    bool exited = false;
};

using keel::test::ReadText;

// Waits until the file holds a line matching `pattern`; the last match, or empty.
std::smatch WaitForLine(const std::string& path, const std::string& pattern, double seconds,
                        std::string& text) {
    const std::regex re(pattern);
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    do {
        text = ReadText(path);
        std::smatch last;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), re);
             it != std::sregex_iterator(); ++it)
            last = *it;
        if (!last.empty()) return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < until);
    return {};
}

// An X server of the test's own (Xvfb on a display number it picks itself).
class XServer {
public:
    XServer() {
        const std::string xvfb = Which("Xvfb");
        if (xvfb.empty() || Which("xdotool").empty()) return;
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args{xvfb,          "-displayfd", fd,    "-screen", "0",
                                      "1280x720x24", "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // It writes its display number when it is ready.
        pollfd p{fds[0], POLLIN, 0};
        std::string number;
        const auto until = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < until && number.find('\n') == std::string::npos) {
            if (::poll(&p, 1, 200) > 0) {
                char buffer[32];
                const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
                if (n <= 0) break;
                number.append(buffer, static_cast<size_t>(n));
            }
        }
        ::close(fds[0]);
        if (number.empty() || number.back() != '\n') return;
        name = ":" + number.substr(0, number.size() - 1);
        x = XOpenDisplay(name.c_str());
    }
    ~XServer() {
        if (x) XCloseDisplay(x);
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    bool ready() const { return x != nullptr; }

    // The top-level window named `title`, waiting for it to show.
    Window Find(const std::string& title, double seconds) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        do {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            Window found = 0;
            if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
                for (unsigned i = 0; i < count && !found; ++i) {
                    char* windowName = nullptr;
                    if (XFetchName(x, children[i], &windowName) && windowName) {
                        if (title == windowName) found = children[i];
                        XFree(windowName);
                    }
                }
                if (children) XFree(children);
            }
            if (found) return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (Clock::now() < until);
        return 0;
    }

    // What the screen shows in a region of the window (x, y from its top-left corner).
    display::Pixels Grab(Window window, int left, int top, int width, int height) {
        XImage* image = XGetImage(x, window, left, top, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        display::Pixels out;
        if (!image) return out;
        out.width = width;
        out.height = height;
        for (int row = 0; row < height; ++row) {
            for (int col = 0; col < width; ++col) {
                const unsigned long p = XGetPixel(image, col, row);
                out.rgba.push_back(static_cast<uint8_t>((p >> 16) & 0xFF));
                out.rgba.push_back(static_cast<uint8_t>((p >> 8) & 0xFF));
                out.rgba.push_back(static_cast<uint8_t>(p & 0xFF));
                out.rgba.push_back(255);
            }
        }
        XDestroyImage(image);
        return out;
    }

    // What a window manager sends when its close button is pressed.
    void Close(Window window) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, window, False, NoEventMask, &e);
        XFlush(x);
    }

    std::string name;

private:
    pid_t pid = -1;
    Display* x = nullptr;
};

// Runs xdotool against the test's display; its exit status.
int Xdotool(const std::string& display, const std::vector<std::string>& args,
            const std::string& log) {
    std::vector<std::string> all{Which("xdotool")};
    all.insert(all.end(), args.begin(), args.end());
    Child tool(all, {"DISPLAY=" + display}, log);
    return tool.Wait(30);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Which("Xvfb").empty() || Which("xdotool").empty())
            GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup.sh installs them)";
        ASSERT_TRUE(x.ready()) << "Xvfb did not start";
        dir = fs::temp_directory_path() /
              ("keel-window-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    std::vector<std::string> Launcher(std::vector<std::string> extra) {
        std::vector<std::string> args{(kBinary / "bin" / "keel-launcher").string(), "--window",
                                      "--data", (dir / "data").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // A press, a drag in steps and a release, as one xdotool command.
    std::vector<std::string> Drag(int fromX, int fromY, int toX, int toY, int steps) {
        std::vector<std::string> a{
            "mousemove", std::to_string(fromX), std::to_string(fromY), "mousedown", "1", "sleep",
            "0.1"};
        for (int i = 1; i <= steps; ++i) {
            a.insert(a.end(), {"mousemove", std::to_string(fromX + (toX - fromX) * i / steps),
                               std::to_string(fromY + (toY - fromY) * i / steps), "sleep", "0.03"});
        }
        a.insert(a.end(), {"sleep", "0.1", "mouseup", "1"});
        return a;
    }

    // The test's display, and SDL's own software renderer: what it draws is what the offscreen
    // display draws, whatever graphics driver the machine has.
    // In a sanitizer build the window's program checks no leaks at exit: the desktop libraries
    // SDL loads for X input (and unloads at its end) keep memory that the leak checker then
    // reports without a name. The drawing code is leak-checked in this process by the offscreen
    // tests.
    std::vector<std::string> Env() const {
        std::vector<std::string> env{"DISPLAY=" + x.name, "SDL_RENDER_DRIVER=software"};
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
        return env;
    }

    XServer x;
    fs::path dir;
};

TEST_F(WindowTest, TheDemoIsPlayedWithTheMouseAndQuitsWhenTheWindowCloses) {
    const std::string log = (dir / "launcher.log").string();
    const std::string shot = (dir / "last.png").string();
    Child launcher(Launcher({"--demo", "--screenshot", shot}), Env(), log);
    std::string text;
    ASSERT_FALSE(
        WaitForLine(log, "demo ui: at the start: the news list holds items (\\d+) to", 90, text)
            .empty())
        << text;
    const Window window = x.Find("Keel", 10);
    ASSERT_NE(window, 0u);
    // The news list: 480 x 600 pixels, 40 from the left and 60 from the top.
    const display::Pixels before = x.Grab(window, 40, 60, 480, 600);

    ASSERT_EQ(Xdotool(x.name, Drag(280, 560, 280, 160, 16), (dir / "xdotool.log").string()), 0);
    const auto rest =
        WaitForLine(log, "demo ui: at rest: the news list holds items (\\d+) to", 20, text);
    ASSERT_FALSE(rest.empty()) << text;
    EXPECT_GT(std::stoi(rest[1]), 0) << "the list shows later items after the drag up";
    const display::Pixels after = x.Grab(window, 40, 60, 480, 600);
    EXPECT_NE(before.rgba, after.rgba) << "the window shows the list moved";

    // The hold button at the upper right, held for half a second.
    ASSERT_EQ(
        Xdotool(x.name,
                {"mousemove", "1090", "105", "mousedown", "1", "sleep", "0.6", "mouseup", "1"},
                (dir / "xdotool.log").string()),
        0);
    EXPECT_FALSE(WaitForLine(log, "demo ui: hold button pressed", 10, text).empty()) << text;
    EXPECT_FALSE(WaitForLine(log, "demo ui: hold button released", 10, text).empty()) << text;

    // A smaller window: the screen, and so the canvases and the last frame, follow.
    ASSERT_EQ(Xdotool(x.name, {"windowsize", std::to_string(window), "800", "600"},
                      (dir / "xdotool.log").string()),
              0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x.Close(window);
    EXPECT_EQ(launcher.Wait(20), 0) << ReadText(log);
    const display::Pixels last = display::ReadPng(shot);
    EXPECT_EQ(last.width, 800);
    EXPECT_EQ(last.height, 600);
    // The hold button hangs from the upper-right corner: it moved with it (orange there).
    if (last.width == 800 && last.height == 600) {
        const uint8_t* p = last.At(800 - 75, 105);  // right of its caption
        EXPECT_TRUE(p[0] > 200 && p[1] > 90 && p[1] < 210 && p[2] < 110)
            << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
        // The joystick was never touched: its knob is hidden, and the mark where it rests (with
        // its label) shows instead of a knob over the label.
        const uint8_t* knob = last.At(800 - 280 - 10, 600 - 240 + 22);  // below the label
        EXPECT_LT(knob[0] + knob[1] + knob[2], 3 * 160)
            << "a light knob: " << int(knob[0]) << "," << int(knob[1]) << "," << int(knob[2]);
    }
}

TEST_F(WindowTest, TheRetryDialogIsAnsweredByClickingOk) {
    const std::string log = (dir / "launcher.log").string();
    // An update server that is not there: the first request fails and the dialog opens.
    Child launcher(Launcher({"--update-url", "127.0.0.1:9/game", "--assets",
                             (kBinary / "demo" / "packaged").string()}),
                   Env(), log);
    std::string text;
    ASSERT_FALSE(WaitForLine(log, "-reason:", 30, text).empty()) << text;
    const Window window = x.Find("Keel", 10);
    ASSERT_NE(window, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto failures = [&] {
        const std::string now = ReadText(log);
        int n = 0;
        for (size_t at = now.find("-reason:"); at != std::string::npos;
             at = now.find("-reason:", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(failures(), 1) << "nobody but the person answers the dialog in a window";
    // OK: 140 pixels left of the middle, 110 below it.
    ASSERT_EQ(
        Xdotool(x.name, {"mousemove", "500", "470", "click", "1"}, (dir / "xdotool.log").string()),
        0);
    const auto until = Clock::now() + std::chrono::seconds(15);
    while (failures() < 2 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(failures(), 2) << "OK retried, and the retry failed again: " << ReadText(log);
    // Cancel ends the launch.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(
        Xdotool(x.name, {"mousemove", "780", "470", "click", "1"}, (dir / "xdotool.log").string()),
        0);
    EXPECT_EQ(launcher.Wait(20), 1) << ReadText(log);
}

TEST(WindowOption, WithoutADisplayTheLauncherSaysSoAndExits64) {
    const fs::path log =
        fs::temp_directory_path() / ("keel-nodisplay-" + std::to_string(::getpid()));
    std::vector<std::string> env;
    // The same environment less the display.
    std::vector<std::string> args{"/usr/bin/env",    "-u",
                                  "DISPLAY",         "-u",
                                  "WAYLAND_DISPLAY", (kBinary / "bin" / "keel-launcher").string(),
                                  "--window",        "--demo"};
    Child launcher(args, env, log.string());
    EXPECT_EQ(launcher.Wait(30), 64);
    EXPECT_NE(ReadText(log.string()).find("no display"), std::string::npos)
        << ReadText(log.string());
    fs::remove(log);
}

}  // namespace
}  // namespace keel::displaytest
