#pragma once

#include <cstdint>
#include <string>

namespace vortiq {

// A System Name written as a network address: "a.b.c.d", optionally with ":port", or
// "host:port". True with the address (network byte order) and the port (80 unless the
// text gives one) when it reads as one. The part before a colon is looked up as a host
// name first; when that fails, and always without a colon, the text is read as up to
// four dotted decimal parts, the first in the lowest byte, a part above 255 spilling into
// the next byte. Fewer than three dots, or a value of 0, is not an address.
bool ParseSystemAddress(const std::string& text, uint32_t* address, uint16_t* port);

} // namespace vortiq
