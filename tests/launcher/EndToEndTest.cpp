// keel-launcher against nginx serving pkgtool's output: the first run downloads and reaches the
// main scene, the second loads from the cache, a third after the server's content changed
// downloads only what changed. The test starts and stops its own nginx on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/HttpTestServer.h"
#include "support/Nginx.h"
#include "support/Programs.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using keel::test::FreePort;
using keel::test::Nginx;

const fs::path kBinary = KEEL_BINARY_DIR;

using keel::test::ReadText;
using keel::test::RunProgram;

// The demo game server, so the demo module's network part answers at once instead of waiting
// for its time-out; its ports go to the launcher in a settings file.
class GameServer {
public:
    explicit GameServer(const fs::path& folder) {
        const fs::path out = folder / "game-server.log";
        std::vector<std::string> args{(kBinary / "bin" / "keel-demo-server").string(),
                                      "--settings",
                                      (kBinary / "demo" / "settings.json").string(),
                                      "--tcp-port",
                                      "0",
                                      "--kcp-port",
                                      "0"};
        if (!fs::exists(args[0])) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        int tcp = 0, kcp = 0;
        for (int i = 0; i < 300 && pid > 0; ++i) {
            if (std::sscanf(ReadText(out).c_str(),
                            "keel-demo-server listening tcp %*[^:]:%d kcp %*[^:]:%d", &tcp,
                            &kcp) == 2) {
                settings = folder / "ports.json";
                std::ofstream(settings) << "{\"demo\":{\"server\":{\"tcpPort\":" << tcp
                                        << ",\"kcpPort\":" << kcp << "}}}";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~GameServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
    fs::path settings;  // empty when the server did not come up
};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/sbin/nginx")) GTEST_SKIP() << "nginx is not installed";
        if (!fs::exists(kBinary / "demo" / "packaged" / "UpdateManifest.txt")) {
            GTEST_SKIP() << "the demo content is not built";
        }
        char pattern[] = "/tmp/keel-e2e-XXXXXX";
        root = mkdtemp(pattern);
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        fs::copy(kBinary / "demo" / "remote", root / "www", fs::copy_options::recursive);
        nginx = std::make_unique<Nginx>(root / "nginx", root / "www");
        ASSERT_TRUE(nginx->Accepts()) << ReadText(root / "nginx" / "logs" / "error.log");
        gameServer = std::make_unique<GameServer>(root);
    }
    void TearDown() override {
        nginx.reset();
        gameServer.reset();
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }

    // One run of the launcher; returns its exit status and keeps its output.
    int Launch() {
        output = root / "launcher.log";
        std::vector<std::string> args{(kBinary / "bin" / "keel-launcher").string(),
                                      "--update-url",
                                      "127.0.0.1:" + std::to_string(nginx->port) + "/game",
                                      "--assets",
                                      (kBinary / "demo" / "packaged").string(),
                                      "--data",
                                      (root / "data").string(),
                                      "--settings",
                                      (kBinary / "demo" / "settings.json").string(),
                                      "--dialog",
                                      "cancel"};
        if (gameServer && !gameServer->settings.empty()) {
            args.push_back("--settings");
            args.push_back(gameServer->settings.string());
        }
        const int status = RunProgram(args, output);
        log = ReadText(output);
        return status;
    }
    bool Logged(const std::string& line) const {
        return log.find("[info] " + line + "\n") != std::string::npos;
    }

    fs::path root;
    fs::path output;
    std::string log;
    std::unique_ptr<Nginx> nginx;
    std::unique_ptr<GameServer> gameServer;
};

TEST_F(EndToEnd, DownloadsThenLoadsFromCacheThenDownloadsOnlyWhatChanged) {
    // First run: the packaged v1 first, then the server's v2.
    ASSERT_EQ(Launch(), 0) << log;
    EXPECT_TRUE(Logged("Load From Remote")) << log;
    EXPECT_FALSE(Logged("Load From Local"));
    EXPECT_TRUE(Logged("load Assembly")) << log;
    EXPECT_NE(log.find("the main scene \"main\" is ready"), std::string::npos) << log;
    // The demo module's platform part: both logins and one rewarded ad, on the simulated sides.
    for (const char* line : {"[info] demo: channel login succeeded, user id 10001\n",
                             "[info] demo: store login succeeded, player Demo Player",
                             "[info] demo: rewarded ad watched, reward granted\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    const auto first = nginx->TakeDownloads();
    EXPECT_FALSE(first.empty());
    for (const auto& name : first)
        EXPECT_TRUE(name == "ui_p" || name == "common_p") << name;
    // Without a terminal: progress lines with the bytes to download. Which counts they show
    // depends on how the once-a-second rule meets the frames (a phase loaded within one frame
    // shows only its last count), so no particular count is expected.
    EXPECT_NE(log.find("\nprogress "), std::string::npos) << log;
    // The last progress line is the final state: every byte of the update.
    const auto lastProgress = log.rfind("\nprogress ");
    const std::string finalLine =
        log.substr(lastProgress, log.find('\n', lastProgress + 1) - lastProgress);
    std::smatch amounts;
    ASSERT_TRUE(std::regex_search(finalLine, amounts,
                                  std::regex(R"(progress 4/4, (\S+ \S+) of (\S+ \S+) downloaded)")))
        << finalLine;
    EXPECT_EQ(amounts[1], amounts[2]) << finalLine;

    // Second run: everything from the cache, no download.
    ASSERT_EQ(Launch(), 0) << log;
    EXPECT_TRUE(Logged("Load From Cache")) << log;
    EXPECT_TRUE(nginx->TakeDownloads().empty());

    // The server gets a version 3 in which only common_p changed.
    const fs::path content = root / "content-v3";
    fs::copy(kBinary / "demo" / "content-v2", content, fs::copy_options::recursive);
    std::ofstream(content / "common_p" / "greeting.txt") << "Hello from version 3";
    // Released as docs/launcher.md says: built into a folder of its own, then the server's
    // game/Android (a symbolic link) is switched to it in one rename, so no request ever sees a
    // manifest of one version beside the packages of another.
    const fs::path game = root / "www" / "game" / "Android";
    const fs::path releases = root / "www" / "releases";
    fs::create_directories(releases);
    fs::rename(game, releases / "v2");
    fs::create_directory_symlink(releases / "v2", game);
    ASSERT_EQ(RunProgram({(kBinary / "bin" / "pkgtool").string(), "build", content.string(),
                          (releases / "v3").string(), "--version", "3", "--sign-key",
                          (kBinary / "demo" / "keys" / "demo.key").string()},
                         root / "pkgtool.log"),
              0)
        << ReadText(root / "pkgtool.log");
    // The demo's launcher verifies the server's manifest: the release is signed, sequence 3.
    ASSERT_EQ(RunProgram({(kBinary / "bin" / "pkgtool").string(), "sign-manifest",
                          (kBinary / "demo" / "keys" / "demo.key").string(),
                          (releases / "v3" / "UpdateManifest.txt").string(), "--sequence", "3",
                          "--expires-in", "1d"},
                         root / "pkgtool.log"),
              0)
        << ReadText(root / "pkgtool.log");
    fs::create_directory_symlink(releases / "v3", root / "www" / "game" / "Android.next");
    fs::rename(root / "www" / "game" / "Android.next", game);  // rename(2): atomic
    ASSERT_EQ(fs::read_symlink(game), releases / "v3");
    ASSERT_EQ(Launch(), 0) << log;
    EXPECT_TRUE(Logged("Load From Remote")) << log;
    EXPECT_EQ(nginx->TakeDownloads(), std::vector<std::string>{"common_p"});
    EXPECT_NE(log.find("common_p/greeting -> Hello from version 3"), std::string::npos) << log;
}

TEST_F(EndToEnd, CancelledDialogExitsWithOneAndAStoppedUpdateWithTwo) {
    // Nothing listens on the update port: the dialog opens and --dialog cancel answers it.
    nginx.reset();
    {
        output = root / "launcher.log";
        const int status = RunProgram({(kBinary / "bin" / "keel-launcher").string(), "--update-url",
                                       "127.0.0.1:" + std::to_string(FreePort()) + "/game",
                                       "--assets", (kBinary / "demo" / "packaged").string(),
                                       "--data", (root / "data").string(), "--dialog", "cancel"},
                                      output);
        log = ReadText(output);
        EXPECT_EQ(status, 1) << log;
        EXPECT_NE(log.find("-reason:"), std::string::npos) << log;
    }
    // A server whose manifest is no manifest: the pipeline stops.
    fs::create_directories(root / "broken" / "game" / "Android");
    std::ofstream(root / "broken" / "game" / "Android" / "UpdateManifest.txt") << "<html></html>";
    nginx = std::make_unique<Nginx>(root / "nginx2", root / "broken");
    ASSERT_TRUE(nginx->Accepts());
    EXPECT_EQ(Launch(), 2) << log;
    EXPECT_NE(log.find("the update stopped without completing"), std::string::npos) << log;
}

// The program as a user meets it: options, the data folder held by another launcher, a missing
// packaged-assets folder, giving up after a number of retries.
TEST(LauncherProgram, OptionsFoldersAndGivingUp) {
    char pattern[] = "/tmp/keel-program-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const fs::path output = root / "out.log";
    const std::string program = (kBinary / "bin" / "keel-launcher").string();
    const std::string assets = (kBinary / "demo" / "packaged").string();
    const std::string unreachable = "127.0.0.1:" + std::to_string(FreePort()) + "/game";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"help", {"--help"}, 0, "Exit status:"},
        {"version", {"--version"}, 0, "keel-launcher 0."},
        {"unknown option", {"--bogus"}, 64, "unknown option --bogus"},
        {"option with =", {"--dialog=sometimes"}, 64, "--dialog takes ask, ok or cancel"},
        {"missing assets",
         {"--assets=" + (root / "nowhere").string(), "--data", (root / "d1").string()},
         2,
         "packaged assets folder"},
        {"gives up",
         {"--update-url", unreachable, "--assets", assets, "--data", (root / "d2").string(),
          "--dialog", "ok", "--retries", "1"},
         2,
         "gave up after 1 retries (at RemoteManifest); the last error: "},
        {"says each retry",
         {"--update-url", unreachable, "--assets", assets, "--data", (root / "d2").string(),
          "--dialog", "ok", "--retries", "2"},
         2,
         "retrying in 1 s (attempt 1 of 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{program};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(RunProgram(args, output), c.status) << ReadText(output);
        EXPECT_NE(ReadText(output).find(c.said), std::string::npos) << ReadText(output);
        // Bad options: the problem and a hint, not the whole usage.
        if (c.status == 64) {
            EXPECT_EQ(ReadText(output).find("Usage:"), std::string::npos) << ReadText(output);
            EXPECT_NE(ReadText(output).find("Try keel-launcher --help"), std::string::npos);
        }
    }

    // The last case retried twice, saying so before each wait, with its length.
    EXPECT_NE(ReadText(output).find("retrying in 2 s (attempt 2 of 2)"), std::string::npos)
        << ReadText(output);

    // Another launcher holds the data folder.
    fs::create_directories(root / "d3");
    const int held =
        ::open((root / "d3" / ".keel-launcher.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(RunProgram({program, "--update-url", unreachable, "--assets", assets, "--data",
                          (root / "d3").string(), "--dialog", "cancel"},
                         output),
              75)
        << ReadText(output);
    EXPECT_NE(ReadText(output).find("is in use by another launcher"), std::string::npos)
        << ReadText(output);
    // Asked to wait, it goes on once the other lets go (and then cancels its dialog: 1).
    std::thread release([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::close(held);
    });
    EXPECT_EQ(RunProgram({program, "--update-url", unreachable, "--assets", assets, "--data",
                          (root / "d3").string(), "--dialog", "cancel", "--wait"},
                         output),
              1)
        << ReadText(output);
    release.join();
    EXPECT_NE(ReadText(output).find("waiting for the launcher"), std::string::npos);
    std::error_code ec;
    fs::remove_all(root, ec);
}

TEST(LauncherProgram, WithoutATerminalProgressFollowsTheBytesOfOneLongDownload) {
    // One package that takes seconds to arrive: a log reader sees its bytes move, once a second.
    if (!fs::is_directory(kBinary / "demo" / "remote")) GTEST_SKIP() << "the demo is not built";
    char pattern[] = "/tmp/keel-program-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const fs::path output = root / "out.log";
    keel::test::HttpTestServer server((kBinary / "demo" / "remote").string());
    keel::test::HttpTestServer::Fault slow;
    slow.bytesPerSecond = 100;  // common_p (about 280 bytes) takes about 3 s
    server.SetFault("/game/Android/AssetBundles/common_p", slow);
    keel::test::HttpTestServer::Fault missing;
    missing.status = 404;  // the last package fails: the program ends there
    server.SetFault("/game/Android/AssetBundles/ui_p", missing);
    EXPECT_EQ(RunProgram({(kBinary / "bin" / "keel-launcher").string(), "--update-url",
                          server.hostPort() + "/game", "--assets",
                          (kBinary / "demo" / "packaged").string(), "--data",
                          (root / "data").string(), "--dialog", "ok", "--retries", "0"},
                         output),
              2)
        << ReadText(output);
    std::istringstream lines(ReadText(output));
    int progressLines = 0;
    // The two packages the demo's server copy changes, common_p first.
    const fs::path bundles = kBinary / "demo" / "remote" / "game" / "Android" / "AssetBundles";
    const auto common = static_cast<long>(fs::file_size(bundles / "common_p"));
    int midPackage = 0;  // lines while common_p was on its way: 0 < bytes < its size
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("progress ")) continue;
        ++progressLines;
        if (const auto comma = line.find(", "); comma != std::string::npos) {
            const long bytes = std::strtol(line.c_str() + comma + 2, nullptr, 10);
            // "N B of ..." (of the whole download: the demo's pictures make it kilobytes).
            if (line.find(" B of ") != std::string::npos && bytes > 0 && bytes < common)
                ++midPackage;
        }
    }
    EXPECT_GE(midPackage, 1) << ReadText(output);
    EXPECT_LE(progressLines, 7) << ReadText(output);  // about one a second, not one a frame
    std::error_code ec;
    fs::remove_all(root, ec);
}

