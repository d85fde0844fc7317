/*
 * Gets the connection socket in one of two ways, chosen by TakeConnection. An inherited descriptor
 * is only checked and marked close-on-exec. The socket-file path connects to a Unix stream socket,
 * reads the fixed-size record in however many pieces arrive, and keeps the one descriptor passed
 * alongside as SCM_RIGHTS data. Progress lines go to out. On failure each helper closes the
 * descriptors it opened or received and returns -1 with error filled in.
 */
#include "tools/sample-client/TakeConnection.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vortiq::sample {
namespace {

// The record the launcher sends ahead of the socket (Windows Sockets' protocol record).
constexpr size_t kRecordSize = 372;

// Reads errno when called, so it must run before anything else can change errno.
std::string SystemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

int TakeInherited(int handle, std::string* error) {
    int type = 0;
    socklen_t length = sizeof type;
    // Fails for a number that is not open, such as the default -1, or for a descriptor that is not
    // a socket; the message then carries that system error.
    if (::getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
        *error = SystemError(("Descriptor " + std::to_string(handle)).c_str());
        return -1;
    }
    if (type != SOCK_STREAM) {
        *error = "Descriptor " + std::to_string(handle) + " is not a stream socket";
        return -1;
    }
    // A program this client starts has no business with the connection.
    ::fcntl(handle, F_SETFD, FD_CLOEXEC);
    return handle;
}

// Keeps the first descriptor that came along and closes any further ones.
void CollectDescriptors(msghdr& message, int* handle) {
    for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
        if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        // The payload length of each part, less its header, gives the descriptor count: a part
        // carrying two holds 2 * sizeof(int) bytes beyond CMSG_LEN(0).
        const size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(part) + i * sizeof(int), sizeof fd);
            // Descriptors may come with any piece of the record, so handle persists across calls
            // and only the first one over all pieces is kept.
            if (*handle < 0) {
                *handle = fd;
            } else {
                ::close(fd);
            }
        }
    }
}

int ReceiveRecord(int pipe, std::FILE* out, std::string* error) {
    uint8_t record[kRecordSize];
    size_t got = 0;
    int handle = -1;
    // The record can arrive split over several recvmsg calls; got counts the bytes so far, and
    // each call fills the rest of the buffer from there.
    while (got < kRecordSize) {
        pollfd entry{pipe, POLLIN, 0};
        const int ready = ::poll(&entry, 1, kLauncherWaitMs);
        // A signal restarts the wait with the full kLauncherWaitMs; a timeout (0) or any other
        // poll failure ends the loop.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            *error = "No record from the launcher in time";
            break;
        }
        iovec part{record + got, kRecordSize - got};
        union {
            cmsghdr align;
            // Room for four descriptors, so a few extra ones are still received and closed; only a
            // longer list sets MSG_CTRUNC.
            char bytes[CMSG_SPACE(4 * sizeof(int))];
        } control{};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control.bytes;
        message.msg_controllen = sizeof control.bytes;
        // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec as they arrive, so a program
        // started later does not inherit them.
        const ssize_t n = ::recvmsg(pipe, &message, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *error = SystemError("recvmsg");
            break;
        }
        // Descriptors are collected before any error check, so those that came with a failing read
        // end up in handle or are closed.
        CollectDescriptors(message, &handle);
        if (message.msg_flags & MSG_CTRUNC) {
            *error = "The launcher sent more than one descriptor";
            break;
        }
        if (n == 0) {
            *error = "The launcher closed the socket file's connection after " +
                     std::to_string(got) + " of " + std::to_string(kRecordSize) + " bytes";
            break;
        }
        got += static_cast<size_t>(n);
    }
    // A break only happens while got is below kRecordSize, so this message is set only when the
    // whole record arrived and no other error was recorded.
    if (got == kRecordSize && handle < 0) {
        *error = "The record came without a socket";
    }
    if (got != kRecordSize || handle < 0) {
        // On any failure a descriptor already received is closed, so none stays open in the
        // process.
        if (handle >= 0) {
            ::close(handle);
        }
        return -1;
    }
    std::fprintf(out, "RECORD %zu\n", got);
    std::fflush(out);
    return handle;
}

int TakeFromFile(const std::string& path, std::FILE* out, std::string* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating zero, hence >=; the memcpy below copies path.size()
    // + 1 bytes to include it.
    if (path.size() >= sizeof address.sun_path) {
        *error = "Socket file path too long: " + path;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int pipe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (pipe < 0) {
        *error = SystemError("socket");
        return -1;
    }
    if (::connect(pipe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        *error = SystemError(("connect to " + path).c_str());
        ::close(pipe);
        return -1;
    }
    std::fprintf(out, "CONNECTED\n");
    std::fflush(out);
    // The pipe is closed after ReceiveRecord whether or not the record was read.
    const int handle = ReceiveRecord(pipe, out, error);
    // Closing is what tells the launcher that the record has been read.
    ::close(pipe);
    return handle;
}

} // namespace

int TakeConnection(const ClientOptions& options, std::FILE* out, std::string* error) {
    // A non-empty socketFile wins, so socketHandle is used only when /SOCKFILE: was not given.
    if (!options.socketFile.empty()) {
        return TakeFromFile(options.socketFile, out, error);
    }
    return TakeInherited(options.socketHandle, error);
}

} // namespace vortiq::sample
