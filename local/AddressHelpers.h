#pragma once

#include "platform/Sockets.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vortiq {

// The computer's IPv4 addresses and the text forms of addresses. Addresses held as 32-bit
// values are in network byte order (first octet in the lowest-addressed byte); ports
// passed as numbers are in host order.

// Rows of the IPv4 address table; 0 when it cannot be read.
int GetLocalAddressCount();
// Reads the table afresh; false when it cannot be read or index is not a row. Either
// output may be null.
bool GetLocalAddress(int index, uint32_t* mask, uint32_t* address);
// Puts the address of row 0 into the address field, leaving the other fields alone.
bool GetFirstLocalAddress(SocketAddressIn* address);

// Sets family, address and port; the trailing 8 bytes keep what the caller put there.
void MakeSocketAddress(SocketAddressIn* address, uint8_t a, uint8_t b, uint8_t c, uint8_t d,
                       uint16_t port);
// The inverse of MakeSocketAddress; any output may be null. The port is in host order.
void SplitSocketAddress(const SocketAddressIn& address, uint8_t* a, uint8_t* b, uint8_t* c,
                        uint8_t* d, uint16_t* port);

// "%d.%d.%d.%d", lowest-addressed byte first.
std::string FormatAddress(uint32_t address);
std::string FormatSocketAddress(const SocketAddressIn& address);

// True when the first three of at least three '.' each follow a decimal digit: a quick
// test to tell a typed address from a host name, not a validation.
bool IsNumericAddress(std::string_view text);

// Reads "a.b.c.d" (then ":port" when port is wanted) starting right after the first
// occurrence of prefix (an empty prefix: the start of the text); the last number ends at
// a carriage return, a line feed or the end. False when the prefix, a '.' or the ':' is
// missing. Every output may be null.
bool ParseAddress(std::string_view text, std::string_view prefix, uint8_t* a, uint8_t* b,
                  uint8_t* c, uint8_t* d, int32_t* port);

// A decimal number as the C library's atoi reads it (leading blanks and a sign, digits up
// to the first non-digit, none read as 0), wrapping instead of overflowing.
int32_t ReadDecimal(std::string_view text);

} // namespace vortiq
