#pragma once

// A clock that stands still until the peer of a fault test has done its damage (hung up
// or fallen silent), then leaps at every look. Before the fault no wait can run out, so
// every byte up to the cut is really seen; after it, the first look at the clock ends the
// wait under way by its own time-out instead of by the test's patience.

#include "platform/Tick.h"

#include <atomic>
#include <cstdint>

namespace vortiq::test {

struct CutClock {
    static inline std::atomic<uint32_t> now{0};
    static inline std::atomic<uint32_t> step{0};
    static inline std::atomic<bool> running{false};
    static inline std::atomic<int> grace{0};

    static uint32_t Tick() {
        if (running.load() && grace-- <= 0) {
            now += step.load();
        }
        return now.load();
    }
    // Stopped, just below the counter's wrap-around so that the waits also measure across it.
    static void Install(uint32_t stepMs) {
        running = false;
        grace = 0;
        now = 0xFFFFFFFFu - 4999u;
        step = stepMs;
        SetTickSource(&Tick);
    }
    // graceLooks: looks that still see the time stand, so a reader that checks the clock
    // before it reads takes in the bytes already delivered to it first.
    static void Start(int graceLooks = 0) {
        grace = graceLooks;
        running = true;
    }
};

} // namespace vortiq::test
