// A cold update's downloads: 100 packages of 1 MiB through the hashed package request and the
// bundle cache, one after another, then the one durable barrier the cache record waits for;
// against libcurl writing the same files from the same loopback server and then one syncfs
// (the durable floor: no store that survives a power cut can do with less). Goal: at most 1.10
// times the floor. For information it also prints the ratio to plain libcurl without any flush,
// and to libcurl making each file durable on its own (fsync, rename, folder fsync), the way the
// cache used to. Then the peak memory of a process while one 200 MiB package downloads (goal:
// under 64 MiB). Exits non-zero when a goal is missed.
//
//   bench_services_download [--packages N] [--rounds N] [--skip-memory]
#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/bundle/BundleCache.h"
#include "engine/package/Crc32.h"
#include "engine/package/Hash128.h"
#include "engine/package/PackageWriter.h"
#include "engine/web/WebRequest.h"
#include "support/HttpTestServer.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace keel;
using Clock = std::chrono::steady_clock;

namespace {

struct Item {
    std::string name;
    engine::Hash128 hash;
    uint32_t crc;
};

std::vector<uint8_t> PackageBytes(const std::string& name, size_t size, uint32_t seed) {
    std::vector<uint8_t> payload(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : payload) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    engine::PackageWriter w(name);
    w.AddText(name + "/data", std::span<const uint8_t>(payload));
    return w.ToBytes();
}

void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

size_t ToFile(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

void SyncFileSystem(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::syncfs(fd);
    ::close(fd);
}

enum class Flush { None, Once, EachFile };

// libcurl fetching each file to disk. Flush::Once ends with one syncfs; Flush::EachFile makes
// every file durable on its own: written beside its place, flushed, renamed, the folder flushed.
double LibcurlSeconds(const test::HttpTestServer& server, const std::vector<Item>& items,
                      const fs::path& folder, Flush flush) {
    const bool durable = flush == Flush::EachFile;
    fs::remove_all(folder);
    fs::create_directories(folder);
    CURL* curl = curl_easy_init();
    auto start = Clock::now();
    for (auto& item : items) {
        std::string url = server.url("/" + item.name);
        const fs::path target = folder / item.name;
        const fs::path written = durable ? folder / (item.name + ".part") : target;
        FILE* f = std::fopen(written.c_str(), "wb");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &ToFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, f);
        if (curl_easy_perform(curl) != CURLE_OK) std::fprintf(stderr, "baseline transfer failed\n");
        if (durable) {
            std::fflush(f);
            ::fsync(::fileno(f));
        }
        std::fclose(f);
        if (durable) {
            std::rename(written.c_str(), target.c_str());
            int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::fsync(dir);
            ::close(dir);
        }
    }
    if (flush == Flush::Once) SyncFileSystem(folder);
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    curl_easy_cleanup(curl);
    return s;
}

double ThroughCache(const test::HttpTestServer& server, const std::vector<Item>& items) {
    engine::BundleCache::ClearCache();
    auto start = Clock::now();
    for (auto& item : items) {
        auto r = engine::WebRequest::GetPackage(server.url("/"), item.name, item.hash, item.crc);
        r->Send();
        r->Wait();
        if (r->result() != engine::WebRequest::Result::Success || r->fromCache())
            std::fprintf(stderr, "package request failed: %s\n", r->error().c_str());
    }
    // What the pipeline does before it writes the cache record.
    if (!engine::BundleCache::MakeDurable()) std::fprintf(stderr, "the barrier failed\n");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// The child: one hashed download, then its own peak resident size.
int MemoryChild(const char* url, const char* hash, const char* data) {
    engine::Application::SetPersistentDataPath(data);
    auto r = engine::WebRequest::GetPackage(url, *engine::Hash128::Parse(hash), 0);
    r->Send();
    r->Wait();
    bool ok = r->result() == engine::WebRequest::Result::Success;
    r.reset();
    std::printf("%ld %d\n", PeakKiB(), ok ? 1 : 0);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--memory-child")
        return MemoryChild(argv[2], argv[3], argv[4]);
    int count = 100;
    int rounds = 5;
    bool memory = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--packages" && i + 1 < argc) count = std::atoi(argv[++i]);
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        if (std::string(argv[i]) == "--skip-memory") memory = false;
    }
    const fs::path root = fs::temp_directory_path() / ("keel-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "site");
    engine::Application::SetPersistentDataPath((root / "data").string());

    std::vector<Item> items;
    for (int i = 0; i < count; ++i) {
        std::string name = "pkg" + std::to_string(i) + "_p";
        auto bytes = PackageBytes(name, 1 << 20, static_cast<uint32_t>(i));
        Write(root / "site" / name, bytes);
        items.push_back({name, engine::Hash128::Compute(bytes), engine::Crc32(bytes)});
    }
    test::HttpTestServer server((root / "site").string());

    // Each phase starts with nothing dirty in the page cache, so that no phase pays for
    // writing back what the one before it left; the best of several rounds, since the disk is
    // shared with whatever else the machine does.
    double best = 1e9, bestPlain = 1e9, bestFloor = 1e9, bestEach = 1e9;
    for (int round = 0; round < rounds; ++round) {
        ::sync();
        bestPlain = std::min(bestPlain, LibcurlSeconds(server, items, root / "plain", Flush::None));
        ::sync();
        bestFloor = std::min(bestFloor, LibcurlSeconds(server, items, root / "floor", Flush::Once));
        ::sync();
        best = std::min(best, ThroughCache(server, items));
        if (round == 0) {
            ::sync();
            bestEach = LibcurlSeconds(server, items, root / "each", Flush::EachFile);
        }
    }
    const double ratio = best / bestFloor;
    std::printf(
        "download %d x 1 MiB: package request + cache + barrier %.1f ms, libcurl to disk + one "
        "syncfs %.1f ms\n",
        count, best * 1000, bestFloor * 1000);
    std::printf("ratio to the durable floor %.3f (goal <= 1.10) %s\n", ratio,
                ratio <= 1.10 ? "ok" : "MISSED");
    std::printf("for information: plain libcurl to disk, no flush, %.1f ms: ratio %.3f\n",
                bestPlain * 1000, best / bestPlain);
    std::printf(
        "for information: libcurl with fsync + rename + folder fsync per file %.1f ms: ratio "
        "%.3f\n",
        bestEach * 1000, best / bestEach);

    int rc = ratio <= 1.10 ? 0 : 1;
    if (memory) {
        std::string big = "big_p";
        auto bytes = PackageBytes(big, 200u << 20, 7);
        Write(root / "site" / big, bytes);
        std::string hash = engine::Hash128::Compute(bytes).ToString();
        bytes.clear();
        bytes.shrink_to_fit();
        std::string exe = fs::read_symlink("/proc/self/exe").string();
        std::string url = server.url("/" + big), data = (root / "memory-data").string();
        std::string mode = "--memory-child";
        char* args[] = {exe.data(), mode.data(), url.data(), hash.data(), data.data(), nullptr};
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return 1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        pid_t pid = 0;
        ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, args, environ);
        ::close(pipeFds[1]);
        char out[128] = {};
        ssize_t n = ::read(pipeFds[0], out, sizeof out - 1);
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        long peak = 0;
        int ok = 0;
        if (n <= 0 || std::sscanf(out, "%ld %d", &peak, &ok) != 2 || !ok) {
            std::printf("200 MiB download failed\n");
            rc = 1;
        } else {
            std::printf("peak memory while a 200 MiB package downloads: %.1f MiB (goal < 64) %s\n",
                        peak / 1024.0, peak < 64 * 1024 ? "ok" : "MISSED");
        }
    }
    fs::remove_all(root);
    return rc;
}
