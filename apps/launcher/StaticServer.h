// A static HTTP server on 127.0.0.1 for the demo: serves a folder (the demo's update server
// copy) on a free port, on a thread of its own, until it is destroyed.
#pragma once

#include <memory>
#include <string>

namespace keel::launcher_app {

class StaticServer {
public:
    // Throws std::runtime_error when the folder is missing or no port can be bound.
    explicit StaticServer(const std::string& root);
    ~StaticServer();
    StaticServer(const StaticServer&) = delete;
    StaticServer& operator=(const StaticServer&) = delete;

    int port() const { return boundPort; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    int boundPort = 0;
};

}  // namespace keel::launcher_app
