/*
 * Probes the socket layer by creating and then closing one UDP socket.
 */
#include "platform/SocketStartup.h"

#include "platform/Sockets.h"

namespace vortiq {

bool SockStartup() {
    const SocketHandle probe = SockCreateDatagram();
    if (probe == kInvalidSocket) {
        return false;
    }
    SockClose(probe);
    return true;
}

} // namespace vortiq
