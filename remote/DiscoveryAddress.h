#pragma once

#include <cstdint>
#include <string>

namespace vortiq {

// Where the discovery service is: from the address file "Rozovovuzo.dat" in the program
// folder when it holds "address:port", else from a lookup of the discovery host name
// (then on the discovery port). Invalid when neither gives an address.
class CDiscoveryAddress {
public:
    static constexpr const char* kFileName = "Rozovovuzo.dat";
    static constexpr size_t kFileBytes = 31;

    CDiscoveryAddress();

    bool IsValid() const { return m_nValid != 0; }
    // The dotted quad of the service, or empty when invalid.
    std::string GetAddressText() const { return IsValid() ? m_strAddress : std::string(); }
    uint16_t GetPort() const { return m_nPort; }
    // The host name looked up; empty when the address file gave the address.
    const std::string& GetHostName() const { return m_strHostName; }

private:
    bool ReadAddressFile();

    int32_t m_nValid = 0;
    std::string m_strHostName;
    uint8_t m_address[4] = {};
    std::string m_strAddress;
    uint16_t m_nPort = 0;
};

// The discovery service's address and port, falling back to the fallback discovery
// address on the discovery port when neither the file nor the lookup gives one. Always
// true.
bool GetDiscoveryAddress(std::string* address, uint16_t* port);

} // namespace vortiq
