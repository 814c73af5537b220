// keel-launcher --screenshot without a window, as a script in CI runs it: the picture goes to the
// caller's path at the size asked for, and one that cannot be written fails the run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "display/PngFile.h"
#include "support/Programs.h"

namespace keel::displaytest {
namespace {

namespace fs = std::filesystem;
using namespace keel::test;

const fs::path kBinary = KEEL_BINARY_DIR;

TEST(ScreenshotProgram, TheLastFrameIsWrittenAtTheSizeAskedForOrTheRunFails) {
    char pattern[] = "/tmp/keel-screenshot-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    fs::create_directories(root / "caller");
    const std::string data = (root / "data").string();
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string shot;  // where the picture is looked for; empty: nowhere
        int status;
        int width, height;
    };
    const Case cases[] = {
        {"a path of the caller's", {"--screenshot", "rel.png"}, "caller/rel.png", 0, 1280, 720},
        {"the window's size without a window",
         {"--window-size", "400x300", "--screenshot", "small.png"},
         "caller/small.png",
         0,
         400,
         300},
        {"a folder that is not there",
         {"--screenshot", (root / "missing" / "x.png").string()},
         "",
         73,
         0,
         0},
        {"a folder", {"--screenshot", root.string()}, "", 73, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{(kBinary / "bin" / "keel-launcher").string(), "--demo",
                                      "--data", data};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // No display: the frame is drawn offscreen.
        args.insert(args.begin(), {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"});
        const fs::path log = root / "out.log";
        ASSERT_EQ(RunProgram(args, log, {.folder = root / "caller"}), c.status) << ReadText(log);
        if (c.shot.empty()) {
            EXPECT_NE(ReadText(log).find("cannot write the screenshot"), std::string::npos);
            continue;
        }
        const display::Pixels shot = display::ReadPng((root / c.shot).string());
        EXPECT_EQ(shot.width, c.width);
        EXPECT_EQ(shot.height, c.height);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace keel::displaytest
