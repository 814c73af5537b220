// keel-launcher --demo: where the demo's content is (the build's, or the copy installed beside
// the program) and the servers it runs on 127.0.0.1 (its update server copy, its game server).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "DemoGameServer.h"
#include "StaticServer.h"

namespace keel::launcher_app {

// The demo's folder (packaged/, remote/, settings.json) and the data folder it runs with.
struct DemoContent {
    std::filesystem::path folder;
    std::filesystem::path data;
};

// A program run from its build tree uses the build's demo and keeps its data in the demo's
// data/ folder; an installed one uses its installed copy and `userDataFolder`: an installed
// program never writes into a build tree. The text says what is missing.
std::variant<DemoContent, std::string> FindDemo(const std::string& userDataFolder);

// Serves the demo's update server copy and starts keel-demo-server from beside the program
// (when it is there), pointing the settings demo.server.* at its ports. Throws when the update
// server cannot listen; a game server that does not start is said, and the demo goes on.
class DemoServers {
public:
    explicit DemoServers(const DemoContent& demo);

    // "127.0.0.1:PORT/game": the update server copy, as --update-url takes it.
    std::string updateUrl() const;

private:
    std::unique_ptr<StaticServer> update;
    std::unique_ptr<DemoGameServer> game;
};

}  // namespace keel::launcher_app
