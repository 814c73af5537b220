// First start and warm start with the real program: keel-launcher (a child process) whose
// packaged assets hold the whole release (built by pkgtool), with an update server (nginx on
// 127.0.0.1) that serves only the manifest of the same version, so every package comes from the
// packaged assets ("Load From Local") and is stored in the bundle cache; then a warm start on the
// folder it filled ("Load From Cache"). The first start's loading is timed from its "Load From
// Local" line to its "load Assembly" line (the update scene going away once the last package is
// in and the cache record written), as the lines arrive; its frames and the warm start are
// counted from the program's start to the root template. Goals: the loading of 100 and of 1000
// packages of 16 KiB within 2 x the time to read the same files + 50 ms, the whole first start
// within 3 frames; a warm start of 1000 packages within 100 ms. Exits non-zero on a miss.
//
//   bench_launcher_program_first_start [--runs N]
#include <cstdio>

#include "LauncherProgram.h"

using namespace keel::bench;

namespace {

bool Measure(ProgramSandbox& box, int packages, int runs, bool warmGoal) {
    const fs::path packaged = box.root / "packaged";
    const fs::path served = box.root / "www" / "game" / "Android";
    fs::remove_all(packaged);
    fs::remove_all(served);
    if (!box.BuildRelease(packaged, 1, packages, 16 << 10)) return false;
    fs::create_directories(served);
    fs::copy_file(packaged / "UpdateManifest.txt", served / "UpdateManifest.txt");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(packaged / "AssetBundles"))
        files.push_back(entry.path());
    const fs::path data = box.root / "data";
    double first = 1e9, warm = 1e9, read = 1e9;
    std::vector<double> warmSteps;  // the best warm start's first line, cache phase, module
    int worstFrames = 0;
    for (int r = 0; r < runs; ++r) {
        fs::remove_all(data);
        const ProgramRun one = box.Launch(packaged, data);
        const ProgramRun two = box.Launch(packaged, data);
        if (one.status != 0 || one.rootSeconds < 0 ||
            one.log.find("[info] Load From Local\n") == std::string::npos) {
            std::fprintf(stderr, "the first start failed (%d):\n%s", one.status, one.log.c_str());
            return false;
        }
        if (two.status != 0 || two.rootSeconds < 0 ||
            two.log.find("[info] Load From Cache\n") == std::string::npos) {
            std::fprintf(stderr, "the warm start failed (%d):\n%s", two.status, two.log.c_str());
            return false;
        }
        const double loading = one.At("[info] load Assembly") - one.At("[info] Load From Local");
        first = std::min(first, loading);
        if (two.rootSeconds < warm) {
            warm = two.rootSeconds;
            warmSteps = {two.At("[info] update server: "), two.At("[info] Load From Cache"),
                         two.At("[info] load Assembly")};
        }
        worstFrames = std::max(worstFrames, one.rootFrame);
        read = std::min(read, ReadFiles(files));
    }
    const double bar = 2 * read + 0.050;
    const bool framesMet = worstFrames <= 3;
    const bool timeMet = first <= bar;
    const bool warmMet = !warmGoal || warm <= 0.100;
    std::printf(
        "first start, %d x 16 KiB from the packaged assets: %.1f ms, worst %d frames "
        "(goal <= 3) %s; reading the same %zu files %.1f ms, 2 x that + 50 ms = %.1f ms; "
        "ratio %.2f (goal <= 1) %s\n",
        packages, first * 1e3, worstFrames, framesMet ? "ok" : "MISSED", files.size(), read * 1e3,
        bar * 1e3, first / bar, timeMet ? "ok" : "MISSED");
    std::printf(
        "warm start, %d packages from the cache: %.1f ms%s (its first line at %.1f ms, "
        "\"Load From Cache\" at %.1f ms, \"load Assembly\" at %.1f ms)\n",
        packages, warm * 1e3,
        warmGoal ? (warmMet ? " (goal <= 100 ms) ok" : " (goal <= 100 ms) MISSED") : "",
        warmSteps[0] * 1e3, warmSteps[1] * 1e3, warmSteps[2] * 1e3);
    return framesMet && timeMet && warmMet;
}

}  // namespace

int main(int argc, char** argv) {
    ProgramSandbox box;
    const int runs = RunsOrNone(argc, argv, box);
    if (runs == 0) return 1;
    const bool small = Measure(box, 100, runs, false);
    const bool large = Measure(box, 1000, runs, true);
    return small && large ? 0 : 1;
}
