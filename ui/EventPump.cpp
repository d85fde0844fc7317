/*
 * Wraps Qt event processing for polling waits: one pass over queued events, a blocking wait for
 * the next event, or passes alternating with short sleeps until ms ticks have passed.
 */
#include "ui/EventPump.h"

#include "platform/Tick.h"

#include <QCoreApplication>
#include <algorithm>

namespace vortiq {
namespace {

constexpr uint32_t kPassSleepMs = 5;

} // namespace

void PumpMessage() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitForMessage() {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void PumpMessagesFor(uint32_t ms) {
    const Tick start = GetTickCount32();
    for (;;) {
        PumpMessage();
        const uint32_t elapsed = TicksSince(start);
        if (elapsed >= ms) {
            return;
        }
        // Sleeps at most 5 ms and never past the deadline: with ms 12 and 10 elapsed, it sleeps 2.
        SleepMs(std::min(ms - elapsed, kPassSleepMs));
    }
}

} // namespace vortiq
