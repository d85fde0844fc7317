#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vortiq {

constexpr size_t kCipherBlock = 16;

// The text's bytes (no terminator) followed by `fill` up to a multiple of 16 bytes, at
// least 16, so that any text can feed one cipher block or key. The size is the vector's.
std::vector<uint8_t> PadToBlock(std::string_view text, uint8_t fill);

} // namespace vortiq
