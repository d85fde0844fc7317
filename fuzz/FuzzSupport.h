#pragma once

// Shared pieces of the fuzz targets: a guard that keeps networked targets inside a
// private network namespace, a clock that lets time-outs pass at once when no more bytes
// can come, a peer on loopback that plays the fuzz input as its side of a connection,
// and a socket pair pre-filled with the input.

#include "platform/Tick.h"
#include "tests/support/Isolation.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vortiq::fuzz {

// Inputs larger than this are refused: a peer writes the whole input before the code
// under test reads it, and it must fit the socket buffers without a reader.
constexpr size_t kMaxStreamInput = 48 * 1024;

// Host names are looked up and addresses connected to by some targets: they must never
// run where that could reach a real network.
inline void RequirePrivateNetwork() {
    if (!vortiq::test::InPrivateNetwork()) {
        std::fprintf(stderr, "fuzz: this target must run inside scripts/in-private-net\n");
        std::abort();
    }
}

// The tick source of the targets. Time normally moves 1 ms per reading. When the probe
// says that nothing more can ever arrive (the peer has written everything and it has all
// been taken), time jumps far ahead, so every wait ends by its time-out at once instead
// of sleeping through it: the outcome is the same, the fuzzer just does not wait. While
// messages that were put aside might still be asked for, the probe reports them with a
// count instead: time then moves slowly for a few readings, long enough for a waiter to
// take its message, and jumps only when that count has stood still for longer.
class FuzzClock {
public:
    // kBusy, kDrained, or a count (above 0) of messages put aside.
    static constexpr int kBusy = -1;
    static constexpr int kDrained = 0;
    using IdleProbe = std::function<int()>;
    static constexpr Tick kIdleJumpMs = 1000000;
    static constexpr int kStillReadings = 2;

    static void Install(IdleProbe probe = {}) {
        Probe() = std::move(probe);
        SetTickSource(&Now);
    }
    static Tick Now() {
        static int lastState = kBusy;
        static int still = 0;
        const IdleProbe& probe = Probe();
        const int state = probe ? probe() : kBusy;
        still = state == lastState ? still + 1 : 0;
        lastState = state;
        const bool jump = state == kDrained || (state > 0 && still >= kStillReadings);
        Current() += jump ? kIdleJumpMs : 1;
        return Current();
    }

private:
    static IdleProbe& Probe() {
        static IdleProbe probe;
        return probe;
    }
    static Tick& Current() {
        static Tick now = 1000;
        return now;
    }
};

// Bytes readable on a socket without waiting; 0 when it cannot be asked.
inline int PendingOn(int fd) {
    int count = 0;
    return fd >= 0 && ::ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

// A connected socket pair with the input already in it: the code under test owns one end
// and reads the input, then the end of the stream. The other end stays open for what the
// code sends (nobody reads it) until Close.
class PrefilledPair {
public:
    PrefilledPair(const uint8_t* data, size_t size) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            return;
        }
        const int big = 1 << 20;
        ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
        ::setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        size_t done = 0;
        while (done < size) {
            const ssize_t n =
                ::send(ends[0], data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        ::shutdown(ends[0], SHUT_WR);
        if (done < size) {
            ::close(ends[0]);
            ::close(ends[1]);
            return;
        }
        m_own = ends[1];
        m_peer = ends[0];
    }
    ~PrefilledPair() { Close(); }
    PrefilledPair(const PrefilledPair&) = delete;
    PrefilledPair& operator=(const PrefilledPair&) = delete;

    bool IsValid() const { return m_peer >= 0; }
    // The end for the code under test, which takes it over (and closes it).
    int Own() const { return m_own; }
    void Close() {
        if (m_peer >= 0) {
            ::close(m_peer);
            m_peer = -1;
        }
    }

private:
    int m_own = -1;
    int m_peer = -1;
};

// A TCP peer on 127.0.0.1 that plays one fuzz input per connection, from its own thread
// (the code under test connects and reads within one call): it accepts, writes the whole
// input, ends its sending side, and then reads and drops whatever the code sends until
// that side closes or Finish is called.
class FeedingPeer {
public:
    FeedingPeer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 8) != 0) {
            std::perror("fuzz: loopback listener");
            std::abort();
        }
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            std::abort();
        }
        m_thread = std::thread([this] { Run(); });
        m_thread.detach(); // lives as long as the fuzzing process
    }
    FeedingPeer(const FeedingPeer&) = delete;
    FeedingPeer& operator=(const FeedingPeer&) = delete;

    uint16_t Port() const { return m_port; }

    // The input for the next connection; valid until Finish returns.
    void Arm(const uint8_t* data, size_t size) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pData = data;
        m_nSize = size;
        m_bWritten = false;
        m_phase = kArmed;
        m_changed.notify_all();
    }
    // Whether the whole input now stands on the connection (or nobody connected).
    bool Written() const { return m_bWritten.load(); }
    // Ends the connection of this input and drops any other that came meanwhile.
    void Finish() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_phase = kFinishing;
        m_changed.notify_all();
        const char byte = 1;
        (void)!::write(m_wake[1], &byte, 1);
        m_changed.wait(lock, [this] { return m_phase == kIdle; });
    }

private:
    enum Phase { kIdle, kArmed, kFinishing };

    bool Finishing() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_phase == kFinishing;
    }

    // Waits for fd to be readable or for Finish; false on Finish.
    bool WaitReadable(int fd) {
        for (;;) {
            pollfd entries[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            ::poll(entries, 2, 100);
            if (entries[1].revents != 0 || Finishing()) {
                return false;
            }
            if (entries[0].revents != 0) {
                return true;
            }
        }
    }

    void Serve() {
        int conn = -1;
        while (conn < 0 && WaitReadable(m_listen)) {
            conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (conn >= 0) {
            size_t done = 0;
            while (done < m_nSize) {
                const ssize_t n = ::send(conn, m_pData + done, m_nSize - done, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                done += static_cast<size_t>(n);
            }
            ::shutdown(conn, SHUT_WR);
            m_bWritten = true;
            char sink[4096];
            while (WaitReadable(conn) && ::recv(conn, sink, sizeof sink, 0) > 0) {
            }
            ::close(conn);
        }
        m_bWritten = true;
    }

    void Run() {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return m_phase != kIdle; });
            }
            Serve();
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_phase == kFinishing; });
            char drain[64];
            while (::read(m_wake[0], drain, sizeof drain) > 0) {
            }
            // A connection made after the input's own one belongs to no input.
            for (int extra; (extra = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                ::close(extra);
            }
            m_phase = kIdle;
            m_changed.notify_all();
        }
    }

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    uint16_t m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Phase m_phase = kIdle;
    const uint8_t* m_pData = nullptr;
    size_t m_nSize = 0;
    std::atomic<bool> m_bWritten{false};
};

} // namespace vortiq::fuzz
