#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vortiq {

// Raw bytes of a gateway connection that precede the framed messages.

// Sent first on every connection to a System, before any message.
constexpr std::string_view kOpeningLine = "CONNECTSERVERHOST\r\n\r\n";

constexpr size_t kRelayRequestSize = 38;
constexpr size_t kRelayNameField = 32;
using RelayRequest = std::array<uint8_t, kRelayRequestSize>;

// Asks the relay to join this connection to the named System's gateway: the name cut to
// 31 bytes and zero-filled to 32 (so it always ends in a zero), the gateway's port
// little-endian, four zero bytes.
RelayRequest BuildRelayRequest(const std::string& systemName, uint16_t port);

} // namespace vortiq
