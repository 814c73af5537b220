// The demo game server (keel-demo-server beside the launcher) as a child process for --demo: it
// picks free ports, and the launcher points the demo module at them through the settings. The
// child ends with the thread that started it (a parent-death signal), so even a launcher killed
// with SIGKILL leaves no server behind: start it from the main thread.
#pragma once

#include <sys/types.h>

#include <string>

namespace keel::launcher_app {

class DemoGameServer {
public:
    // Starts `program` with `settingsFile`; waits up to a few seconds for its "listening" line.
    // Throws std::runtime_error when it cannot be started or does not answer.
    DemoGameServer(const std::string& program, const std::string& settingsFile);
    // Stops the child (SIGTERM, then waits for it).
    ~DemoGameServer();
    DemoGameServer(const DemoGameServer&) = delete;
    DemoGameServer& operator=(const DemoGameServer&) = delete;

    int tcpPort() const { return tcp; }
    int kcpPort() const { return kcp; }

private:
    pid_t child = -1;
    int output = -1;
    int tcp = 0;
    int kcp = 0;
};

}  // namespace keel::launcher_app
