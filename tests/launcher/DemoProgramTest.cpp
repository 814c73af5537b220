// keel-launcher --demo as a process: what it starts ends with it, however it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/Programs.h"

namespace {

namespace fs = std::filesystem;
using namespace keel::test;

const fs::path kBinary = KEEL_BINARY_DIR;

// Waits up to `seconds` for `done`.
template <class Done>
bool WaitFor(double seconds, Done done) {
    // The steady clock does not jump when the system time is set, so the wait keeps its length.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the deadline, so one that already holds succeeds even with 0
    // seconds, and one that comes true during the last sleep still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(DemoProgram, AKilledLauncherTakesItsGameServerWithIt) {
    if (!fs::exists(kBinary / "bin" / "keel-demo-server")) GTEST_SKIP() << "no demo server";
    char pattern[] = "/tmp/keel-demo-kill-XXXXXX";
    // mkdtemp writes the folder's final name over the X's, so the pattern has to be a writable
    // array.
    const fs::path root = mkdtemp(pattern);
    const pid_t launcher = SpawnProgram({(kBinary / "bin" / "keel-launcher").string(), "--demo",
                                         "--data", (root / "data").string()},
                                        root / "out.log");
    // Stops here on a failed spawn: kill below with -1 would signal every process the test may
    // signal.
    ASSERT_GT(launcher, 0);
    pid_t server = -1;
    const bool started = WaitFor(20, [&] {
        for (const pid_t child : ChildrenOf(launcher)) {
            // Linux cuts comm to 15 characters, so keel-demo-server reads as "keel-demo-serve" and
            // only a prefix can match. A child that has forked but not yet called exec still bears
            // the launcher's name and is passed over until a later poll.
            if (ReadText("/proc/" + std::to_string(child) + "/comm").starts_with("keel-demo")) {
                server = child;
            }
        }
        return server > 0;
    });
    // SIGKILL cannot be caught, so the launcher gets no chance to stop the server itself. It is
    // sent before `started` is asserted, so a failed start leaves no launcher running.
    kill(launcher, SIGKILL);
    waitpid(launcher, nullptr, 0);
    ASSERT_TRUE(started) << ReadText(root / "out.log");
    // The server is the launcher's child, not the test's, so waitpid cannot wait for it and its
    // pid is polled.
    const bool ended = WaitFor(5, [&] { return !ProcessAlive(server); });
    // A server that survived is ended here, so a failing test does not leave it behind.
    if (!ended) kill(server, SIGKILL);
    EXPECT_TRUE(ended) << "the demo game server " << server << " outlived its launcher";
    // With an error code, remove_all reports a failed cleanup there instead of throwing.
    std::error_code ec;
    fs::remove_all(root, ec);
}

TEST(DemoProgram, TheUiSnapshotGoesWhereTheCallerSaidOrTheRunFails) {
    char pattern[] = "/tmp/keel-demo-snapshot-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    fs::create_directories(root / "caller");
    const std::string program = (kBinary / "bin" / "keel-launcher").string();
    // Both runs below share this folder, so the second starts with the data the first left.
    const std::string data = (root / "data").string();
    // A relative path is the caller's, whatever folder the program works in.
    ASSERT_EQ(RunProgram({program, "--demo", "--data", data, "--ui-snapshot", "rel.svg"},
                         root / "out.log", {.folder = root / "caller"}),
              0)
        << ReadText(root / "out.log");
    const std::string svg = ReadText(root / "caller" / "rel.svg");
    // The option was relative, yet the log names the full path under the caller's folder.
    EXPECT_NE(ReadText(root / "out.log")
                  .find("the UI snapshot is in " + (root / "caller" / "rel.svg").string()),
              std::string::npos);
    // It scales to its window, and the joystick shows where it rests.
    EXPECT_NE(svg.find("width=\"100%\" height=\"100%\" viewBox=\"0 0 "), std::string::npos);
    EXPECT_NE(svg.find("data-name=\"StickRest\""), std::string::npos);
    EXPECT_NE(svg.find(">Joystick</text>"), std::string::npos);
    // The demo's one summary line.
    EXPECT_NE(ReadText(root / "out.log").find("[info] demo: done: 4 packages updated and loaded"),
              std::string::npos);
    // A picture that cannot be written fails the run.
    EXPECT_EQ(RunProgram({program, "--demo", "--data", data, "--ui-snapshot",
                          (root / "missing" / "ui.svg").string()},
                         root / "out.log"),
              73)
        << ReadText(root / "out.log");
    // The folder "missing" is never created, so the file cannot be opened there.
    EXPECT_NE(ReadText(root / "out.log").find("cannot write the UI snapshot"), std::string::npos);
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
