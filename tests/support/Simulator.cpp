/*
 * Runs a simulator program as a child process and talks to it through three channels. Commands go
 * in over a socket pair on the child's standard input. A READY line on its standard output gives
 * its ports. Everything else is read back from a log file the child writes. Start must get through
 * to READY before Command, Log or WaitForLog are of use; these all parse the log through ReadLog,
 * which keeps whole lines in m_lines and carries an unfinished line over to the next call. Stop
 * ends the child, and the destructor also closes the descriptors and removes the log file.
 */
#include "tests/support/Simulator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef VORTIQ_SIM_PATH
#error "Link the test with vortiq_use_simulator(<target>), which defines VORTIQ_SIM_PATH."
#endif

namespace vortiq::test {

namespace {

using Clock = std::chrono::steady_clock;

// Clamps at zero so a passed deadline makes poll return at once; a negative timeout would make
// poll wait forever.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A missing field gives port 0. strtoul stops at the first non-digit, and the result is cut to 16
// bits.
uint16_t PortOf(const std::string& readyLine, const std::string& role) {
    const std::string value = LogField(readyLine, role);
    return value.empty() ? 0 : static_cast<uint16_t>(std::strtoul(value.c_str(), nullptr, 10));
}

// The six X's are followed by the four characters ".log", which is why Start passes a suffix
// length of 4 to mkostemps. TMPDIR is used when it is set and non-empty, otherwise /tmp.
std::string TempLogTemplate() {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/vortiq-sim-XXXXXX.log";
}

} // namespace

Simulator::Simulator(std::vector<std::string> options) {
    Start(VORTIQ_SIM_PATH, std::move(options));
}

Simulator::Simulator(const std::string& program, std::vector<std::string> options) {
    Start(program, std::move(options));
}

Simulator::~Simulator() {
    Stop();
    if (m_hStdout >= 0) {
        ::close(m_hStdout);
    }
    if (m_hControl >= 0) {
        ::close(m_hControl);
    }
    if (m_hLog >= 0) {
        ::close(m_hLog);
    }
    if (!m_strLogPath.empty()) {
        ::unlink(m_strLogPath.c_str());
    }
}

void Simulator::Start(const std::string& program, std::vector<std::string> options) {
    std::string logTemplate = TempLogTemplate();
    // mkostemps replaces the X's in logTemplate in place, so the real path exists only after this
    // call.
    m_hLog = ::mkostemps(logTemplate.data(), 4, O_CLOEXEC);
    if (m_hLog < 0) {
        m_strError = "cannot create the log file";
        return;
    }
    m_strLogPath = logTemplate;
    options.push_back("--log=" + m_strLogPath);
    options.push_back("--control");

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        m_strError = "cannot create a pipe";
        return;
    }
    // A socket rather than a pipe for the commands: writing to a simulator that has died
    // then fails with an error instead of raising SIGPIPE in the test.
    int control[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        m_strError = "cannot create the control socket";
        return;
    }
    // Everything the child needs is prepared here: after fork() it may only make
    // async-signal-safe calls.
    std::vector<char*> argv;
    // argv points into program and options; the child gets a copy of this memory at fork, so the
    // pointers stay valid up to execv.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (std::string& option : options) {
        argv.push_back(option.data());
    }
    argv.push_back(nullptr);
    // The pid is taken before fork so the child can compare it with its parent after prctl.
    const pid_t parent = ::getpid();

    m_pid = ::fork();
    if (m_pid == 0) {
        // Dies with the test, even when the test crashes before its destructors run.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the test died between fork and prctl, no death signal would ever come. In that case
        // the parent pid differs, and the child exits.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::dup2(control[1], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        // Nothing of the test (its sockets, listeners, files) may live on in the child.
        ::close_range(3, ~0u, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(control[1]);
    // The child's ends are closed on every path, so end of stream on the output pipe shows that
    // the child has gone.
    if (m_pid < 0) {
        ::close(out[0]);
        ::close(control[0]);
        m_strError = "cannot fork";
        return;
    }
    m_hStdout = out[0];
    m_hControl = control[0];
    m_bReady = ReadReadyLine();
}

bool Simulator::ReadReadyLine() {
    // One budget covers the whole line, however many reads it takes.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kReadyBudgetMs);
    std::string text;
    while (text.find('\n') == std::string::npos) {
        pollfd entry{m_hStdout, POLLIN, 0};
        const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
        // A signal that interrupts poll leads to a retry with whatever time is then left.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            m_strError = "no READY line within " + std::to_string(kReadyBudgetMs) + " ms";
            return false;
        }
        char chunk[256];
        const ssize_t count = ::read(m_hStdout, chunk, sizeof chunk);
        // Zero means the child closed its output. Reap(0) waits for the child so that its exit
        // status can go into the message.
        if (count <= 0) {
            Reap(0);
            m_strError = "the simulator ended before READY (exit status " +
                         std::to_string(m_nExitStatus) + ")";
            return false;
        }
        text.append(chunk, static_cast<size_t>(count));
    }
    // Bytes after the first newline are dropped.
    m_strReadyLine = text.substr(0, text.find('\n'));
    if (m_strReadyLine.rfind("READY", 0) != 0) {
        m_strError = "unexpected first line: " + m_strReadyLine;
        return false;
    }
    // Each port comes from a role=number field on the READY line, and a field that is absent
    // leaves 0.
    m_nGatewayPort = PortOf(m_strReadyLine, "gateway");
    m_nRelayPort = PortOf(m_strReadyLine, "relay");
    m_nDiscoveryPort = PortOf(m_strReadyLine, "discovery");
    m_nAddressPort = PortOf(m_strReadyLine, "address");
    m_nUdpPort = PortOf(m_strReadyLine, "udp");
    return true;
}