TEST(LauncherProgram, WithoutATerminalAStallIsSaidWithItsLength) {
    // The server takes eight seconds before the first byte of a package: the log says it waits.
    if (!fs::is_directory(kBinary / "demo" / "remote")) GTEST_SKIP() << "the demo is not built";
    char pattern[] = "/tmp/keel-program-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const fs::path output = root / "out.log";
    keel::test::HttpTestServer server((kBinary / "demo" / "remote").string());
    keel::test::HttpTestServer::Fault silent;
    silent.delayMs = 8000;
    server.SetFault("/game/Android/AssetBundles/common_p", silent);
    keel::test::HttpTestServer::Fault missing;
    missing.status = 404;
    server.SetFault("/game/Android/AssetBundles/ui_p", missing);
    EXPECT_EQ(RunProgram({(kBinary / "bin" / "keel-launcher").string(), "--update-url",
                          server.hostPort() + "/game", "--assets",
                          (kBinary / "demo" / "packaged").string(), "--data",
                          (root / "data").string(), "--dialog", "ok", "--retries", "0"},
                         output),
              2)
        << ReadText(output);
    const std::string said = ReadText(output);
    const auto at = said.find("downloaded, waiting for the server, ");
    ASSERT_NE(at, std::string::npos) << said;
    const int seconds =
        std::atoi(said.c_str() + at + std::strlen("downloaded, waiting for the server, "));
    EXPECT_GE(seconds, 3) << said;
    EXPECT_LE(seconds, 8) << said;
    std::error_code ec;
    fs::remove_all(root, ec);
}

