/*
 * Handles local IPv4 addresses and their text forms. The local-address functions read the
 * platform's address table afresh on every call. MakeSocketAddress and SplitSocketAddress move the
 * octets and a high-byte-first port through SocketAddressIn by byte copies, so the stored layout
 * does not depend on the host's byte order. ParseAddress finds the dotted numbers in a text and
 * reads each with ReadDecimal, which wraps instead of overflowing.
 */
#include "local/AddressHelpers.h"

#include "platform/AddressTable.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace vortiq {
namespace {

bool IsBlank(char c) {
    // The same six characters the C locale's isspace accepts, skipped before a number as atoi
    // does.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view UpToLineEnd(std::string_view text) {
    const size_t end = text.find_first_of("\r\n");
    return end == std::string_view::npos ? text : text.substr(0, end);
}

} // namespace

// Returns the count from one read of the table; callers that then index rows read it again, so the
// count can be stale.
int GetLocalAddressCount() {
    std::vector<IpAddressRow> rows;
    if (!ReadIpAddressTable(&rows)) {
        return 0;
    }
    return static_cast<int>(rows.size());
}

bool GetLocalAddress(int index, uint32_t* mask, uint32_t* address) {
    std::vector<IpAddressRow> rows;
    // A negative index or one past the last row fails before any output is written.
    if (!ReadIpAddressTable(&rows) || rows.empty() || index < 0 ||
        static_cast<size_t>(index) >= rows.size()) {
        return false;
    }
    if (mask) {
        *mask = rows[static_cast<size_t>(index)].mask;
    }
    if (address) {
        *address = rows[static_cast<size_t>(index)].address;
    }
    return true;
}

bool GetFirstLocalAddress(SocketAddressIn* address) {
    uint32_t first = 0;
    if (!GetLocalAddress(0, nullptr, &first)) {
        return false;
    }
    address->address = first;
    return true;
}

void MakeSocketAddress(SocketAddressIn* address, uint8_t a, uint8_t b, uint8_t c, uint8_t d,
                       uint16_t port) {
    // Copies the octets in order, so a is the lowest-addressed byte, and stores the port high byte
    // first: port 444 becomes the bytes 0x01, 0xBC.
    const uint8_t octets[4] = {a, b, c, d};
    const uint8_t portBytes[2] = {static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
    address->family = kAddressFamilyInet;
    std::memcpy(&address->address, octets, 4);
    std::memcpy(&address->port, portBytes, 2);
}

void SplitSocketAddress(const SocketAddressIn& address, uint8_t* a, uint8_t* b, uint8_t* c,
                        uint8_t* d, uint16_t* port) {
    uint8_t octets[4];
    uint8_t portBytes[2];
    std::memcpy(octets, &address.address, 4);
    std::memcpy(portBytes, &address.port, 2);
    uint8_t* outputs[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        if (outputs[i]) {
            *outputs[i] = octets[i];
        }
    }
    if (port) {
        *port = static_cast<uint16_t>(portBytes[0] << 8 | portBytes[1]);
    }
}

std::string FormatAddress(uint32_t address) {
    uint8_t octets[4];
    std::memcpy(octets, &address, 4);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
    return text;
}

std::string FormatSocketAddress(const SocketAddressIn& address) {
    return FormatAddress(address.address);
}

bool IsNumericAddress(std::string_view text) {
    int dots = 0;
    // Stops at the third dot and ignores the rest, so "1.2.3.x" passes while ".1.2.3" and "1..2.3"
    // fail.
    for (size_t i = 0; i < text.size() && dots < 3; ++i) {
        if (text[i] != '.') {
            continue;
        }
        if (i == 0 || !IsDigit(text[i - 1])) {
            return false;
        }
        ++dots;
    }
    return dots == 3;
}

bool ParseAddress(std::string_view text, std::string_view prefix, uint8_t* a, uint8_t* b,
                  uint8_t* c, uint8_t* d, int32_t* port) {
    std::string_view rest = text;
    if (!prefix.empty()) {
        // Only the first occurrence of prefix is tried.
        const size_t at = text.find(prefix);
        if (at == std::string_view::npos) {
            return false;
        }
        rest = text.substr(at + prefix.size());
    }
    uint8_t octets[4] = {};
    // Each of the first three numbers ends at a '.', and its value is cut to the low 8 bits, so
    // "300" gives 44.
    for (int i = 0; i < 3; ++i) {
        const size_t dot = rest.find('.');
        if (dot == std::string_view::npos) {
            return false;
        }
        octets[i] = static_cast<uint8_t>(ReadDecimal(rest.substr(0, dot)));
        rest = rest.substr(dot + 1);
    }
    int32_t portValue = 0;
    if (port) {
        const size_t colon = rest.find(':');
        if (rest.empty() || colon == std::string_view::npos) {
            return false;
        }
        octets[3] = static_cast<uint8_t>(ReadDecimal(rest.substr(0, colon)));
        // The port is not range-checked: ":70000" gives 70000 and ":-1" gives -1.
        portValue = ReadDecimal(UpToLineEnd(rest.substr(colon + 1)));
    } else {
        octets[3] = static_cast<uint8_t>(ReadDecimal(UpToLineEnd(rest)));
    }
    // Outputs are written only once every separator has been found, so a false return leaves them
    // untouched.
    uint8_t* outputs[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        if (outputs[i]) {
            *outputs[i] = octets[i];
        }
    }
    if (port) {
        *port = portValue;
    }
    return true;
}

int32_t ReadDecimal(std::string_view text) {
    size_t pos = 0;
    // Skips leading blanks, reads one sign, then digits; anything else stops the read, so "  -12x"
    // gives -12 and "x12" gives 0.
    while (pos < text.size() && IsBlank(text[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    uint32_t value = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
        // Unsigned arithmetic wraps modulo 2^32 instead of overflowing, and the cast keeps the
        // wrapped bits, so "4294967295" reads as -1.
        value = value * 10u + static_cast<uint32_t>(text[pos] - '0');
        ++pos;
    }
    // Negating as 0u - value lets "-2147483648" give INT32_MIN without signed overflow.
    return static_cast<int32_t>(negative ? 0u - value : value);
}

} // namespace vortiq
