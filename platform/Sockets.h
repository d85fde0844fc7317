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

// An IPv4 socket address laid out as the operating system's 16-byte record, so callers
// can build, split and compare it without the system headers.
struct SocketAddressIn {
    uint16_t family = 0;
    uint16_t port = 0;    // network byte order
    uint32_t address = 0; // network byte order
    uint8_t zero[8] = {};
};
constexpr uint16_t kAddressFamilyInet = 2;

SocketHandle SockCreateStream();
SocketHandle SockCreateDatagram();

// Blocking connect to an IPv4 address (network byte order) and port (host order).
bool SockConnect(SocketHandle s, uint32_t addressNetOrder, uint16_t port);

// Bytes taken or read, or -1 with the error left for GetSocketError(). A receive of 0
// bytes means the peer closed its side. Sends never raise SIGPIPE.
long SockSend(SocketHandle s, const void* data, size_t length);
long SockReceive(SocketHandle s, void* data, size_t length);
// Copies up to length readable bytes without taking them from the socket: the count,
// 0 when the peer closed its side, or -1 with the error kept.
long SockPeek(SocketHandle s, void* data, size_t length);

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
// False, with the error kept, when the handle was not open.
bool SockClose(SocketHandle s);

// Binds to a local IPv4 address (network byte order) and port (host order).
bool SockBind(SocketHandle s, uint32_t addressNetOrder, uint16_t port);
bool SockSetBroadcast(SocketHandle s, bool broadcast);

// One datagram. A received datagram longer than the buffer is lost and reported as the
// error 10040 (message too long), as Windows Sockets does, instead of arriving cut.
long SockSendTo(SocketHandle s, const void* data, size_t length, const SocketAddressIn& to);
long SockReceiveFrom(SocketHandle s, void* data, size_t length, SocketAddressIn* from);

// Waits at most timeoutMs for the socket to become writable. A connect that failed does
// not count as writable (as with a select write set on Windows), so only a connection
// that is really up ends the wait.
bool SockWaitWritable(SocketHandle s, int timeoutMs);

} // namespace vortiq
