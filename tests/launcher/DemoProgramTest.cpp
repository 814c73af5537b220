// keel-launcher --demo as a process: what it starts ends with it, however it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Programs.h"

namespace {

namespace fs = std::filesystem;
using namespace keel::test;

const fs::path kBinary = KEEL_BINARY_DIR;

// Waits up to `seconds` for `done`.
template <class Done>
bool WaitFor(double seconds, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(DemoProgram, AKilledLauncherTakesItsGameServerWithIt) {
    if (!fs::exists(kBinary / "bin" / "keel-demo-server")) GTEST_SKIP() << "no demo server";
    char pattern[] = "/tmp/keel-demo-kill-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const pid_t launcher = SpawnProgram({(kBinary / "bin" / "keel-launcher").string(), "--demo",
                                         "--data", (root / "data").string()},
                                        root / "out.log");
    ASSERT_GT(launcher, 0);
    pid_t server = -1;
    const bool started = WaitFor(20, [&] {
        for (const pid_t child : ChildrenOf(launcher)) {
            if (ReadText("/proc/" + std::to_string(child) + "/comm").starts_with("keel-demo")) {
                server = child;
            }
        }
        return server > 0;
    });
    kill(launcher, SIGKILL);
    waitpid(launcher, nullptr, 0);
    ASSERT_TRUE(started) << ReadText(root / "out.log");
    const bool ended = WaitFor(5, [&] { return !ProcessAlive(server); });
    if (!ended) kill(server, SIGKILL);
    EXPECT_TRUE(ended) << "the demo game server " << server << " outlived its launcher";
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
