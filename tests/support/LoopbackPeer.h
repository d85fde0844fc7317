#pragma once

// A real TCP peer on 127.0.0.1 for socket tests: it listens on a free port, accepts one
// connection and moves raw bytes, so every test sees what really crossed the wire.

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vortiq::test {

class LoopbackPeer {
public:
    // receiveBuffer > 0 shrinks the accepted socket's receive window, so a peer that
    // does not read fills up quickly.
    explicit LoopbackPeer(int receiveBuffer = 0) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The size is set on the listening socket before listen, so the accepted connection takes
        // it over.
        if (receiveBuffer > 0) {
            ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port stays zero from value-initialisation, so bind gets a free port from the kernel
        // and getsockname reads back which one.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackPeer() {
        CloseConnection();
        if (m_listen >= 0) {
            ::close(m_listen);
        }
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    uint16_t Port() const { return m_port; }

    // False when no connection is pending within timeoutMs, when poll fails, or when accept4
    // fails.
    bool Accept(int timeoutMs = 5000) {
        pollfd entry{m_listen, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0) {
            return false;
        }
        m_conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        return m_conn >= 0;
    }

    // send may take fewer bytes than asked, so the loop moves through the buffer until all are
    // sent. MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. Any error or
    // zero return gives false, possibly after part of the data has gone.
    bool Write(const void* data, size_t length) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        while (length > 0) {
            const ssize_t n = ::send(m_conn, p, length, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            p += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    }
    bool Write(const std::vector<uint8_t>& bytes) { return Write(bytes.data(), bytes.size()); }

    // Reads exactly `count` bytes, or fewer when the time runs out or the stream ends.
    std::vector<uint8_t> Read(size_t count, int timeoutMs = 5000) {
        std::vector<uint8_t> bytes;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // Each pass works out the time left from the one deadline, so several partial reads
        // together never wait longer than timeoutMs.
        while (bytes.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd entry{m_conn, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            uint8_t chunk[65536];
            // Only the bytes still missing are asked for, so anything beyond count stays in the
            // socket for the next Read or ReadFrame.
            const size_t want = std::min(sizeof chunk, count - bytes.size());
            const ssize_t n = ::recv(m_conn, chunk, want, 0);
            // Zero means the other side closed the stream, and the bytes gathered so far are
            // returned short.
            if (n <= 0) {
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }

    // Setting m_conn back to -1 makes a second call, and the destructor's call, do nothing.
    void CloseConnection() {
        if (m_conn >= 0) {
            ::close(m_conn);
            m_conn = -1;
        }
    }
    int Connection() const { return m_conn; }

private:
    int m_listen = -1;
    // -1 until Accept succeeds, and again after CloseConnection; Write then fails at once.
    int m_conn = -1;
    uint16_t m_port = 0;
};

} // namespace vortiq::test
