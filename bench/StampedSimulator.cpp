/*
 * Starts the simulator as a child with its standard output on a pipe, and a reader thread splits
 * what arrives into lines, stamping every line that one read completed with the moment that read
 * returned. Lines collect in a vector under m_mutex, and m_changed is notified after each read and
 * at end of stream, so FindNthFrom can block until a match arrives, the stream ends or its budget
 * runs out. The constructor waits for the READY line and takes the gateway port from it. The
 * destructor stops the child, whose exit closes the pipe and ends the reader, before joining the
 * reader.
 */
#include "bench/StampedSimulator.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vortiq::bench {

namespace {

constexpr int kReadyBudgetMs = 5000;
constexpr int kStopBudgetMs = 5000;

} // namespace

std::string SimLogField(const std::string& line, const std::string& key) {
    const std::string needle = key + "=";
    size_t at = line.find(needle);
    // A key must start a token, so "conn=" does not match inside "xconn=".
    while (at != std::string::npos && at != 0 && line[at - 1] != ' ') {
        at = line.find(needle, at + 1);
    }
    if (at == std::string::npos) {
        return {};
    }
    // For the line "gateway recv code=8120 conn=7" and key "code", start lands past "code=" and
    // end at the next space, giving "8120"; for key "conn" no space follows, so the rest, "7", is
    // returned.
    const size_t start = at + needle.size();
    const size_t end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

CStampedSimulator::CStampedSimulator(const std::string& program,
                                     const std::vector<std::string>& options) {
    int out[2];
    // If the pipe cannot be made, m_pid and m_hStdout stay -1, so IsReady is false and the
    // destructor does nothing.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    // execv needs mutable char pointers, so the options are copied and args must not change size
    // before execv runs.
    std::vector<std::string> args = options;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (std::string& option : args) {
        argv.push_back(option.data());
    }
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // Ends with the benchmark even when the benchmark dies first.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would ever come, so the
        // child quits at once.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::dup2(out[1], STDOUT_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
        }
        ::close_range(3, ~0u, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (m_pid < 0) {
        ::close(out[0]);
        return;
    }
    // The parent has already closed its write end, so read returns 0 once the child's output
    // closes.
    m_hStdout = out[0];
    m_reader = std::thread([this] { ReadLines(); });
    // A missing READY within 5 s, or a stream that ends first, leaves m_bReady false and the port
    // 0.
    const std::optional<Line> ready = FindFrom(
        0, [](const std::string& text) { return text.rfind("READY", 0) == 0; }, kReadyBudgetMs);
    if (ready) {
        m_bReady = true;
        m_nGatewayPort = static_cast<uint16_t>(
            std::strtoul(SimLogField(ready->text, "gateway").c_str(), nullptr, 10));
    }
}

CStampedSimulator::~CStampedSimulator() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        // SIGTERM, then polling every 5 ms for up to kStopBudgetMs, then SIGKILL and a blocking
        // wait, so the child is reaped either way.
        const auto deadline = Clock::now() + std::chrono::milliseconds(kStopBudgetMs);
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (Clock::now() >= deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The simulator's end closes the pipe, which ends the reader.
    if (m_reader.joinable()) {
        m_reader.join();
    }
    if (m_hStdout >= 0) {
        ::close(m_hStdout);
    }
}

void CStampedSimulator::ReadLines() {
    std::string partial;
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::read(m_hStdout, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        const Clock::time_point at = Clock::now();
        // partial is touched only by the reader thread, so it is appended outside the lock.
        partial.append(chunk, static_cast<size_t>(count));
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t start = 0;
        for (size_t end; (end = partial.find('\n', start)) != std::string::npos; start = end + 1) {
            m_lines.push_back({at, partial.substr(start, end - start)});
        }
        // Bytes after the last newline stay in partial until a later read completes their line.
        partial.erase(0, start);
        m_changed.notify_all();
    }
    // m_bEnded is set under the lock, so a waiter cannot miss it between its check and its wait.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bEnded = true;
    m_changed.notify_all();
}

size_t CStampedSimulator::LineCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.size();
}

std::optional<CStampedSimulator::Line>
CStampedSimulator::FindFrom(size_t from, const std::function<bool(const std::string&)>& match,
                            int budgetMs) {
    return FindNthFrom(from, 1, match, budgetMs);
}

std::optional<CStampedSimulator::Line>
CStampedSimulator::FindNthFrom(size_t from, int n,
                               const std::function<bool(const std::string&)>& match, int budgetMs) {
    // The deadline is fixed once, so wake-ups that bring no match do not stretch the budget.
    const auto deadline = Clock::now() + std::chrono::milliseconds(budgetMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    // next and found persist across waits, so each line is tested only once; with n=2 the first
    // match makes found 1 and the second is returned.
    size_t next = from;
    int found = 0;
    for (;;) {
        for (; next < m_lines.size(); ++next) {
            if (match(m_lines[next].text) && ++found == n) {
                return m_lines[next];
            }
        }
        // Once the stream has ended, no further wait happens.
        if (m_bEnded || m_changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            // One last look: lines may have come with the time-out.
            for (; next < m_lines.size(); ++next) {
                if (match(m_lines[next].text) && ++found == n) {
                    return m_lines[next];
                }
            }
            return std::nullopt;
        }
    }
}

} // namespace vortiq::bench
