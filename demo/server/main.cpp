// keel-demo-server: the demo game server on 127.0.0.1, over TCP and KCP.
//   keel-demo-server [--settings FILE] [--tcp-port N] [--kcp-port N]
// The DES key and IV come from the settings "net.desKey" and "net.desIv" (8 characters each);
// the ports default to "demo.server.tcpPort" and "demo.server.kcpPort" (0: any free port);
// "kcp.listener.maxPendingPeers" caps the KCP addresses not yet established (default 8192).
// Once both ports are bound it prints one line to stdout:
//   keel-demo-server listening tcp 127.0.0.1:PORT kcp 127.0.0.1:PORT
// and serves until SIGINT or SIGTERM.
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

#include "GameServer.h"
#include "engine/Settings.h"

namespace {

int Usage(const std::string& problem) {
    if (!problem.empty()) std::cerr << "keel-demo-server: " << problem << "\n";
    std::cerr << "usage: keel-demo-server [--settings FILE] [--tcp-port N] [--kcp-port N]\n";
    return 2;
}

bool ParsePort(const std::string& text, uint16_t& port) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    unsigned long value = std::stoul(text);
    if (value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using keel::engine::Settings;
    std::string settingsPath, tcpText, kcpText;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return Usage(""), 0;
        if (i + 1 >= argc) return Usage("missing value after " + arg);
        std::string value = argv[++i];
        if (arg == "--settings") {
            settingsPath = value;
        } else if (arg == "--tcp-port") {
            tcpText = value;
        } else if (arg == "--kcp-port") {
            kcpText = value;
        } else {
            return Usage("unknown option " + arg);
        }
    }
    try {
        Settings& settings = Settings::Global();
        if (!settingsPath.empty()) settings.LoadFile(settingsPath);
        keel::demo::GameServer::Options options;
        std::string key = settings.GetString("net.desKey");
        std::string iv = settings.GetString("net.desIv");
        if (key.size() != 8 || iv.size() != 8) {
            std::cerr << "keel-demo-server: the settings net.desKey and net.desIv must hold 8 "
                         "characters each\n";
            return 2;
        }
        options.key.assign(key.begin(), key.end());
        options.iv.assign(iv.begin(), iv.end());
        if (tcpText.empty()) tcpText = std::to_string(settings.GetInt("demo.server.tcpPort", 0));
        if (kcpText.empty()) kcpText = std::to_string(settings.GetInt("demo.server.kcpPort", 0));
        const int64_t pending = settings.GetInt("kcp.listener.maxPendingPeers",
                                                static_cast<int64_t>(options.maxPendingPeers));
        if (pending < 1 || pending > 1000000) {
            std::cerr << "keel-demo-server: the setting kcp.listener.maxPendingPeers must be 1 to "
                         "1000000, it is "
                      << pending << "\n";
            return 2;
        }
        options.maxPendingPeers = static_cast<size_t>(pending);
        if (!ParsePort(tcpText, options.tcpPort)) return Usage("bad TCP port " + tcpText);
        if (!ParsePort(kcpText, options.kcpPort)) return Usage("bad KCP port " + kcpText);

        // Signals are taken by one waiting thread, never by the serving threads.
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);

        keel::demo::GameServer server(options);
        std::cout << "keel-demo-server listening tcp " << options.host << ":" << server.tcpPort()
                  << " kcp " << options.host << ":" << server.kcpPort() << std::endl;
        std::atomic<bool> signalled{false};
        std::thread waiter([&] {
            int received = 0;
            sigwait(&signals, &received);
            signalled = true;
            server.Stop();
        });
        int status = 0;
        try {
            server.Run();
        } catch (const std::exception& e) {
            std::cerr << "keel-demo-server: " << e.what() << "\n";
            status = 1;
        }
        // Wake the waiter when serving ended on its own.
        if (!signalled) pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        return status;
    } catch (const std::exception& e) {
        std::cerr << "keel-demo-server: " << e.what() << "\n";
        return 1;
    }
}