TEST(LauncherProgram, ControlCharactersFromTheServerDoNotReachTheTerminal) {
    // A manifest that is no JSON is logged as received; escape sequences in it (here: write the
    // clipboard, clear the screen) must reach stderr as visible text, not as commands.
    char pattern[] = "/tmp/keel-program-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const fs::path output = root / "out.log";
    fs::create_directories(root / "www" / "game" / "Android");
    std::ofstream(root / "www" / "game" / "Android" / "UpdateManifest.txt")
        << "no manifest \x1b]52;c;aGk=\x07 \x1b[2J\r\x01 end";
    keel::test::HttpTestServer server((root / "www").string());
    EXPECT_EQ(RunProgram({(kBinary / "bin" / "keel-launcher").string(), "--update-url",
                          server.hostPort() + "/game", "--assets",
                          (kBinary / "demo" / "packaged").string(), "--data",
                          (root / "data").string(), "--dialog", "ok", "--retries", "0"},
                         output),
              2)
        << ReadText(output);
    const std::string said = ReadText(output);
    for (const char control : {'\x1b', '\x07', '\r', '\x01'})
        EXPECT_EQ(said.find(control), std::string::npos) << int(control);
    EXPECT_NE(said.find("no manifest \\x1b]52;c;aGk=\\x07 \\x1b[2J\\x0d\\x01 end"),
              std::string::npos)
        << said;
    std::error_code ec;
    fs::remove_all(root, ec);
}

