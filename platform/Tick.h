#pragma once

#include <cstdint>

namespace vortiq {

// The millisecond tick: a 32-bit counter that wraps like the Windows one, so every
// elapsed time is the unsigned difference of two ticks.
using Tick = uint32_t;

Tick GetTickCount32();

// Pause the calling thread for at least ms milliseconds.
void SleepMs(uint32_t ms);

// Tests replace the clock to cover long time-outs without waiting for them. Passing
// nullptr restores the monotonic clock.
using TickSource = Tick (*)();
void SetTickSource(TickSource source);

inline uint32_t TicksSince(Tick start) {
    return GetTickCount32() - start;
}

} // namespace vortiq
