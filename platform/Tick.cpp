/*
 * Supplies the 32-bit millisecond tick from the monotonic clock unless a test has installed its
 * own source, and sleeps through signal interruptions.
 */
#include "platform/Tick.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace vortiq {
namespace {

std::atomic<TickSource> g_source{nullptr};

Tick MonotonicTick() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast keeps the low 32 bits, so the tick wraps every 2^32 ms, about 49.7 days.
    const uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<Tick>(ms);
}

} // namespace

Tick GetTickCount32() {
    const TickSource source = g_source.load(std::memory_order_relaxed);
    return source ? source() : MonotonicTick();
}

void SetTickSource(TickSource source) {
    g_source.store(source, std::memory_order_relaxed);
}

void SleepMs(uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the time still left into left, so a retry after EINTR sleeps only the
    // remainder.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace vortiq
