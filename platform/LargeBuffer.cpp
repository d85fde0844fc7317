#include "platform/LargeBuffer.h"

#include <cstdlib>
#include <sys/mman.h>

namespace vortiq {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

} // namespace

void LargeBufferRelease::operator()(uint8_t* bytes) const {
    std::free(bytes);
}

LargeBuffer AllocateLargeBuffer(size_t size) {
    if (size < kHugePage) {
        return LargeBuffer(static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1)));
    }
    // Whole, aligned huge pages, so the kernel can back all of it with them.
    const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* bytes = nullptr;
    if (::posix_memalign(&bytes, kHugePage, rounded) != 0) {
        return LargeBuffer();
    }
    // Only advice: where huge pages are off, the memory is as good with small ones.
    ::madvise(bytes, rounded, MADV_HUGEPAGE);
    return LargeBuffer(static_cast<uint8_t*>(bytes));
}

} // namespace vortiq
