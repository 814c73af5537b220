#include "DemoGameServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace keel::launcher_app {

DemoGameServer::DemoGameServer(const std::string& program, const std::string& settingsFile) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("demo game server: no pipe");
    std::vector<std::string> args{program, "--settings", settingsFile, "--tcp-port",
                                  "0",     "--kcp-port", "0"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    child = fork();
    if (child == 0) {
        // Only async-signal-safe calls until exec. The server ends with this launcher, even one
        // killed without a chance to stop it: the parent-death signal, and a check for a parent
        // already gone before it was set.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
        if (dup2(pipeFds[1], STDOUT_FILENO) < 0) _exit(127);
        execve(program.c_str(), argv.data(), environ);
        _exit(127);
    }
    close(pipeFds[1]);
    output = pipeFds[0];
    if (child < 0) {
        close(output);
        throw std::runtime_error("demo game server: cannot start " + program);
    }

    // "keel-demo-server listening tcp 127.0.0.1:PORT kcp 127.0.0.1:PORT"
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{output, POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(output, buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    if (std::sscanf(line.c_str(), "keel-demo-server listening tcp %*[^:]:%d kcp %*[^:]:%d", &tcp,
                    &kcp) != 2) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        close(output);
        throw std::runtime_error("demo game server: no listening line from " + program);
    }
}

DemoGameServer::~DemoGameServer() {
    if (child > 0) {
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
    }
    if (output >= 0) close(output);
}

}  // namespace keel::launcher_app
