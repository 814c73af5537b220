// keel-demo-server: the demo game server on 127.0.0.1, over TCP and KCP.
//   keel-demo-server [--settings FILE] [--tcp-port N] [--kcp-port N] [--verbose]
// The DES key and IV come from the settings "net.desKey" and "net.desIv" (8 characters each);
// the ports default to "demo.server.tcpPort" and "demo.server.kcpPort" (0: any free port);
// "kcp.listener.maxPendingPeers" caps the KCP addresses not yet established (default 8192).
// Once both ports are bound it prints one line to stdout:
//   keel-demo-server listening tcp 127.0.0.1:PORT kcp 127.0.0.1:PORT
// and serves until SIGINT or SIGTERM. Its options and exit statuses follow keel-launcher's.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "GameServer.h"
#include "LogQueue.h"
#include "engine/Log.h"
#include "engine/Settings.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 64;
constexpr int kExitSettings = 78;
// By shell convention 128 plus the signal number, here SIGINT's 2; SIGTERM ends with the same
// status.
constexpr int kExitInterrupted = 130;

const char* kUsage =
    "Usage: keel-demo-server [options]    (--opt VALUE or --opt=VALUE)\n"
    "  --settings FILE   a JSON settings file with net.desKey and net.desIv (8 characters\n"
    "                    each); demo/settings.json holds the demo's\n"
    "  --tcp-port N      the TCP port (default: the setting demo.server.tcpPort; 0: any free)\n"
    "  --kcp-port N      the UDP port of the KCP side (default: demo.server.kcpPort)\n"
    "  --verbose         also log every frame answered (hello, echo, close)\n"
    "  --version         the version\n"
    "  -h, --help        this text\n"
    "Once both ports are bound it prints \"keel-demo-server listening tcp HOST:PORT kcp\n"
    "HOST:PORT\" on stdout, then serves until SIGINT or SIGTERM. The log goes to stderr and\n"
    "never holds up the serving (lines a slow reader cannot take are counted and dropped).\n"
    "Exit status: 1 failed (a port cannot be bound), 64 bad options, 78 settings unusable,\n"
    "130 interrupted or terminated.\n";

int UsageError(const std::string& problem) {
    std::cerr << "keel-demo-server: " << problem
              << "\nTry keel-demo-server --help for the options.\n";
    return kExitUsage;
}

// Accepts plain decimal digits only, so a sign, a space or a hex prefix is refused. On failure
// `port` keeps its old value.
bool ParsePort(const std::string& text, uint16_t& port) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    // At most five digits reach this call, so it cannot throw: the largest value is 99999, and the
    // next check refuses whatever is above 65535.
    unsigned long value = std::stoul(text);
    if (value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

struct Arguments {
    std::string settings, tcpPort, kcpPort;
    bool verbose = false;
};

// Parses argv; an exit status when the program should end at once.
std::optional<int> Parse(int argc, char** argv, Arguments& args) {
    // Maps each option that takes a value to the field it fills. Values are stored as text and
    // checked later in ServerOptions; a repeated option overwrites the earlier one.
    const std::map<std::string, std::string*> valued{{"--settings", &args.settings},
                                                     {"--tcp-port", &args.tcpPort},
                                                     {"--kcp-port", &args.kcpPort}};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> value;
        // Splits "--tcp-port=5000" into the name "--tcp-port" and the value "5000". Only the first
        // equals sign counts, so a file name after it may contain more of them.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--version") {
            std::cout << "keel-demo-server " << KEEL_VERSION << "\n";
            return 0;
        }
        if (arg == "--verbose") {
            if (value) return UsageError("--verbose takes no value");
            args.verbose = true;
            continue;
        }
        const auto option = valued.find(arg);
        if (option == valued.end()) {
            return UsageError(arg.starts_with("-") ? "unknown option " + arg
                                                   : "unexpected argument " + arg);
        }
        // Without an equals sign the next argument is taken as the value, even if it begins with a
        // dash. "--tcp-port=" already has a value, an empty one, so it does not swallow the next
        // argument and is refused below.
        if (!value && i + 1 < argc) value = argv[++i];
        if (!value || value->empty()) return UsageError(arg + " needs a value");
        *option->second = *value;
    }
    return std::nullopt;
}

