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
// Sleeps until at least one event has come for this thread, then handles what waits: for
// a wait that only the user can end, such as a Cancel press.
void WaitForMessage();

} // namespace vortiq
