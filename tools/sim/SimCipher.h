#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vortiq::sim {

using LoginBlock = std::array<uint8_t, 16>;

// The answer a System expects to its challenge: AES-128 of the challenge's first 16 bytes
// (zero-padded) under the password's first 16 bytes (zero-padded). Computed with OpenSSL,
// never with the launcher's own cipher, so a fault in that cipher shows as a rejected
// login. False only when OpenSSL fails.
bool ExpectedLoginBlock(const std::string& password, const std::string& challenge,
                        LoginBlock* block);

// A fresh challenge of printable letters and digits from the system's random source.
std::string RandomChallenge(size_t length);

} // namespace vortiq::sim
