#include "platform/SocketHandOver.h"

#include "platform/Process.h"
#include "platform/RuntimeDir.h"
#include "platform/SocketError.h"
#include "platform/Tick.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vortiq {
namespace {

// Longest single block on the poll: the waits notice a client that exited, and a moved
// test clock, this often.
constexpr int kPollSliceMs = 5;
// A client may start helpers that connect for it; deeper chains than this are not ours.
constexpr int kMaxAncestry = 64;

std::string CodeError(const char* call, int code) {
    char text[160];
    std::snprintf(text, sizeof text, "Error #%d in %s(): %s", code, call, SocketErrorText(code));
    return text;
}

std::string CallError(const char* call, int err) {
    return CodeError(call, WsaErrorFromErrno(err));
}

void SetError(std::string* errorText, std::string text) {
    if (errorText) {
        *errorText = std::move(text);
    }
}

bool ClientEnded(CProcess& client) {
    uint32_t code = 0;
    return !client.GetExitCode(&code) || code != kStillActive;
}

enum class WaitEnd { kReady, kClientEnded, kTimedOut };

// Waits until fd is readable, the client has ended, or boundMs have passed since start.
WaitEnd WaitReadable(int fd, CProcess& client, Tick start, uint32_t boundMs) {
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, kPollSliceMs) > 0) {
            return WaitEnd::kReady;
        }
        if (ClientEnded(client)) {
            return WaitEnd::kClientEnded;
        }
        if (TicksSince(start) >= boundMs) {
            return WaitEnd::kTimedOut;
        }
    }
}

// The parent of a process from /proc/<pid>/stat; -1 when it cannot be read.
pid_t ParentOf(pid_t pid) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    char stat[512];
    const ssize_t got = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (got <= 0) {
        return -1;
    }
    stat[got] = '\0';
    // The command name in parentheses may hold spaces and parentheses of its own.
    const char* nameEnd = std::strrchr(stat, ')');
    char state = 0;
    int parent = -1;
    if (!nameEnd || std::sscanf(nameEnd + 1, " %c %d", &state, &parent) != 2) {
        return -1;
    }
    return parent;
}

// Only the client itself, or a process it started, run by this user, may take the
// connection: anyone else able to reach the socket file must not get a logged-in session.
bool IsFromClient(int connection, pid_t client) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        peer.uid != ::geteuid()) {
        return false;
    }
    pid_t pid = peer.pid;
    for (int step = 0; step < kMaxAncestry && pid > 0; ++step) {
        if (pid == client) {
            return true;
        }
        pid = ParentOf(pid);
    }
    return false;
}

bool SendRecordWithSocket(int connection, SocketHandle session, std::string* errorText) {
    uint8_t record[kProtocolRecordSize] = {};
    iovec part{record, sizeof record};
    union {
        cmsghdr align;
        char bytes[CMSG_SPACE(sizeof(int))];
    } control{};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    const int handle = session;
    std::memcpy(CMSG_DATA(rights), &handle, sizeof handle);

    ssize_t sent;
    do {
        sent = ::sendmsg(connection, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof record)) {
        SetError(errorText, CallError("sendmsg", sent < 0 ? errno : EMSGSIZE));
        return false;
    }
    return true;
}

// The flush step: the client has everything once it closes its end. Whatever it may
// send meanwhile is dropped; the wait ends with its close, its exit or the bound.
void WaitForClientClose(int connection, CProcess& client) {
    const Tick start = GetTickCount32();
    for (;;) {
        if (WaitReadable(connection, client, start, CHandOverPipe::kFlushWaitMs) !=
            WaitEnd::kReady) {
            return;
        }
        char scrap[256];
        const ssize_t got = ::recv(connection, scrap, sizeof scrap, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            return;
        }
    }
}

} // namespace

bool CloseHandedOverSocket(SocketHandle s) {
    // SockClose is a plain close(); it never shuts the connection down.
    return SockClose(s);
}

SocketHandle DuplicateForInheritance(SocketHandle s) {
    // F_DUPFD, unlike F_DUPFD_CLOEXEC, leaves the copy inheritable; from 3 up so it can
    // never land on a standard descriptor that happens to be closed.
    const int copy = ::fcntl(s, F_DUPFD, 3);
    if (copy < 0) {
        SetLastSocketError(WsaErrorFromErrno(errno));
        return kInvalidSocket;
    }
    return copy;
}

bool StartWithInheritedSocket(const std::string& path, std::vector<std::string> switches,
                              SocketHandle session, CProcess* client, std::string* errorText) {
    const SocketHandle copy = DuplicateForInheritance(session);
    if (copy == kInvalidSocket) {
        SetError(errorText, CodeError("fcntl", GetLastSocketError()));
        return false;
    }
    switches.push_back("/SOCKET:" + std::to_string(copy));
    const bool started = client->Start(path, switches, copy, errorText);
    CloseHandedOverSocket(copy);
    return started;
}

CHandOverPipe::~CHandOverPipe() {
    Close();
}

bool CHandOverPipe::Create(uint32_t id, std::string* errorText) {
    Close();
    const std::string folder = GetRuntimeDir();
    if (folder.empty()) {
        SetError(errorText, "The runtime folder cannot be used");
        return false;
    }
    char name[16];
    std::snprintf(name, sizeof name, "/pipe-%08X", id);
    const std::string path = folder + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        SetError(errorText, "The hand-over socket path is too long: " + path);
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        SetError(errorText, CallError("socket", errno));
        return false;
    }
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        SetError(errorText, CallError("bind", errno));
        ::close(s);
        return false;
    }
    // The folder admits only this user already; the file says so on its own as well.
    const char* failed = ::chmod(path.c_str(), 0600) != 0 ? "chmod"
                         : ::listen(s, 4) != 0            ? "listen"
                                                          : nullptr;
    if (failed) {
        SetError(errorText, CallError(failed, errno));
        ::close(s);
        ::unlink(path.c_str());
        return false;
    }
    m_hListen = s;
    m_strPath = path;
    return true;
}

bool CHandOverPipe::HandOver(SocketHandle session, CProcess& client, std::string* errorText) {
    if (m_hListen < 0 || !client.IsStarted()) {
        SetError(errorText, "No hand-over socket or no client program");
        Close();
        return false;
    }
    const Tick start = GetTickCount32();
    int connection = -1;
    while (connection < 0) {
        switch (WaitReadable(m_hListen, client, start, kConnectWaitMs)) {
        case WaitEnd::kReady:
            connection = ::accept4(m_hListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0 && !IsFromClient(connection, client.GetProcessId())) {
                ::close(connection);
                connection = -1;
            }
            break;
        case WaitEnd::kClientEnded:
            SetError(errorText, "The client program ended before it took the connection");
            Close();
            return false;
        case WaitEnd::kTimedOut:
            SetError(errorText, "The client program did not take the connection in time");
            Close();
            return false;
        }
    }

    const bool sent = SendRecordWithSocket(connection, session, errorText);
    if (sent) {
        ::shutdown(connection, SHUT_WR);
        WaitForClientClose(connection, client);
    }
    ::close(connection);
    Close();
    return sent;
}

void CHandOverPipe::Close() {
    if (m_hListen >= 0) {
        ::close(m_hListen);
        m_hListen = -1;
        ::unlink(m_strPath.c_str());
    }
    m_strPath.clear();
}

} // namespace vortiq
