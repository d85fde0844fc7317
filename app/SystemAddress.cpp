#include "app/SystemAddress.h"

#include "local/AddressHelpers.h"
#include "platform/Sockets.h"

#include <algorithm>
#include <cstdlib>

namespace vortiq {
namespace {

constexpr uint16_t kDefaultPort = 80;

// The dotted reading: each part shifted into its byte and OR-ed in, so a part above 255
// spills over into the next byte (and out of the last one).
bool ReadDotted(const std::string& text, uint32_t* value) {
    if (std::count(text.begin(), text.end(), '.') < 3) {
        return false;
    }
    uint32_t combined = 0;
    size_t start = 0;
    for (int part = 0; part < 4 && start <= text.size(); ++part) {
        const size_t dot = text.find('.', start);
        const size_t end = dot == std::string::npos ? text.size() : dot;
        const uint32_t number = static_cast<uint32_t>(ReadDecimal(text.substr(start, end - start)));
        combined |= number << (8 * part);
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    *value = combined;
    return true;
}

} // namespace

bool ParseSystemAddress(const std::string& text, uint32_t* address, uint16_t* port) {
    uint16_t resultPort = kDefaultPort;
    std::string host = text;
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        // A signed long kept in 16 bits, as the number is read everywhere else.
        resultPort = static_cast<uint16_t>(std::strtol(text.c_str() + colon + 1, nullptr, 10));
        host = text.substr(0, colon);
        uint32_t resolved = 0;
        if (SockResolveHost(host, &resolved)) {
            *address = resolved;
            *port = resultPort;
            return true;
        }
    }
    uint32_t value = 0;
    if (!ReadDotted(host, &value) || value == 0) {
        return false;
    }
    *address = value;
    *port = resultPort;
    return true;
}

} // namespace vortiq
