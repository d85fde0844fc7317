#pragma once

#include <cstdint>

namespace vortiq {

// Runs one pass over the events waiting for this thread: what a polling wait calls so
// the windows keep painting and a Cancel press gets through.
void PumpMessage();

// Waits ms milliseconds of the program's tick while the windows stay responsive: events
// are handled as they come, and the thread sleeps a few milliseconds at most between
// passes instead of spinning.
void PumpMessagesFor(uint32_t ms);

} // namespace vortiq
