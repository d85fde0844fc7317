#pragma once

// A clock that tests move by hand, and a bounded poll, so that no test sleeps through a
// long time-out and none can hang.

#include <chrono>
#include <cstdint>
#include <thread>

namespace vortiq::test {

// A controllable clock for the time-outs: tests move it instead of waiting.
struct FakeClock {
    static inline uint32_t now = 1000;
    static uint32_t Tick() { return now; }
};

// Polls `step` until it returns true or the wall-clock budget runs out.
template <typename F>
bool PollUntil(F step, int budgetMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (step()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace vortiq::test
