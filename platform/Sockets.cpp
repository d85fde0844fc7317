/*
 * Implements the socket calls over POSIX IPv4 sockets. Each failing call turns errno into a
 * Windows Sockets code through KeepErrno and stores it as the calling thread's last socket error,
 * where GetSocketError finds it. Blocking calls retry on EINTR so that a signal never shows up as
 * a failure. Sockets are opened close-on-exec, and SocketAddressIn is copied field by field to and
 * from sockaddr_in.
 */
#include "platform/Sockets.h"

#include "platform/SocketError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace vortiq {
namespace {

// Must run straight after the failing call, before anything else can overwrite errno.
void KeepErrno() {
    SetLastSocketError(WsaErrorFromErrno(errno));
}

// These checks keep SocketAddressIn the same size as sockaddr_in and its family value equal to
// AF_INET, so a caller's address needs no family translation.
static_assert(sizeof(SocketAddressIn) == sizeof(sockaddr_in));
static_assert(kAddressFamilyInet == AF_INET);

// Fields are copied unchanged, so port and address stay in network byte order on both sides.
sockaddr_in ToSystem(const SocketAddressIn& in) {
    sockaddr_in out{};
    out.sin_family = in.family;
    out.sin_port = in.port;
    out.sin_addr.s_addr = in.address;
    std::memcpy(out.sin_zero, in.zero, sizeof out.sin_zero);
    return out;
}

SocketAddressIn FromSystem(const sockaddr_in& in) {
    SocketAddressIn out;
    out.family = in.sin_family;
    out.port = in.sin_port;
    out.address = in.sin_addr.s_addr;
    std::memcpy(out.zero, in.sin_zero, sizeof out.zero);
    return out;
}

SocketHandle Create(int type, int protocol) {
    // SOCK_CLOEXEC sets close-on-exec at creation, leaving no gap in which a program started by
    // another thread could inherit the socket.
    const int s = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    if (s < 0) {
        KeepErrno();
        return kInvalidSocket;
    }
    return s;
}

} // namespace

SocketHandle SockCreateStream() {
    return Create(SOCK_STREAM, IPPROTO_TCP);
}

SocketHandle SockCreateDatagram() {
    return Create(SOCK_DGRAM, IPPROTO_UDP);
}

bool SockConnect(SocketHandle s, uint32_t addressNetOrder, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = addressNetOrder;
    address.sin_port = htons(port);
    int rc;
    do {
        rc = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        KeepErrno();
        return false;
    }
    return true;
}

long SockSend(SocketHandle s, const void* data, size_t length) {
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a send on a closed connection into an EPIPE failure instead of a
        // SIGPIPE that would end the process.
        n = ::send(s, data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        KeepErrno();
    }
    return static_cast<long>(n);
}

long SockReceive(SocketHandle s, void* data, size_t length) {
    ssize_t n;
    do {
        n = ::recv(s, data, length, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        KeepErrno();
    }
    return static_cast<long>(n);
}

long SockPeek(SocketHandle s, void* data, size_t length) {
    ssize_t n;
    do {
        n = ::recv(s, data, length, MSG_PEEK);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        KeepErrno();
    }
    return static_cast<long>(n);
}

bool SockPendingBytes(SocketHandle s, uint32_t* count) {
    int available = 0;
    // FIONREAD fills in an int; a negative value is reported as 0 so that the unsigned count
    // cannot wrap.
    if (::ioctl(s, FIONREAD, &available) != 0) {
        KeepErrno();
        return false;
    }
    *count = available > 0 ? static_cast<uint32_t>(available) : 0;
    return true;
}

bool SockSetNonBlocking(SocketHandle s, bool nonBlocking) {
    const int flags = ::fcntl(s, F_GETFL);
    if (flags < 0) {
        KeepErrno();
        return false;
    }
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    // F_SETFL runs only when the flag really changes; asking for non-blocking on a socket that is
    // already O_NONBLOCK makes no second call.
    if (wanted != flags && ::fcntl(s, F_SETFL, wanted) != 0) {
        KeepErrno();
        return false;
    }
    return true;
}

bool SockSetNoDelay(SocketHandle s, bool noDelay) {
    const int on = noDelay ? 1 : 0;
    if (::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        KeepErrno();
        return false;
    }
    return true;
}

int SockPendingError(SocketHandle s) {
    int err = 0;
    socklen_t length = sizeof err;
    // A failing getsockopt reports its own errno. Reading SO_ERROR also clears the pending error,
    // so a second call sees none.
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &length) != 0) {
        return WsaErrorFromErrno(errno);
    }
    return WsaErrorFromErrno(err);
}

