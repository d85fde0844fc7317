#include "platform/Sockets.h"

#include "platform/SocketError.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vortiq {
namespace {

void KeepErrno() {
    SetLastSocketError(WsaErrorFromErrno(errno));
}

SocketHandle Create(int type, int protocol) {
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

bool SockPendingBytes(SocketHandle s, uint32_t* count) {
    int available = 0;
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
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &length) != 0) {
        return WsaErrorFromErrno(errno);
    }
    return WsaErrorFromErrno(err);
}

bool SockWaitReadable(SocketHandle s, int timeoutMs) {
    pollfd entry{s, POLLIN, 0};
    const int rc = ::poll(&entry, 1, timeoutMs);
    return rc > 0;
}

bool SockResolveHost(const std::string& name, uint32_t* addressNetOrder) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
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

void SockClose(SocketHandle s) {
    if (s != kInvalidSocket) {
        ::close(s);
    }
}

} // namespace vortiq
