/*
 * Collects local ports from Linux socket tables into TCP listeners, TCP connections and UDP
 * listeners. Current asks the source given to SetSource, or calls Read when there is none. Read
 * passes four files through Add, which appends to the lists, and UsedPorts joins them. The mutex
 * guards the source, not the tables.
 */
#include "util/PortTable.h"

#include <fstream>
#include <sstream>

#include "engine/ThreadSafety.h"

namespace keel {
namespace {

// Tests replace where the table comes from while the clients' threads may read it.
struct SourceSlot {
    engine::Mutex mutex;
    std::function<PortTable()> source KEEL_GUARDED_BY(mutex);
};
SourceSlot& Slot() {
    static SourceSlot slot;
    return slot;
}

// A file that cannot be opened gives an empty text, which adds no ports.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The port of "ADDRESS:PORT" (port in hex), or -1.
int PortOf(std::string_view endpoint) {
    const size_t colon = endpoint.rfind(':');
    if (colon == std::string_view::npos || colon + 1 >= endpoint.size()) return -1;
    int port = 0;
    for (char c : endpoint.substr(colon + 1)) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
        if (digit < 0) return -1;
        // "1F90" runs 1, 31, 505, 8080. Checking the limit after each digit keeps a long row of
        // digits from overflowing the int.
        port = port * 16 + digit;
        if (port > 65535) return -1;
    }
    return port;
}

}  // namespace

PortTable PortTable::Current() {
    std::function<PortTable()> source;
    {
        auto& slot = Slot();
        engine::MutexLock lock(slot.mutex);
        // Copied under the lock and called after its release, so a slow source holds up nobody and
        // may itself call SetSource.
        source = slot.source;
    }
    return source ? source() : Read();
}

void PortTable::SetSource(std::function<PortTable()> source) {
    auto& slot = Slot();
    engine::MutexLock lock(slot.mutex);
    slot.source = std::move(source);
}

PortTable PortTable::Read(const std::string& folder) {
    PortTable table;
    for (const char* name : {"tcp", "tcp6"})
        table.Add(ReadFile(folder + "/" + name), true);
    for (const char* name : {"udp", "udp6"})
        table.Add(ReadFile(folder + "/" + name), false);
    return table;
}

void PortTable::Add(std::string_view text, bool tcp) {
    // Each row after the heading: "sl local_address rem_address st ..."; st 0A is LISTEN. A UDP
    // socket in the table is bound, and counts as a listener whatever its state.
    constexpr std::string_view kListen = "0A";
    // Each call drops its first line, so pass the whole text of one file, not a piece of it.
    bool heading = true;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (heading) {
            heading = false;
            continue;
        }
        std::istringstream row{std::string(line)};
        std::string slot, local, remote, state;
        // A row with fewer than four fields is skipped.
        if (!(row >> slot >> local >> remote >> state)) continue;
        const int port = PortOf(local);
        if (port < 0) continue;
        if (!tcp) {
            udpListeners.push_back(port);
        } else if (state == kListen) {
            tcpListeners.push_back(port);
        } else {
            // Every state but 0A lands here: local "0100007F:1F90" with state 01 adds 8080 as a
            // connection.
            tcpConnections.push_back(port);
        }
    }
}

// Duplicates stay: a port with a listener and two connections appears three times.
std::vector<int> PortTable::UsedPorts() const {
    std::vector<int> used = tcpListeners;
    used.insert(used.end(), udpListeners.begin(), udpListeners.end());
    used.insert(used.end(), tcpConnections.begin(), tcpConnections.end());
    return used;
}

}  // namespace keel
