/*
 * Thin wrappers over the platform socket calls. A close reports 0 or -1, and a failed pending-byte
 * query zeroes its count.
 */
#include "local/SocketHelpers.h"

namespace vortiq {

bool SetNonBlocking(SocketHandle s) {
    return SockSetNonBlocking(s, true);
}

int CloseSocket(SocketHandle s) {
    SockShutdownReceive(s);
    return SockClose(s) ? 0 : -1;
}

bool GetPendingBytes(SocketHandle s, uint32_t* count) {
    if (!SockPendingBytes(s, count)) {
        *count = 0;
        return false;
    }
    return true;
}

long ReceiveFrom(SocketHandle s, void* buffer, int size, SocketAddressIn* from) {
    // A negative size becomes 0 instead of wrapping to a huge size_t.
    return SockReceiveFrom(s, buffer, size > 0 ? static_cast<size_t>(size) : 0, from);
}

} // namespace vortiq
