// The kernel's view of the TCP connections to one local port of this machine (/proc/net/tcp),
// for tests that must know what a server in another process has done with their connections:
// whether it has taken them up, and whether it has closed them.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace tessel_test {

struct PortSockets {
    int waiting = 0;  // connected, and not yet accepted by the server
    int open = 0;     // waiting or accepted, and not yet closed by the server
};

// None when nothing listens on the port (IPv4).
inline std::optional<PortSockets> port_sockets(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    std::optional<PortSockets> found;
    int open = 0, waiting = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        auto colon = local.rfind(':');
        if (colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != port)
            continue;
        if (state == "0A") {  // the listener: its receive queue is the queue of accepts
            found.emplace();
            waiting += std::stoi(queues.substr(queues.find(':') + 1), nullptr, 16);
        } else if (state == "01" || state == "08") {  // established, or closed by the client only
            ++open;
        }
    }
    if (found) *found = {waiting, open};
    return found;
}

}  // namespace tessel_test
