#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace vortiq::test {

// True when this process sees no network but loopback (and the test LAN's benchmarking
// range, 198.18.0.0/15): then nothing a test sends can leave the machine. Tests that
// would send beyond loopback run only then. Judged from the interfaces themselves, never
// from a flag a caller could set by mistake.
inline bool InPrivateNetwork() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return false;
    }
    bool isolated = true;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || (entry->ifa_flags & IFF_LOOPBACK)) {
            continue;
        }
        const int family = entry->ifa_addr->sa_family;
        if (family == AF_INET) {
            const uint32_t address =
                ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
            if ((address & 0xFFFE0000u) == 0xC6120000u) {
                continue;
            }
            isolated = false;
        } else if (family == AF_INET6) {
            isolated = false;
        }
    }
    ::freeifaddrs(list);
    return isolated;
}

} // namespace vortiq::test
