#pragma once

// Small helpers shared by the local-network tests.

#include "core/StatusSink.h"
#include "local/AddressHelpers.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vortiq::test {

// A clock that leaps a second at every look, so a wait bounded by ticks runs out after a
// few turns of its loop instead of after its real length.
struct LeapingClock {
    static inline std::atomic<uint32_t> now{1000};
    static uint32_t Tick() { return now += 1000; }
};

inline SocketAddressIn Loopback(uint16_t port) {
    SocketAddressIn address;
    MakeSocketAddress(&address, 127, 0, 0, 1, port);
    return address;
}

// A loopback port where nobody listens: connections to it are refused.
inline uint16_t UnusedLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

// A status sink that lets the caller go on a given number of times, then asks it to stop.
class CountingStatusSink : public CStatusSink {
public:
    explicit CountingStatusSink(int allowed) : m_nAllowed(allowed) {}
    bool CanContinue() override { return m_nCalls++ < m_nAllowed; }
    int Calls() const { return m_nCalls; }

private:
    int m_nAllowed;
    int m_nCalls = 0;
};

} // namespace vortiq::test
