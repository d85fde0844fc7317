#pragma once

// The launcher's side of port 444 for the simulator's tests: a datagram socket on
// 127.0.0.1 that sends raw requests and takes in answers with their sender.

#include "tests/tools/WireClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace vortiq::test {

struct Datagram {
    std::string from; // dotted sender address
    Bytes bytes;
};

class UdpClient {
public:
    static constexpr int kBudgetMs = 5000;

    UdpClient() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~UdpClient() { ::close(m_fd); }
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    bool SendTo(const std::string& address, uint16_t port, const Bytes& bytes) {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &target.sin_addr);
        return ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target),
                        sizeof target) == static_cast<ssize_t>(bytes.size());
    }
    bool Send(uint16_t port, const Bytes& bytes) { return SendTo("127.0.0.1", port, bytes); }

    bool AllowBroadcast() {
        const int on = 1;
        return ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
    }

    // The next datagram, waiting at most kBudgetMs; false when none came.
    bool Receive(Datagram* datagram) {
        pollfd entry{m_fd, POLLIN, 0};
        if (::poll(&entry, 1, kBudgetMs) <= 0) {
            return false;
        }
        uint8_t buffer[2048];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t count =
            ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (count < 0) {
            return false;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        datagram->from = text;
        datagram->bytes.assign(buffer, buffer + count);
        return true;
    }

    // True when a datagram is waiting right now.
    bool HasPending() {
        pollfd entry{m_fd, POLLIN, 0};
        return ::poll(&entry, 1, 0) > 0;
    }

private:
    int m_fd = -1;
};

} // namespace vortiq::test