// The cipher and ports from the options and settings; an exit status when they are unusable.
std::optional<int> ServerOptions(Arguments args, keel::demo::GameServer::Options& options) {
    using keel::engine::Settings;
    // The file is loaded into the global settings first, since the lookups below read from them.
    Settings& settings = Settings::Global();
    try {
        if (!args.settings.empty()) settings.LoadFile(args.settings);
        // A port given on the command line wins; the setting is read only when the option is
        // absent. It is turned into text so that both sources pass through ParsePort: a setting of
        // -1 is refused for its minus sign, 70000 for its range.
        if (args.tcpPort.empty())
            args.tcpPort = std::to_string(settings.GetInt("demo.server.tcpPort", 0));
        if (args.kcpPort.empty())
            args.kcpPort = std::to_string(settings.GetInt("demo.server.kcpPort", 0));
    } catch (const std::exception& e) {
        std::cerr << "keel-demo-server: " << e.what() << "\n";
        return kExitSettings;
    }
    const std::string key = settings.GetString("net.desKey");
    const std::string iv = settings.GetString("net.desIv");
    if (key.size() != 8 || iv.size() != 8) {
        std::cerr << "keel-demo-server: the settings net.desKey and net.desIv must hold 8 "
                     "characters each (--settings FILE; demo/settings.json holds the demo's)\n";
        return kExitSettings;
    }
    options.key.assign(key.begin(), key.end());
    options.iv.assign(iv.begin(), iv.end());
    if (!ParsePort(args.tcpPort, options.tcpPort))
        return UsageError("bad TCP port " + args.tcpPort);
    if (!ParsePort(args.kcpPort, options.kcpPort))
        return UsageError("bad KCP port " + args.kcpPort);
    // Kept signed until the range is checked, because a negative setting cast straight to size_t
    // would become a huge limit.
    int64_t pending = 0;
    try {
        pending = settings.GetInt("kcp.listener.maxPendingPeers",
                                  static_cast<int64_t>(options.maxPendingPeers));
    } catch (const std::exception&) {
        // Zero is outside the accepted range, so a value that cannot be read ends in the same
        // message as one that is too small or too large.
        pending = 0;
    }
    if (pending < 1 || pending > 1000000) {
        std::cerr << "keel-demo-server: the setting kcp.listener.maxPendingPeers must be a whole "
                     "number from 1 to 1000000\n";
        return kExitSettings;
    }
    options.maxPendingPeers = static_cast<size_t>(pending);
    options.logFrames = args.verbose;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (auto status = Parse(argc, argv, args)) return *status;
    keel::demo::GameServer::Options options;
    if (auto status = ServerOptions(args, options)) return *status;

    // Signals are taken by one waiting thread, never by the serving threads (blocked before
    // any thread starts, so every thread inherits the mask).
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Created after the signals are blocked, because its constructor starts the writer thread,
    // which must inherit the mask. It is also declared outside the server's scope, so it outlives
    // the server, and its destructor writes out what is left as main returns.
    keel::demo::LogQueue log(STDERR_FILENO);
    // The sink holds a reference to `log`, so each path out of main from here on must remove it
    // before `log` is destroyed.
    keel::engine::SetLogSink(
        [&log](keel::engine::LogLevel level, std::string_view text) { log.Push(level, text); });
    int status = 0;
    try {
        keel::demo::GameServer server(options);
        // The constructor has bound both ports by now, so the numbers printed are the real ones
        // even when 0 was asked for. The std::endl flushes the line, so a program reading stdout
        // through a pipe sees it at once.
        std::cout << "keel-demo-server listening tcp " << options.host << ":" << server.tcpPort()
                  << " kcp " << options.host << ":" << server.kcpPort() << std::endl;
        std::atomic<bool> signalled{false};
        std::thread waiter([&] {
            int received = 0;
            sigwait(&signals, &received);
            // Set before Stop, so that when Run returns because of a signal the main thread
            // already sees the flag and sends no second one.
            signalled = true;
            server.Stop();
        });
        // Run has its own try block because the waiter must be joined on this path too: destroying
        // a std::thread that is still joinable ends the program through std::terminate.
        try {
            server.Run();
        } catch (const std::exception& e) {
            keel::engine::LogError(std::string("keel-demo-server: ") + e.what());
            status = kExitFailed;
        }
        // Wake the waiter when serving ended on its own.
        if (!signalled) pthread_kill(waiter.native_handle(), SIGTERM);
        // SIGTERM is blocked in the waiter, so the wake-up above stays pending until sigwait takes
        // it and does not kill the process, even if the waiter has not got that far. The join must
        // come before `server` and `signalled` leave scope, since the waiter uses both by
        // reference.
        waiter.join();
        // The status test keeps kExitFailed when Run threw, as the wake-up has set `signalled` in
        // that case as well.
        if (signalled && status == 0) status = kExitInterrupted;
    } catch (const std::exception& e) {
        // Reached when the server cannot be built, for instance when a port is taken. The message
        // goes straight to stderr, not through the queue.
        keel::engine::SetLogSink(nullptr);
        std::cerr << "keel-demo-server: " << e.what() << "\n";
        return kExitFailed;
    }
    keel::engine::SetLogSink(nullptr);
    return status;
}
