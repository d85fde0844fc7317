/*
 * Finds the hardware address a login reports for this computer. ReadNetworkAdapters lists each
 * interface's link-layer address from getifaddrs. FindFirstAdapter picks the non-loopback adapter
 * of lowest index with six address bytes. FormatHardwareAddress writes those bytes as
 * dash-separated uppercase hex pairs. GetFirstAdapterAddressText runs the three in that order.
 */
#include "platform/HardwareAddress.h"

#include <cstdio>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

namespace vortiq {

std::string FormatHardwareAddress(const uint8_t bytes[6]) {
    // 18 bytes hold six two-digit pairs, five dashes and the terminator, as in 00-1A-2B-3C-4D-5E.
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[4], bytes[5]);
    return text;
}

const NetworkAdapter* FindFirstAdapter(const std::vector<NetworkAdapter>& adapters) {
    const NetworkAdapter* first = nullptr;
    for (const NetworkAdapter& adapter : adapters) {
        if (adapter.bLoopback || adapter.hardwareAddress.size() != 6) {
            continue;
        }
        // The lowest index wins whatever the list order: indexes 3 then 2 give 2.
        if (!first || adapter.index < first->index) {
            first = &adapter;
        }
    }
    return first;
}

bool ReadNetworkAdapters(std::vector<NetworkAdapter>* adapters) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return false;
    }
    adapters->clear();
    // Each interface appears once with its link-layer (packet) address.
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) {
            continue;
        }
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        NetworkAdapter adapter;
        adapter.index = static_cast<unsigned>(link->sll_ifindex);
        adapter.bLoopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        // A length beyond the 8-byte sll_addr field counts as no address, so the copy never reads
        // past the field.
        const size_t length = link->sll_halen <= sizeof link->sll_addr ? link->sll_halen : 0;
        adapter.hardwareAddress.assign(link->sll_addr, link->sll_addr + length);
        adapters->push_back(adapter);
    }
    ::freeifaddrs(list);
    return true;
}

bool GetFirstAdapterAddressText(std::string* text) {
    std::vector<NetworkAdapter> adapters;
    if (!ReadNetworkAdapters(&adapters)) {
        return false;
    }
    const NetworkAdapter* first = FindFirstAdapter(adapters);
    if (!first) {
        return false;
    }
    *text = FormatHardwareAddress(first->hardwareAddress.data());
    return true;
}

} // namespace vortiq
