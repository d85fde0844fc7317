/*
 * Runs the nginx binary at a fixed path as a child process that serves a private folder over
 * loopback, for tests that need a real HTTP peer. Start chooses a free port, writes a config that
 * keeps every path inside the folder, spawns nginx, and polls until a TCP connect succeeds. If any
 * of these steps fails, Start stops the child and tries again with a fresh port. Stop, which the
 * destructor also calls, sends SIGTERM, escalates to SIGKILL after a grace period, and always
 * reaps the child. AddFile and Root place content under the served root and can be called before
 * or after Start.
 */
#pragma once

// A real web server for the download tests and the benchmark: Debian's nginx, run as the
// current user in the foreground with its configuration, pid, logs and temporary files
// all in a private folder, listening on 127.0.0.1 only, on a free port.

#include "tests/clients/TempFolder.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Declared here so Spawn can pass the test's own environment on to nginx through posix_spawn.
extern char** environ;

namespace vortiq::test {

class NginxServer {
public:
    static constexpr const char* kBinary = "/usr/sbin/nginx";

    // Succeeds only when this user may execute the binary, so a machine without the package gets
    // an error text from Start instead of a failed spawn.
    static bool Installed() { return ::access(kBinary, X_OK) == 0; }

    // `locations` is placed inside the server block; "$server_port" in it names the port.
    explicit NginxServer(std::string locations = "") : m_locations(std::move(locations)) {}
    // Stops and reaps any running child, so no nginx process outlives the object.
    ~NginxServer() { Stop(); }
    // Copying is barred because every copy would signal and reap the same m_pid in its own
    // destructor.
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // The folder served as the site's root.
    std::string Root() const { return m_folder / "www"; }
    // The path is taken relative to Root; the result is whatever WriteFile reports.
    bool AddFile(const std::string& path, const std::string& bytes) {
        return WriteFile(Root() + "/" + path, bytes);
    }

    // Starts the server and waits until it accepts connections. A port taken between
    // choosing and binding it is retried with another one.
    bool Start() {
        // Both a missing binary and an unusable folder end here before any process is spawned.
        if (!m_folder.Ok() || !Installed()) {
            m_error = "nginx is not installed (" + std::string(kBinary) + ")";
            return false;
        }
        // FreePort closes its probe socket, so another process can take the port before nginx
        // binds it. nginx then exits, AwaitListening notices the exit, and the next attempt picks
        // a new port.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = FreePort();
            if (m_port != 0 && WriteConfig() && Spawn() && AwaitListening()) {
                return true;
            }
            // Reaps a child that started but never accepted connections, so the next attempt
            // begins with m_pid at -1.
            Stop();
        }
        // stderr.log is opened for appending, so this text can hold output from every attempt, not
        // just the last one.
        m_error = "nginx did not start: " + ReadFile(m_folder / "error.log") +
                  ReadFile(m_folder / "stderr.log");
        return false;
    }

    void Stop() {
        // A pid of -1 means no child is running, so repeated calls, including the one in the
        // destructor, do nothing.
        if (m_pid <= 0) {
            return;
        }
        ::kill(m_pid, SIGTERM);
        // The child gets 5 s to exit on SIGTERM, checked every 5 ms. After that it is killed and
        // waited on with blocking, so no zombie is left behind.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // waitpid returns 0 while the child runs. It returns the pid once the child is reaped, or
        // -1 on error, and both of those end the loop.
        while (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_pid = -1;
    }

    uint16_t Port() const { return m_port; }
    std::string HostAndPort() const { return "127.0.0.1:" + std::to_string(m_port); }
    const std::string& Error() const { return m_error; }

private:
    // Binds to loopback with port 0, taken from the value-initialised address, so the kernel picks
    // the port; getsockname then reads it back. Any failure, including a failed socket call,
    // returns 0, which Start treats as a failed attempt.
    static uint16_t FreePort() {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        uint16_t port = 0;
        if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
        ::close(s);
        return port;
    }

    // Uses m_port, so this must run after FreePort in each attempt.
    bool WriteConfig() {
        const std::string dir = m_folder.Path();
        std::string locations = m_locations;
        // "daemon off" and "master_process off" keep nginx as a single foreground process, so
        // m_pid is the process that serves and signalling it ends the server. The pid file, error
        // log and temp paths all point into the private folder, so nothing is written outside it.
        const std::string conf = "daemon off;\n"
                                 "master_process off;\n"
                                 "worker_processes 1;\n"
                                 "pid " +
                                 dir +
                                 "/nginx.pid;\n"
                                 "error_log " +
                                 dir +
                                 "/error.log warn;\n"
                                 "events { worker_connections 64; }\n"
                                 "http {\n"
                                 "  access_log off;\n"
                                 "  client_body_temp_path " +
                                 dir +
                                 "/tmp/body;\n"
                                 "  proxy_temp_path " +
                                 dir +
                                 "/tmp/proxy;\n"
                                 "  fastcgi_temp_path " +
                                 dir +
                                 "/tmp/fastcgi;\n"
                                 "  uwsgi_temp_path " +
                                 dir +
                                 "/tmp/uwsgi;\n"
                                 "  scgi_temp_path " +
                                 dir +
                                 "/tmp/scgi;\n"
                                 "  default_type application/octet-stream;\n"
                                 "  sendfile on;\n"
                                 "  keepalive_timeout 300s;\n"
                                 "  server {\n"
                                 "    listen 127.0.0.1:" +
                                 std::to_string(m_port) +
                                 ";\n"
                                 "    root " +
                                 Root() + ";\n" + locations +
                                 "\n  }\n"
                                 "}\n";
        std::error_code ignored;
        // Errors are ignored here; only the result of writing the config decides whether this step
        // succeeds.
        std::filesystem::create_directories(dir + "/tmp", ignored);
        std::filesystem::create_directories(Root(), ignored);
        return WriteFile(dir + "/nginx.conf", conf);
    }

    bool Spawn() {
        const std::string dir = m_folder.Path();
        const std::string conf = dir + "/nginx.conf";
        const std::string prefix = dir + "/";
        const std::string errorLog = dir + "/error.log";
        const std::string output = dir + "/stderr.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output is appended to stderr.log, and descriptor 2 is then duplicated from 1, so both
        // streams land in the file that Start reads on failure.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // -p sets the prefix, -c the config, and -e the error log. Because of -e, messages written
        // before the config is read also go to the private folder.
        const char* argv[] = {kBinary,      "-p", prefix.c_str(),   "-c",
                              conf.c_str(), "-e", errorLog.c_str(), nullptr};
        const int rc = ::posix_spawn(&m_pid, kBinary, &actions, nullptr,
                                     const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns an error number rather than setting errno, and m_pid is reset
        // because its value after a failed spawn cannot be relied on.
        if (rc != 0) {
            m_pid = -1;
            return false;
        }
        return true;
    }

    bool AwaitListening() {
        // Gives nginx up to 10 s to accept a connection, probing every 10 ms.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // The child has already exited, for example because the port was taken. It is reaped
            // here, so Stop will not wait on it, and the false result lets Start retry.
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(m_port);
            // A successful connect means nginx is accepting; the probe socket is closed at once.
            const bool up =
                ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(s);
            if (up) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    TempFolder m_folder;
    std::string m_locations;
    std::string m_error;
    // Stays 0 until Start picks a port, so Port and HostAndPort are only meaningful after Start
    // succeeds.
    uint16_t m_port = 0;
    // -1 whenever no child is running or one has already been reaped.
    pid_t m_pid = -1;
};

} // namespace vortiq::test