// A data folder on a small file system: a package that cannot be stored for want of space is a
// failure of its step (even a packaged one, whose failures are otherwise not reported), so the
// dialog decides and --retries gives up; the message says that the disk is full and how much
// was needed, and the failing write is not retried every frame. The file system is a tmpfs
// mounted here (as root) or in a user namespace of the program's own; the test is skipped
// where neither is allowed.
TEST(LauncherProgram, AFullDiskIsAFailureOfThePackagesStep) {
    if (!fs::is_directory(kBinary / "demo" / "remote")) GTEST_SKIP() << "the demo is not built";
    char pattern[] = "/tmp/keel-full-disk-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const fs::path output = root / "out.log";
    const fs::path disk = root / "disk";
    keel::test::HttpTestServer server((kBinary / "demo" / "remote").string());
    struct Case {
        // Smaller than what the data folder needs: the preferences database (about 60 KiB with
        // its journal), the manifest's sequence record and the downloads (about 27 KiB; packaged
        // packages take no room, they are trusted where they lie).
        const char* size;
        std::vector<std::string> dialog;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"80k", {"--dialog", "cancel"}, 1, "keel-launcher: cancelled"},
        {"80k", {"--dialog", "ok", "--retries", "1"}, 2, "gave up after 1 retries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " " + c.dialog[1]);
        fs::remove_all(disk);
        fs::create_directories(disk);
        std::vector<std::string> args;
        const std::string options = std::string("size=") + c.size;
        const bool mounted = ::mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted) {
            if (!fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "cannot mount a small disk";
            args = {"/usr/bin/unshare",
                    "-rm",
                    "/bin/sh",
                    "-c",
                    "mount -t tmpfs -o " + options + " tmpfs \"$0\" || exit 99; exec \"$@\"",
                    disk.string()};
        }
        // A launcher that retries for ever is stopped (status 124) instead of holding the test.
        args.insert(args.end(),
                    {"/usr/bin/timeout", "30", (kBinary / "bin" / "keel-launcher").string(),
                     "--update-url", server.hostPort() + "/game", "--assets",
                     (kBinary / "demo" / "packaged").string(), "--data", (disk / "data").string(),
                     "--settings", (kBinary / "demo" / "settings.json").string()});
        args.insert(args.end(), c.dialog.begin(), c.dialog.end());
        const int status = RunProgram(args, output);
        if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
        if (status == 99) GTEST_SKIP() << "cannot mount a small disk here";
        const std::string said = ReadText(output);
        EXPECT_EQ(status, c.status) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find("-reason:the disk is full: "), std::string::npos) << said;
        EXPECT_NE(said.find(" bytes in " + (disk / "data" / "BundleCache").string()),
                  std::string::npos)
            << said;
        size_t errors = 0;
        for (size_t at = said.find("[error]"); at != std::string::npos;
             at = said.find("[error]", at + 1))
            ++errors;
        EXPECT_LE(errors, 3u) << "one error line a try, no flood:\n" << said;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
