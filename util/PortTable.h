// The system's TCP and UDP socket tables (Linux: /proc/net/tcp, tcp6, udp, udp6), read into the
// lists the platform helpers need: TCP listeners, UDP listeners, TCP connections' local ports.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace keel {

class PortTable {
public:
    // Reads the tables under `folder` (absent files are empty tables).
    static PortTable Read(const std::string& folder = "/proc/net");
    // What the platform helpers see: the source's table when one is set, else Read().
    static PortTable Current();
    // Replaces where Current() gets its table (tests hand in prepared ones); none: the system.
    static void SetSource(std::function<PortTable()> source);
    // Adds the rows of one table text; `tcp` tells TCP from UDP.
    void Add(std::string_view table, bool tcp);

    // TCP listeners, then UDP listeners, then the local ports of TCP connections.
    std::vector<int> UsedPorts() const;

    std::vector<int> tcpListeners;
    std::vector<int> udpListeners;
    std::vector<int> tcpConnections;
};

}  // namespace keel