bool SockWaitReadable(SocketHandle s, int timeoutMs) {
    // Sets no last socket error, and a poll failure returns false just as a time-out does.
    pollfd entry{s, POLLIN, 0};
    const int rc = ::poll(&entry, 1, timeoutMs);
    return rc > 0;
}

bool SockResolveHost(const std::string& name, uint32_t* addressNetOrder) {
    addrinfo hints{};
    // Only IPv4 is asked for. SOCK_STREAM keeps getaddrinfo from listing each address once per
    // socket type, and only the first entry is used.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        // A success that returns no entries is reported as host not found.
        SetLastSocketError(rc != 0 ? WsaErrorFromLookup(rc) : kWsaHostNotFound);
        return false;
    }
    *addressNetOrder = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return true;
}

bool SockShutdownReceive(SocketHandle s) {
    if (::shutdown(s, SHUT_RD) != 0) {
        KeepErrno();
        return false;
    }
    return true;
}

bool SockClose(SocketHandle s) {
    // An invalid handle is rejected without a system call and reported as 10038 (not a socket).
    if (s == kInvalidSocket) {
        SetLastSocketError(kWsaNotSocket);
        return false;
    }
    if (::close(s) != 0) {
        KeepErrno();
        return false;
    }
    return true;
}

bool SockBind(SocketHandle s, uint32_t addressNetOrder, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = addressNetOrder;
    address.sin_port = htons(port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        KeepErrno();
        return false;
    }
    return true;
}

bool SockSetBroadcast(SocketHandle s, bool broadcast) {
    const int on = broadcast ? 1 : 0;
    if (::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        KeepErrno();
        return false;
    }
    return true;
}

long SockSendTo(SocketHandle s, const void* data, size_t length, const SocketAddressIn& to) {
    const sockaddr_in address = ToSystem(to);
    ssize_t n;
    do {
        n = ::sendto(s, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                     sizeof address);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        KeepErrno();
    }
    return static_cast<long>(n);
}

long SockReceiveFrom(SocketHandle s, void* data, size_t length, SocketAddressIn* from) {
    // recvmsg is used because its msg_flags carries MSG_TRUNC, which shows that the datagram was
    // longer than the buffer.
    sockaddr_in address{};
    iovec part{data, length};
    msghdr message{};
    message.msg_name = &address;
    message.msg_namelen = sizeof address;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t n;
    do {
        n = ::recvmsg(s, &message, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        KeepErrno();
        return -1;
    }
    // The sender is stored only for an IPv4 address, and before the size check, so a truncated
    // datagram still reports where it came from.
    if (from && address.sin_family == AF_INET) {
        *from = FromSystem(address);
    }
    // For example, a 600-byte datagram read into a 512-byte buffer returns -1 with 10040 instead
    // of 512 cut bytes.
    if (message.msg_flags & MSG_TRUNC) {
        SetLastSocketError(kWsaMessageSize);
        return -1;
    }
    return static_cast<long>(n);
}

bool SockWaitWritable(SocketHandle s, int timeoutMs) {
    pollfd entry{s, POLLOUT, 0};
    // Both a time-out and a poll failure count as not writable.
    if (::poll(&entry, 1, timeoutMs) <= 0) {
        return false;
    }
    // A failed connect reports POLLOUT together with POLLERR or POLLHUP, so either of these
    // rejects the wait; SockPendingError then gives the reason.
    return (entry.revents & POLLOUT) != 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

} // namespace vortiq
