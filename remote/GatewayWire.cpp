/*
 * Lays out the fixed-size request that the relay expects before any framed message.
 */
#include "remote/GatewayWire.h"

#include "core/KXMsg.h"

#include <algorithm>

namespace vortiq {

RelayRequest BuildRelayRequest(const std::string& systemName, uint16_t port) {
    RelayRequest request{};
    // Copying at most 31 bytes keeps byte 31 zero in the value-initialised array; port 1234
    // becomes D2 04 at offsets 32 and 33.
    const size_t nameBytes = std::min(systemName.size(), kRelayNameField - 1);
    std::copy_n(systemName.begin(), nameBytes, request.begin());
    WriteLE16(request.data() + kRelayNameField, port);
    return request;
}

} // namespace vortiq
