#pragma once

#include "platform/Sockets.h"

#include <cstdint>

namespace vortiq {

// Small socket calls shared by the local-network code, each reporting as the socket
// interface itself does.

bool SetNonBlocking(SocketHandle s);
// Shuts the receive direction, then closes: 0 when the close succeeded, -1 otherwise.
int CloseSocket(SocketHandle s);
// Bytes readable at once; on failure the count is 0 and the result false.
bool GetPendingBytes(SocketHandle s, uint32_t* count);
// One receive with the sender's address: the byte count, or -1 with the error kept.
long ReceiveFrom(SocketHandle s, void* buffer, int size, SocketAddressIn* from);

} // namespace vortiq
