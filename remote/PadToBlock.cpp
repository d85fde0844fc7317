/*
 * Rounds a text up to whole cipher blocks, filling the rest with one byte value.
 */
#include "remote/PadToBlock.h"

#include <algorithm>

namespace vortiq {

std::vector<uint8_t> PadToBlock(std::string_view text, uint8_t fill) {
    size_t size = (text.size() + kCipherBlock - 1) / kCipherBlock * kCipherBlock;
    // Empty text rounds to 0, which is raised here to one block; 17 bytes give 32.
    if (size == 0) {
        size = kCipherBlock;
    }
    std::vector<uint8_t> block(size, fill);
    std::copy(text.begin(), text.end(), block.begin());
    return block;
}

} // namespace vortiq
