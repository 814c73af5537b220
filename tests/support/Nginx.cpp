/*
 * Starts an nginx on a loopback port of its own and reports what was fetched from it. The
 * constructor writes the configuration, spawns the process and polls Accepts until the port
 * answers; the destructor sends SIGTERM and reaps the child. In between, TakeDownloads reads the
 * access log named in that configuration, and the offset kept in `seen` makes each call return
 * just the requests logged after the previous one.
 */
#include "support/Nginx.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace keel::test {

namespace fs = std::filesystem;

Nginx::Nginx(const fs::path& folder, const fs::path& www) {
    port = FreePort();
    fs::create_directories(folder / "logs");
    const fs::path conf = folder / "nginx.conf";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // nginx is spawned to read it. With no daemon and no master process, the spawned pid is the
    // server itself, the one to signal and wait for.
    std::ofstream(conf) << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                        << "pid " << (folder / "nginx.pid").string() << ";\n"
                        << "error_log " << (folder / "logs" / "error.log").string() << ";\n"
                        << "events { worker_connections 64; }\n"
                        << "http {\n"
                        << "  access_log " << (folder / "logs" / "access.log").string() << ";\n"
                        << "  client_body_temp_path " << (folder / "body").string() << ";\n"
                        << "  proxy_temp_path " << (folder / "proxy").string() << ";\n"
                        << "  fastcgi_temp_path " << (folder / "fastcgi").string() << ";\n"
                        << "  uwsgi_temp_path " << (folder / "uwsgi").string() << ";\n"
                        << "  scgi_temp_path " << (folder / "scgi").string() << ";\n"
                        << "  keepalive_requests 100000;\n"
                        << "  server {\n    listen 127.0.0.1:" << port << ";\n"
                        << "    root " << www.string() << ";\n  }\n}\n";
    access = folder / "logs" / "access.log";
    std::vector<std::string> args{kBinary, "-p", folder.string(), "-c", conf.string()};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
    // Polls up to 200 times, 10 ms apart, so about two seconds plus the connection attempts; a
    // failed spawn (pid -1) skips the wait.
    for (int i = 0; i < 200 && pid > 0 && !Accepts(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Nginx::~Nginx() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

bool Nginx::Accepts() const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

std::vector<std::string> Nginx::TakeDownloads() {
    std::vector<std::string> found;
    const std::string text = ReadText(access);
    // The offset is clamped because substr throws when it starts past the end, as it would on a
    // log that became shorter.
    std::istringstream lines(text.substr(std::min(seen, text.size())));
    seen = text.size();
    std::string line;
    const std::string marker = "\"GET /game/Android/AssetBundles/";
    while (std::getline(lines, line)) {
        auto at = line.find(marker);
        if (at == std::string::npos) continue;
        at += marker.size();
        // The name runs from the marker to the next space: `"GET /game/Android/AssetBundles/ui_p
        // HTTP/1.1"` gives ui_p.
        found.push_back(line.substr(at, line.find(' ', at) - at));
    }
    return found;
}

}  // namespace keel::test
