// The launcher program as its benchmarks run it: content built by pkgtool (numbered packages of
// incompressible bytes beside the root template and, in "scripts_p", the bench module that quits
// at the root template), served by a real nginx on 127.0.0.1, and keel-launcher started as a
// child process whose log lines are time-stamped as they arrive. The baselines read or fetch the
// same files in the same run.
#pragma once

#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/Nginx.h"

extern char** environ;

namespace keel::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline const fs::path kBinaryDir = KEEL_BINARY_DIR;

inline double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// One run of a program: its exit status, its output, and when its lines arrived.
struct ProgramRun {
    int status = -1;
    std::string log;
    double exitSeconds = -1;  // start to exit
    double rootSeconds = -1;  // start to the bench module's "bench root" line; < 0: never
    int rootFrame = -1;       // the frame count the module saw at the root template
    std::vector<std::pair<double, std::string>> lines;  // seconds from the start, line

    // Seconds from the start to the first line that holds `text`; < 0: none does.
    double At(const std::string& text) const {
        for (const auto& [at, line] : lines)
            if (line.find(text) != std::string::npos) return at;
        return -1;
    }
};

// Runs `args` to its end, stdin from /dev/null, stdout and stderr into one pipe read here, each
// line stamped with the time it arrived (the program writes its log unbuffered).
inline ProgramRun RunProgram(const std::vector<std::string>& args) {
    ProgramRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const auto start = Clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return run;
    }
    char buffer[65536];
    size_t lineStart = 0;
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const double at = Seconds(start, Clock::now());
        run.log.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = run.log.find('\n', lineStart)) != std::string::npos;
             lineStart = end + 1) {
            run.lines.emplace_back(at, run.log.substr(lineStart, end - lineStart));
        }
    }
    ::close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitSeconds = Seconds(start, Clock::now());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.rootSeconds = run.At("bench root: frame ");
    if (run.rootSeconds >= 0) {
        const std::string& log = run.log;
        run.rootFrame = std::atoi(log.c_str() + log.find("bench root: frame ") + 18);
    }
    return run;
}

// A scratch folder with a signing key, the settings that trust it, and an nginx serving www/.
class ProgramSandbox {
public:
    ProgramSandbox() {
        char pattern[] = "/tmp/keel-program-bench-XXXXXX";
        root = mkdtemp(pattern);
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(root / "www" / "game");
        key = root / "bench.key";
        ok = RunProgram({(kBinaryDir / "bin" / "pkgtool").string(), "keygen", key.string()})
                 .status == 0;
        // The key file's last line is the key (its first line says what the file is).
        std::ifstream in(key.string() + ".pub");
        std::string publicKey;
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) publicKey = line;
        settings = root / "settings.json";
        std::ofstream(settings) << "{\"module\":{\"publicKey\":\"" << publicKey << "\"}}\n";
        nginx = std::make_unique<test::Nginx>(root / "nginx", root / "www");
        ok = ok && nginx->Accepts();
    }
    ~ProgramSandbox() {
        nginx.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    ProgramSandbox(const ProgramSandbox&) = delete;
    ProgramSandbox& operator=(const ProgramSandbox&) = delete;

    // Content of `count` packages "pkgN_p" of `bytes` incompressible bytes, the root template and
    // the scripts package, built by pkgtool as version `version` into `out`. False on a failure.
    bool BuildRelease(const fs::path& out, int version, int count, size_t bytes) {
        const fs::path content =
            root / ("content-" + std::to_string(version) + "-" + std::to_string(count));
        fs::remove_all(content);
        std::mt19937_64 random(static_cast<uint64_t>(count) * 7919 + bytes);
        std::vector<char> data(bytes);
        for (int i = 0; i < count; ++i) {
            const fs::path folder = content / ("pkg" + std::to_string(i) + "_p");
            fs::create_directories(folder);
            for (size_t at = 0; at + 8 <= data.size(); at += 8) {
                const uint64_t word = random();
                std::copy_n(reinterpret_cast<const char*>(&word), 8, data.data() + at);
            }
            std::ofstream(folder / "blob.bin", std::ios::binary).write(data.data(), data.size());
        }
        fs::create_directories(content / "prefab_p");
        std::ofstream(content / "prefab_p" / "Canvas.template.json")
            << R"({"name": "Canvas", "rect": {}, "components": [{"type": "BenchRoot"}]})";
        fs::create_directories(content / "scripts_p");
        fs::copy_file(KEEL_BENCH_MODULE, content / "scripts_p" / "GameLogic.so");
        for (const auto& image : fs::directory_iterator(kBinaryDir / "demo" / "images")) {
            if (image.path().extension() == ".dll")
                fs::copy_file(image.path(), content / "scripts_p" / image.path().filename());
        }
        const ProgramRun built = RunProgram({(kBinaryDir / "bin" / "pkgtool").string(), "build",
                                             content.string(), out.string(), "--version",
                                             std::to_string(version), "--sign-key", key.string()});
        if (built.status != 0) std::fprintf(stderr, "pkgtool failed:\n%s", built.log.c_str());
        return built.status == 0;
    }

    // One launch of keel-launcher on `assets` and `data`, with `extra` options.
    ProgramRun Launch(const fs::path& assets, const fs::path& data,
                      const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> args{(kBinaryDir / "bin" / "keel-launcher").string(),
                                      "--update-url",
                                      "127.0.0.1:" + std::to_string(nginx->port) + "/game",
                                      "--assets",
                                      assets.string(),
                                      "--data",
                                      data.string(),
                                      "--settings",
                                      settings.string(),
                                      "--dialog",
                                      "cancel"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunProgram(args);
    }

    fs::path root;
    fs::path key;
    fs::path settings;
    std::unique_ptr<test::Nginx> nginx;
    bool ok = false;
};

// Baseline: reads every file named in `files` whole.
inline double ReadFiles(const std::vector<fs::path>& files) {
    const auto start = Clock::now();
    std::vector<char> buffer(1 << 20);
    for (const auto& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
    return Seconds(start, Clock::now());
}

// Baseline: libcurl, one handle, fetches every URL into its own file of `folder` one after
// another, then one syncfs. Seconds, or < 0 on a failure.
inline double FetchWithCurl(const std::vector<std::string>& urls, const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto start = Clock::now();
    CURL* easy = curl_easy_init();
    bool ok = true;
    for (size_t i = 0; i < urls.size() && ok; ++i) {
        FILE* file = std::fopen((folder / std::to_string(i)).c_str(), "wb");
        curl_easy_setopt(easy, CURLOPT_URL, urls[i].c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, file);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
        long status = 0;
        ok = curl_easy_perform(easy) == CURLE_OK &&
             curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
        std::fclose(file);
    }
    curl_easy_cleanup(easy);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && fd >= 0 && ::syncfs(fd) == 0;
    if (fd >= 0) ::close(fd);
    return ok ? Seconds(start, Clock::now()) : -1;
}

// The common start of the program benchmarks: the runs asked for (--runs N, 3 by default), or
// none when nginx is missing or the sandbox could not be made (said on stderr).
inline int RunsOrNone(int argc, char** argv, const ProgramSandbox& box) {
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (!std::filesystem::exists(keel::test::Nginx::kBinary)) {
        std::fprintf(stderr, "nginx is not installed\n");
        return 0;
    }
    if (!box.ok) {
        std::fprintf(stderr, "the sandbox (key, nginx) could not be set up\n");
        return 0;
    }
    return runs;
}

}  // namespace keel::bench
