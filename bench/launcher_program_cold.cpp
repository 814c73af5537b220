// Cold update with the real program: keel-launcher (a child process) on an empty data folder
// downloads a release from nginx on 127.0.0.1 (content built by pkgtool) and reaches the root
// template; a warm start of the same program on the folder it filled follows. What the cold run
// costs beyond the warm one is set against libcurl fetching the same files one after another
// with one handle, then one syncfs. Cases: 100 x 1 MiB and 1000 x 16 KiB, default settings.
// Goal: cold - warm <= 1.10 x the baseline in each case; exits non-zero on a miss.
//
//   bench_launcher_program_cold [--runs N]
#include <cstdio>

#include "LauncherProgram.h"

using namespace keel::bench;

namespace {

struct Case {
    int packages;
    size_t bytes;
    const char* name;
};

// The best of `runs` cold and warm starts, and of the baseline; false when a run failed.
bool Measure(ProgramSandbox& box, const Case& c, int runs) {
    const fs::path packaged = box.root / "packaged";
    const fs::path served = box.root / "www" / "game" / "Android";
    fs::remove_all(packaged);
    fs::remove_all(served);
    if (!box.BuildRelease(packaged, 1, 0, 0) || !box.BuildRelease(served, 2, c.packages, c.bytes))
        return false;
    std::vector<std::string> urls;
    for (int i = 0; i < c.packages; ++i) {
        urls.push_back("http://127.0.0.1:" + std::to_string(box.nginx->port) +
                       "/game/Android/AssetBundles/pkg" + std::to_string(i) + "_p");
    }
    const fs::path data = box.root / "data";
    double cold = 1e9, warm = 1e9, curl = 1e9;
    int coldFrames = 0;
    for (int r = 0; r < runs; ++r) {
        fs::remove_all(data);
        const ProgramRun first = box.Launch(packaged, data);
        const ProgramRun second = box.Launch(packaged, data);
        if (first.status != 0 || first.rootSeconds < 0 ||
            first.log.find("[info] Load From Remote\n") == std::string::npos) {
            std::fprintf(stderr, "the cold start failed (%d):\n%s", first.status,
                         first.log.c_str());
            return false;
        }
        if (second.status != 0 ||
            second.log.find("[info] Load From Cache\n") == std::string::npos) {
            std::fprintf(stderr, "the warm start failed (%d):\n%s", second.status,
                         second.log.c_str());
            return false;
        }
        if (first.rootSeconds < cold) {
            cold = first.rootSeconds;
            coldFrames = first.rootFrame;
        }
        if (std::getenv("KEEL_BENCH_VERBOSE")) {
            std::printf(
                "  run %d: \"Load From Remote\" at %.0f ms, \"load Assembly\" at %.0f ms, "
                "root at %.0f ms\n",
                r, first.At("[info] Load From Remote") * 1e3,
                first.At("[info] load Assembly") * 1e3, first.rootSeconds * 1e3);
        }
        warm = std::min(warm, second.rootSeconds);
        const double fetched = FetchWithCurl(urls, box.root / "curl");
        if (fetched < 0) {
            std::fprintf(stderr, "the libcurl baseline failed\n");
            return false;
        }
        curl = std::min(curl, fetched);
    }
    fs::remove_all(box.root / "curl");
    const double ratio = (cold - warm) / curl;
    const bool met = ratio <= 1.10;
    std::printf(
        "cold update, %s: cold %.0f ms (%d frames), warm %.0f ms, cold - warm %.0f ms; "
        "libcurl + syncfs %.0f ms; ratio %.2f (goal <= 1.10) %s\n",
        c.name, cold * 1e3, coldFrames, warm * 1e3, (cold - warm) * 1e3, curl * 1e3, ratio,
        met ? "ok" : "MISSED");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    ProgramSandbox box;
    const int runs = RunsOrNone(argc, argv, box);
    if (runs == 0) return 1;
    bool met = true;
    for (const Case& c : {Case{100, 1 << 20, "100 x 1 MiB"}, Case{1000, 16 << 10, "1000 x 16 KiB"}})
        met = Measure(box, c, runs) && met;
    return met ? 0 : 1;
}
