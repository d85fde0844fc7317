#pragma once

#include <cstdint>
#include <vector>

namespace vortiq {

// One IPv4 address of this computer, both values in network byte order.
struct IpAddressRow {
    uint32_t address = 0;
    uint32_t mask = 0;
};

// The computer's IPv4 address table: every address of every interface, in the kernel's
// order, loopback included. False when the table cannot be read.
bool ReadIpAddressTable(std::vector<IpAddressRow>* rows);

} // namespace vortiq
