#include "remote/DiscoveryAddress.h"

#include "core/Endpoints.h"
#include "platform/Paths.h"
#include "platform/Sockets.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace vortiq {
namespace {

// The number at the start of text as the C runtime's atoi reads it (leading blanks and a
// sign, digits up to the first non-digit, none read as 0), kept within a range wide
// enough to tell a port from anything else without overflowing.
long ReadDecimal(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    long value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        if (value < 1000000) {
            value = value * 10 + (text[pos] - '0');
        }
    }
    return negative ? -value : value;
}

} // namespace

CDiscoveryAddress::CDiscoveryAddress() {
    if (ReadAddressFile()) {
        m_nValid = 1;
        return;
    }
    const Endpoints& endpoints = GetEndpoints();
    m_strHostName = endpoints.discoveryHost;
    uint32_t found = 0;
    if (!SockResolveHost(m_strHostName, &found)) {
        return;
    }
    std::memcpy(m_address, &found, 4); // network order: first octet first
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", m_address[0], m_address[1], m_address[2],
                  m_address[3]);
    m_strAddress = text;
    m_nPort = endpoints.discoveryPort;
    m_nValid = 1;
}

bool CDiscoveryAddress::ReadAddressFile() {
    const std::string folder = GetProgramFolder();
    if (folder.empty()) {
        return false;
    }
    std::ifstream file(JoinPath(folder, kFileName), std::ios::binary);
    if (!file) {
        return false;
    }
    char bytes[kFileBytes];
    file.read(bytes, sizeof bytes);
    const std::string text(bytes, static_cast<size_t>(file.gcount()));
    if (text.empty()) {
        return false;
    }
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    const long port = ReadDecimal(text.substr(colon + 1));
    if (port < 1 || port > 65535) {
        return false;
    }
    m_strAddress = text.substr(0, colon);
    m_nPort = static_cast<uint16_t>(port);
    return true;
}

bool GetDiscoveryAddress(std::string* address, uint16_t* port) {
    const CDiscoveryAddress found;
    if (found.IsValid()) {
        *address = found.GetAddressText();
        *port = found.GetPort();
    } else {
        const Endpoints& endpoints = GetEndpoints();
        *address = endpoints.fallbackDiscoveryAddress;
        *port = endpoints.discoveryPort;
    }
    return true;
}

} // namespace vortiq