bool Simulator::Command(const std::string& line, int budgetMs) {
    // A newline inside the line would make it two commands, so it is refused.
    if (m_hControl < 0 || line.find('\n') != std::string::npos) {
        return false;
    }
    // The simulator logs one "control " line per command, in order: the answer to this
    // one is the first such line after those already written.
    ReadLog();
    const auto isControl = [](const std::string& text) { return text.rfind("control ", 0) == 0; };
    // Example: with two control lines already logged, before is 2 and the answer is the third such
    // line.
    const size_t before =
        static_cast<size_t>(std::count_if(m_lines.begin(), m_lines.end(), isControl));
    const std::string text = line + "\n";
    if (::send(m_hControl, text.data(), text.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(text.size())) {
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(budgetMs);
    for (;;) {
        ReadLog();
        size_t seen = 0;
        for (const std::string& logged : m_lines) {
            if (isControl(logged) && seen++ == before) {
                // Success only when the answer's ok field is exactly "1"; an absent field gives an
                // empty string, which counts as failure.
                return LogField(logged, "ok") == "1";
            }
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        // The log is checked again every 2 ms until the budget runs out.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The file offset moves on with each read, so each call takes in only what was appended since the
// last one, and read returns 0 at the current end.
void Simulator::ReadLog() {
    if (m_hLog < 0) {
        return;
    }
    char chunk[65536];
    ssize_t count;
    while ((count = ::read(m_hLog, chunk, sizeof chunk)) > 0) {
        m_strPartial.append(chunk, static_cast<size_t>(count));
    }
    size_t start = 0;
    // Each complete line is cut off here. start ends just after the last newline, so erase keeps
    // only the unfinished tail.
    for (size_t end; (end = m_strPartial.find('\n', start)) != std::string::npos; start = end + 1) {
        m_lines.push_back(m_strPartial.substr(start, end - start));
    }
    m_strPartial.erase(0, start);
}

std::vector<std::string> Simulator::Log() {
    ReadLog();
    return m_lines;
}

// All lines seen so far are searched, including ones that matched earlier waits, and the first
// match is returned.
std::optional<std::string>
Simulator::WaitForLog(const std::function<bool(const std::string&)>& match, int budgetMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(budgetMs);
    for (;;) {
        ReadLog();
        for (const std::string& line : m_lines) {
            if (match(line)) {
                return line;
            }
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::optional<std::string> Simulator::WaitForLog(const std::string& fragment, int budgetMs) {
    return WaitForLog(
        [&fragment](const std::string& line) { return line.find(fragment) != std::string::npos; },
        budgetMs);
}

// waitpid is retried on EINTR. With WNOHANG a child that is still running gives 0, which leaves
// m_pid unchanged. The status is the exit code, or 128 plus the signal number, for example 143
// after SIGTERM.
void Simulator::Reap(int options) {
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(m_pid, &status, options);
    } while (result < 0 && errno == EINTR);
    if (result == m_pid) {
        m_nExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_pid = -1;
    }
}

// When no child is running the stored status is returned, so a second Stop, or the destructor
// after one, sends no signal.
int Simulator::Stop() {
    if (m_pid <= 0) {
        return m_nExitStatus;
    }
    ::kill(m_pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStopBudgetMs);
    while (m_pid > 0 && Clock::now() < deadline) {
        Reap(WNOHANG);
        if (m_pid > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Once the budget is spent, SIGKILL is sent, which cannot be caught, followed by a blocking
    // reap.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        Reap(0);
    }
    return m_nExitStatus;
}

// A match counts only at the start of the line or after a space, so key "port" does not match
// inside "relayport=". The value runs to the next space or to the end of the line. Example: key
// "ok" in "control ok=1 x=2" gives "1".
std::string LogField(const std::string& line, const std::string& key) {
    const std::string needle = key + "=";
    size_t at = 0;
    while ((at = line.find(needle, at)) != std::string::npos) {
        if (at == 0 || line[at - 1] == ' ') {
            const size_t start = at + needle.size();
            const size_t end = line.find(' ', start);
            return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
        at += needle.size();
    }
    return {};
}

std::vector<uint8_t> HexBytes(const std::string& hex) {
    std::vector<uint8_t> bytes;
    // Two hex digits are read at a time. Reading stops at a '.' at the start of a pair, or when
    // fewer than two characters remain, so an odd last digit is dropped. Example: "0aff" gives
    // 0x0a, 0xff.
    for (size_t i = 0; i + 1 < hex.size() && hex[i] != '.'; i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::vector<uint8_t> SimFileBytes(size_t size) {
    // Byte i is i mod 251. Example: byte 251 is 0 again, and byte 300 is 49.
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i % 251);
    }
    return bytes;
}

} // namespace vortiq::test
