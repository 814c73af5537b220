// docs/launcher.md as a game team follows it: the shell steps of sections 5 to 7 (a key, the two
// builds with the server's copy behind a link, nginx started as written, the release switch) run
// in sequence in an empty folder, on a port of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "support/Programs.h"

namespace {

namespace fs = std::filesystem;
using namespace keel::test;

const fs::path kSource = KEEL_SOURCE_DIR;
const fs::path kBinary = KEEL_BINARY_DIR;

// The code blocks of one kind ("sh", "nginx") between the headings "## FROM." and "## TO.".
std::vector<std::string> Blocks(const std::string& page, int from, int to,
                                const std::string& kind) {
    const auto begin = page.find("\n## " + std::to_string(from) + ".");
    const auto end = page.find("\n## " + std::to_string(to) + ".");
    const std::string part = page.substr(begin, end - begin);
    std::vector<std::string> blocks;
    const std::regex block("```" + kind + "\n([^`]*)```");
    for (std::sregex_iterator it(part.begin(), part.end(), block), last; it != last; ++it)
        blocks.push_back((*it)[1]);
    return blocks;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(LauncherDocs, SectionsFiveToSevenRunInSequence) {
    if (!fs::exists("/usr/sbin/nginx") || !fs::exists("/usr/bin/curl"))
        GTEST_SKIP() << "nginx or curl is not installed";
    if (!fs::is_directory(kBinary / "demo" / "content-v2")) GTEST_SKIP() << "no demo content";
    char pattern[] = "/tmp/keel-docs-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    // Readable by nginx's workers, which run as another user when the test runs as root.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // What the page assumes: the built pkgtool at build/bin and three versions of content.
    fs::create_directories(root / "build" / "bin");
    fs::create_symlink(kBinary / "bin" / "pkgtool", root / "build" / "bin" / "pkgtool");
    fs::copy(kBinary / "demo" / "content-v1", root / "content-v1", fs::copy_options::recursive);
    fs::copy(kBinary / "demo" / "content-v2", root / "content-v2", fs::copy_options::recursive);
    fs::copy(kBinary / "demo" / "content-v2", root / "content-v3", fs::copy_options::recursive);
    std::ofstream(root / "content-v3" / "common_p" / "greeting.txt") << "Hello from version 3";

    const std::string page = ReadText(kSource / "docs" / "launcher.md");
    const std::string port = std::to_string(FreePort());
    const auto conf = Blocks(page, 7, 8, "nginx");
    ASSERT_EQ(conf.size(), 1u);
    std::ofstream(root / "nginx.conf") << Replace(conf[0], "8080", port);
    std::string script = "set -euo pipefail\ncd " + root.string() +
                         "\ntrap 'kill $(cat nginx/nginx.pid) 2>/dev/null' EXIT\n";
    for (const std::string& block : Blocks(page, 5, 8, "sh"))
        script += Replace(block, "8080", port) + "\n";
    // The server answers from the release the switch made.
    script += "sleep 0.2; curl -sf http://127.0.0.1:" + port +
              "/game/Android/AssetBundles/common_p -o served\n";
    std::ofstream(root / "steps.sh") << script;
    const int status = RunProgram({"/bin/bash", (root / "steps.sh").string()}, root / "out.log");
    const std::string said = ReadText(root / "out.log");
    EXPECT_EQ(status, 0) << script << "\n" << said;
    EXPECT_NE(said.find("HTTP/1.1 200 OK"), std::string::npos) << said;
    EXPECT_EQ(fs::read_symlink(root / "www" / "game" / "Android"), "../releases/v3");
    EXPECT_NE(
        ReadText(root / "www" / "game" / "Android" / "UpdateManifest.txt").find("\"Version\":3"),
        std::string::npos);
    EXPECT_EQ(ReadText(root / "served"),
              ReadText(root / "www" / "releases" / "v3" / "AssetBundles" / "common_p"));
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
