#include "DemoSetUp.h"

#include <cstdio>
#include <exception>
#include <system_error>

#include "engine/Settings.h"

namespace keel::launcher_app {

namespace fs = std::filesystem;

std::variant<DemoContent, std::string> FindDemo(const std::string& userDataFolder) {
    std::error_code ec;
    const fs::path programDir = fs::read_symlink("/proc/self/exe", ec).parent_path();
    if (ec) return "cannot find this program's folder: " + ec.message();
    const bool inBuildTree = fs::equivalent(programDir, KEEL_BUILD_BIN_DIR, ec);
    const fs::path folder =
        inBuildTree ? fs::path(KEEL_DEMO_DIR) : programDir.parent_path() / KEEL_INSTALL_DEMO_DIR;
    if (!fs::is_directory(folder / "packaged") || !fs::is_directory(folder / "remote")) {
        return inBuildTree ? "the demo is not built (no packaged/ and remote/ in " +
                                 folder.string() + "; build the target keel_demo_content)"
                           : "this keel-launcher has no demo content installed (no packaged/ and "
                             "remote/ in " +
                                 folder.string() + ")";
    }
    return DemoContent{folder, inBuildTree ? folder / "data" : fs::path(userDataFolder)};
}

DemoServers::DemoServers(const DemoContent& demo)
    : update(std::make_unique<StaticServer>((demo.folder / "remote").string())) {
    const fs::path settingsFile = demo.folder / "settings.json";
    std::error_code selfError;
    const fs::path server =
        fs::read_symlink("/proc/self/exe", selfError).parent_path() / "keel-demo-server";
    if (selfError || !fs::exists(server) || !fs::exists(settingsFile)) return;
    try {
        game = std::make_unique<DemoGameServer>(server.string(), settingsFile.string());
        auto& settings = engine::Settings::Global();
        settings.Set("demo.server.tcpPort", std::to_string(game->tcpPort()));
        settings.Set("demo.server.kcpPort", std::to_string(game->kcpPort()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keel-launcher: %s; the demo goes on without it\n", e.what());
    }
}

std::string DemoServers::updateUrl() const {
    return "127.0.0.1:" + std::to_string(update->port()) + "/game";
}

}  // namespace keel::launcher_app
