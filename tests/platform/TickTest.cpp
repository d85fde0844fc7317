/*
 * Checks that a substituted tick source replaces the clock until it is reset with null, that
 * `TicksSince` handles wrap-around, and that `SleepMs` waits at least as long as asked.
 */
#include "platform/Tick.h"

#include <chrono>
#include <gtest/gtest.h>

namespace vortiq {
namespace {

uint32_t g_fake = 0;
uint32_t FakeTick() {
    return g_fake;
}

TEST(Tick, SubstitutedClockIsUsedUntilRestored) {
    // Starts 16 ticks below the 32-bit wrap.
    g_fake = 0xFFFFFFF0u;
    SetTickSource(&FakeTick);
    EXPECT_EQ(GetTickCount32(), 0xFFFFFFF0u);
    const Tick start = GetTickCount32();
    g_fake = 0x10; // wrapped
    // Unsigned subtraction wraps: 0x10 - 0xFFFFFFF0 = 0x20 modulo 2^32.
    EXPECT_EQ(TicksSince(start), 0x20u);
    SetTickSource(nullptr);
    // After the reset with null, the real clock is used again, so a 20 ms sleep must show at least
    // 20 ticks.
    const Tick a = GetTickCount32();
    SleepMs(20);
    EXPECT_GE(TicksSince(a), 20u);
}

TEST(Tick, SleepWaitsAtLeastTheGivenTime) {
    const auto before = std::chrono::steady_clock::now();
    SleepMs(15);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(15));
}

} // namespace
} // namespace vortiq
