/*
 * Builds the IPv4 address table from getifaddrs. Only AF_INET entries are kept, and their address
 * and netmask are copied as stored, in network byte order.
 */
#include "platform/AddressTable.h"

#include <ifaddrs.h>
#include <netinet/in.h>

namespace vortiq {

bool ReadIpAddressTable(std::vector<IpAddressRow>* rows) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return false;
    }
    // Cleared only after getifaddrs succeeded, so on failure the caller's rows stay as they were.
    rows->clear();
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        IpAddressRow row;
        row.address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        // An entry without a netmask keeps mask 0.
        if (entry->ifa_netmask) {
            row.mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        }
        rows->push_back(row);
    }
    ::freeifaddrs(list);
    return true;
}

} // namespace vortiq
