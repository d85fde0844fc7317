#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vortiq {

// Memory for buffers of megabytes that are filled once, such as a downloaded program held
// whole. Backed by huge pages where the kernel offers them: touching fresh memory costs a
// page fault for every 4 KiB page, which on a virtual machine can take longer than
// receiving the bytes that fill it.
struct LargeBufferRelease {
    void operator()(uint8_t* bytes) const;
};
using LargeBuffer = std::unique_ptr<uint8_t[], LargeBufferRelease>;

// Uninitialised memory of `size` bytes; null when there is not enough.
LargeBuffer AllocateLargeBuffer(size_t size);

} // namespace vortiq
