#include "remote/GatewayWait.h"

#include "platform/Tick.h"

#include <algorithm>

namespace vortiq {

bool WaitForAnyMessage(CSocketKX& socket) {
    while (socket.IsOpen()) {
        if (socket.ReceiveMessage()) {
            return true;
        }
        if (socket.GetQueuedCount() > 0) {
            // Nothing is read while queued bytes wait to go out, so readiness to read
            // would wake the loop at once on every turn.
            SleepMs(kWaitTurnMs);
        } else {
            socket.WaitForData(kWaitTurnMs);
        }
    }
    return false;
}

bool WaitForMessage(CSocketKX& socket, std::initializer_list<uint16_t> codes) {
    while (WaitForAnyMessage(socket)) {
        const uint16_t code = socket.LastMessageView().GetCode();
        if (std::find(codes.begin(), codes.end(), code) != codes.end()) {
            return true;
        }
    }
    return false;
}

bool WaitForRawReply(CSocketKX& socket, uint32_t timeoutMs) {
    const Tick started = GetTickCount32();
    // Readable with nothing to read means the peer has ended its side (or failed):
    // readiness then stays set, so such a turn sleeps instead of polling again.
    bool readableButEmpty = false;
    for (;;) {
        if (socket.ReceiveRaw(0)) {
            return true;
        }
        if (TicksSince(started) >= timeoutMs) {
            return false;
        }
        if (!socket.IsOpen() || readableButEmpty) {
            SleepMs(kWaitTurnMs);
            readableButEmpty = false;
        } else {
            readableButEmpty = socket.WaitForData(kWaitTurnMs);
        }
    }
}

} // namespace vortiq
