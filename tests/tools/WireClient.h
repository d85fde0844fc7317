#pragma once

// The launcher's side of the wire, written by hand for the simulator's tests: a blocking
// loopback client and byte builders that owe nothing to the launcher's own message code,
// so the tests check the simulator against the protocol and not against that code.

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vortiq::test {

using Bytes = std::vector<uint8_t>;

inline void PutLe16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutLe32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// An 8-bit text: length word, bytes, zeros up to a multiple of 4.
inline void PutText(Bytes& out, const std::string& text) {
    PutLe32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), (4 - text.size() % 4) % 4, 0);
}

inline Bytes Frame(uint16_t queryId, uint16_t code, const Bytes& payload = {}) {
    Bytes frame;
    PutLe16(frame, queryId);
    PutLe16(frame, code);
    PutLe32(frame, static_cast<uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

constexpr std::string_view kOpeningLine = "CONNECTSERVERHOST\r\n\r\n";

struct Message {
    uint16_t queryId = 0;
    uint16_t code = 0;
    Bytes payload;
    Bytes raw; // header and payload as received
};

class WireClient {
public:
    static constexpr int kBudgetMs = 5000;

    explicit WireClient(uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        m_bConnected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~WireClient() { Close(); }
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    bool IsConnected() const { return m_bConnected; }

    bool Send(const Bytes& bytes) {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    bool Send(const std::string& text) { return Send(Bytes(text.begin(), text.end())); }

    // Exactly `count` bytes, or fewer when the stream ends or kBudgetMs passes.
    Bytes Read(size_t count) {
        Bytes bytes;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kBudgetMs);
        while (bytes.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd entry{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0) {
                break;
            }
            uint8_t chunk[4096];
            const size_t want = std::min(sizeof chunk, count - bytes.size());
            const ssize_t n = ::recv(m_fd, chunk, want, 0);
            if (n <= 0) {
                m_bEnded = true;
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }

    // The next whole message; false when it did not arrive complete.
    bool ReadMessage(Message* message) {
        const Bytes header = Read(8);
        if (header.size() != 8) {
            return false;
        }
        message->queryId = static_cast<uint16_t>(header[0] | header[1] << 8);
        message->code = static_cast<uint16_t>(header[2] | header[3] << 8);
        const uint32_t length = static_cast<uint32_t>(header[4]) | header[5] << 8 |
                                header[6] << 16 | static_cast<uint32_t>(header[7]) << 24;
        message->payload = Read(length);
        message->raw = header;
        message->raw.insert(message->raw.end(), message->payload.begin(), message->payload.end());
        return message->payload.size() == length;
    }

    // True when the peer closed the stream; the bytes it still sent land in *rest.
    bool ReadUntilClosed(Bytes* rest) {
        while (!m_bEnded) {
            const Bytes more = Read(65536);
            if (more.empty() && !m_bEnded) {
                return false;
            }
            rest->insert(rest->end(), more.begin(), more.end());
        }
        return true;
    }

    void Close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd = -1;
    bool m_bConnected = false;
    bool m_bEnded = false;
};

} // namespace vortiq::test
