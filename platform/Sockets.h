#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vortiq {

// The socket calls the protocol code makes, over BSD sockets. Every failure leaves its
// Windows Sockets code for GetSocketError(); sockets are created close-on-exec so a
// started program never inherits one by accident.
using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

SocketHandle SockCreateStream();
SocketHandle SockCreateDatagram();

// Blocking connect to an IPv4 address (network byte order) and port (host order).
bool SockConnect(SocketHandle s, uint32_t addressNetOrder, uint16_t port);

// Bytes taken or read, or -1 with the error left for GetSocketError(). A receive of 0
// bytes means the peer closed its side. Sends never raise SIGPIPE.
long SockSend(SocketHandle s, const void* data, size_t length);
long SockReceive(SocketHandle s, void* data, size_t length);

// Bytes that can be read without blocking (FIONREAD).
bool SockPendingBytes(SocketHandle s, uint32_t* count);

bool SockSetNonBlocking(SocketHandle s, bool nonBlocking);
bool SockSetNoDelay(SocketHandle s, bool noDelay);

// The error pending on the socket (SO_ERROR) as a Windows Sockets code; 0 for none.
int SockPendingError(SocketHandle s);

// Waits at most timeoutMs for the socket to become readable (or closed, or failed).
// True when it is; false on time-out. Lets a polling loop sleep instead of spinning.
bool SockWaitReadable(SocketHandle s, int timeoutMs);

// The first IPv4 address of a host name (or dotted quad), in network byte order. A
// failure leaves the name-lookup code (11001-11004) for GetSocketError().
bool SockResolveHost(const std::string& name, uint32_t* addressNetOrder);

bool SockShutdownReceive(SocketHandle s);
void SockClose(SocketHandle s);

} // namespace vortiq
