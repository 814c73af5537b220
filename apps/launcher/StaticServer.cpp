#include "StaticServer.h"

#include <httplib.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

namespace keel::launcher_app {

struct StaticServer::Impl {
    httplib::Server server;
    std::thread thread;
};

StaticServer::StaticServer(const std::string& root) : impl(std::make_unique<Impl>()) {
    if (!std::filesystem::is_directory(root)) {
        throw std::runtime_error("demo update server: no folder " + root);
    }
    // One request per connection: a connection kept alive would hold the server's stop (and the
    // program's exit) for the keep-alive wait of several seconds.
    impl->server.set_keep_alive_max_count(1);
    if (!impl->server.set_mount_point("/", root)) {
        throw std::runtime_error("demo update server: cannot serve " + root);
    }
    boundPort = impl->server.bind_to_any_port("127.0.0.1");
    if (boundPort <= 0) throw std::runtime_error("demo update server: no free port on 127.0.0.1");
    impl->thread = std::thread([this] { impl->server.listen_after_bind(); });
    // The socket already listens: connections wait in its backlog until the thread accepts.
}

StaticServer::~StaticServer() {
    impl->server.stop();
    if (impl->thread.joinable()) impl->thread.join();
}

}  // namespace keel::launcher_app
