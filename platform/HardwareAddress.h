#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vortiq {

// The hardware address of the computer's first network adapter, the text a login carries
// to name this computer.

// One network interface as the adapter list sees it.
struct NetworkAdapter {
    unsigned index = 0; // the kernel's interface index
    bool bLoopback = false;
    std::vector<uint8_t> hardwareAddress;
};

// "%02X-%02X-%02X-%02X-%02X-%02X" of the first six bytes.
std::string FormatHardwareAddress(const uint8_t bytes[6]);

// The adapter of lowest index that is not loopback and has a 6-byte hardware address;
// null when there is none.
const NetworkAdapter* FindFirstAdapter(const std::vector<NetworkAdapter>& adapters);

// The interfaces of this computer; false when they cannot be read.
bool ReadNetworkAdapters(std::vector<NetworkAdapter>* adapters);

// The formatted address of the first adapter; false (text untouched) when the interfaces
// cannot be read or none qualifies.
bool GetFirstAdapterAddressText(std::string* text);

} // namespace vortiq
