/*
 * Opens a non-blocking IPv4 listening socket for one role and, whenever the event loop reports it
 * readable, accepts every queued connection. Each accepted connection is wrapped in a
 * CSimConnection with a fresh session from the factory, started, and handed to the loop, which
 * then owns it. Construction goes through Open, because only Open learns the port actually bound,
 * which differs from the requested one when port 0 is asked for.
 */
#include "tools/sim/Listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vortiq::sim {

namespace {

std::string AddressText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

} // namespace

std::unique_ptr<CListener> CListener::Open(const char* role, uint32_t addressNetOrder,
                                           uint16_t port, CEventLoop& loop, CSimLog& log,
                                           SessionFactory factory, std::string* error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    // SO_REUSEADDR lets a restarted simulator bind a port whose earlier connections are still in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = addressNetOrder;
    address.sin_port = htons(port);
    // getsockname rewrites address with what was really bound, so with port 0 the kernel-chosen
    // port is what Port() reports.
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        *error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<CListener>(
        new CListener(role, fd, ntohs(address.sin_port), loop, log, std::move(factory)));
}

CListener::CListener(const char* role, int fd, uint16_t port, CEventLoop& loop, CSimLog& log,
                     SessionFactory factory)
    : m_pszRole(role), m_hSocket(fd), m_nPort(port), m_loop(loop), m_log(log),
      m_factory(std::move(factory)) {}

CListener::~CListener() {
    ::close(m_hSocket);
}

short CListener::WantedEvents() const {
    return POLLIN;
}

void CListener::OnEvents(short revents) {
    (void)revents;
    // The socket is non-blocking, so accepting in a loop drains every pending connection on one
    // readiness report and stops at EAGAIN; revents is not needed for that.
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(m_hSocket, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return;
            }
            // A connection reset while it waited in the queue costs only itself.
            if (errno == ECONNABORTED || errno == EPROTO || errno == EINTR) {
                continue;
            }
            // Other errors end this round; connections still queued stay readable to poll and are
            // tried on the next report.
            m_log.Line(std::string(m_pszRole) +
                       " accept-failed error=" + CSimLog::Token(std::strerror(errno)));
            return;
        }
        // Answers leave as soon as they are written, as a System's would.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Each connection gets its own session from the factory, so no session state is shared
        // between peers; the loop takes ownership once the connection is started.
        auto connection = std::make_unique<CSimConnection>(fd, m_log, m_factory());
        connection->LogEvent("accept", "peer=" + AddressText(peer));
        connection->Start();
        m_loop.Add(std::move(connection));
    }
}

} // namespace vortiq::sim
