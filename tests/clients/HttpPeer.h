#pragma once

// A web server played by a script, on 127.0.0.1, for the answers a real server will not
// give (a time-out status, a response that never ends, a body of an exact odd size). It
// accepts connections one after another on its own thread and runs the script on each;
// the requests it read are kept for the test to look at after Join().

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vortiq::test {

class HttpPeer {
public:
    // One accepted connection, as the script sees it.
    class Connection {
    public:
        Connection(HttpPeer& owner, int fd, int index) : m_owner(owner), m_fd(fd), m_index(index) {}

        // The connection's number, from 0 in the order of acceptance.
        int Index() const { return m_index; }
        // The port the peer listens on, for scripts that send the client back to it.
        uint16_t LocalPort() const {
            sockaddr_in address{};
            socklen_t length = sizeof address;
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
            return ntohs(address.sin_port);
        }

        // Reads up to and including the blank line that ends a request; empty when the
        // client closed or nothing came within the wait.
        std::string ReadRequest(int timeoutMs = 10000) {
            std::string request;
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            while (request.find("\r\n\r\n") == std::string::npos) {
                if (!WaitReadable(deadline)) {
                    return {};
                }
                char c;
                if (::recv(m_fd, &c, 1, 0) != 1) {
                    return {};
                }
                request.push_back(c);
            }
            m_owner.Record(request);
            return request;
        }

        bool Send(const std::string& bytes) {
            size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n =
                    ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0) {
                    return false;
                }
                done += static_cast<size_t>(n);
            }
            return true;
        }

        // Waits until every byte sent has reached the client's socket (acknowledged on
        // loopback), so a test knows the data stands ready for the reader.
        bool WaitDelivered(int timeoutMs = 10000) {
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            while (std::chrono::steady_clock::now() < deadline) {
                int unacknowledged = 0;
                if (::ioctl(m_fd, TIOCOUTQ, &unacknowledged) != 0) {
                    return false;
                }
                if (unacknowledged == 0) {
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return false;
        }

        // Keeps the connection open until the client closes it (or the wait runs out).
        void HoldUntilClosed(int timeoutMs = 20000) {
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            char sink[4096];
            while (WaitReadable(deadline)) {
                if (::recv(m_fd, sink, sizeof sink, 0) <= 0) {
                    return;
                }
            }
        }

    private:
        bool WaitReadable(std::chrono::steady_clock::time_point deadline) {
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count();
                if (left <= 0 || m_owner.m_stop) {
                    return false;
                }
                pollfd entry{m_fd, POLLIN, 0};
                const int rc = ::poll(&entry, 1, static_cast<int>(std::min<long>(left, 50)));
                if (rc > 0) {
                    return true;
                }
            }
        }

        HttpPeer& m_owner;
        int m_fd;
        int m_index;
    };

    using Script = std::function<void(Connection&)>;

    // Serves at most maxConnections connections, each with the script.
    explicit HttpPeer(Script script, int maxConnections = 1) : m_script(std::move(script)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, maxConnections] { Serve(maxConnections); });
    }
    ~HttpPeer() {
        m_stop = true;
        Join();
        ::close(m_listen);
    }
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    uint16_t Port() const { return m_port; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    int Accepted() const { return m_accepted; }

    // Ends the serving thread: it stops waiting for further connections.
    void Join() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    void Record(const std::string& request) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
    }

    void Serve(int maxConnections) {
        for (int index = 0; index < maxConnections && !m_stop; ++index) {
            int fd = -1;
            while (fd < 0 && !m_stop) {
                pollfd entry{m_listen, POLLIN, 0};
                if (::poll(&entry, 1, 50) > 0) {
                    fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                }
            }
            if (fd < 0) {
                return;
            }
            ++m_accepted;
            Connection connection(*this, fd, index);
            m_script(connection);
            ::close(fd);
        }
    }

    Script m_script;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

} // namespace vortiq::test
