#include "platform/Process.h"

#include "platform/Tick.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vortiq {
namespace {

// How long Wait sleeps between two looks at the child.
constexpr uint32_t kWaitSliceMs = 5;

// Children whose handle was dropped while they still ran; reaped once they end.
std::vector<pid_t>& Unreaped() {
    static std::vector<pid_t> pids;
    return pids;
}

void ReapEnded() {
    auto& pids = Unreaped();
    pids.erase(std::remove_if(pids.begin(), pids.end(),
                              [](pid_t pid) {
                                  pid_t rc;
                                  do {
                                      rc = ::waitpid(pid, nullptr, WNOHANG);
                                  } while (rc < 0 && errno == EINTR);
                                  return rc != 0;
                              }),
               pids.end());
}

uint32_t ExitCodeOf(int status) {
    if (WIFSIGNALED(status)) {
        return 128u + static_cast<uint32_t>(WTERMSIG(status));
    }
    return static_cast<uint32_t>(WEXITSTATUS(status));
}

// From here on everything runs in the forked child, so only async-signal-safe calls:
// the parent may have other threads whose locks the child inherits held.

void CloseRange(unsigned first, unsigned last, unsigned limit) {
    if (first > last) {
        return;
    }
    if (::close_range(first, last, 0) == 0) {
        return;
    }
    // Kernels before 5.9: one by one, up to the descriptor limit.
    for (unsigned fd = first; fd <= last && fd < limit; ++fd) {
        ::close(static_cast<int>(fd));
    }
}

// Closes every descriptor from 3 up except the (at most two) kept ones.
void CloseAllExcept(int keepA, int keepB, unsigned limit) {
    int keep[2] = {std::min(keepA, keepB), std::max(keepA, keepB)};
    unsigned from = 3;
    for (int fd : keep) {
        if (fd >= static_cast<int>(from)) {
            CloseRange(from, static_cast<unsigned>(fd) - 1, limit);
            from = static_cast<unsigned>(fd) + 1;
        }
    }
    CloseRange(from, UINT_MAX, limit);
}

[[noreturn]] void RunChild(const char* path, char* const* argv, int keepHandle, int report,
                           unsigned limit) {
    int error = 0;
    if (keepHandle >= 0) {
        const int flags = ::fcntl(keepHandle, F_GETFD);
        if (flags < 0 || ::fcntl(keepHandle, F_SETFD, flags & ~FD_CLOEXEC) != 0) {
            error = errno;
        }
    }
    if (error == 0) {
        // The report pipe is close-on-exec: it vanishes when the program starts.
        CloseAllExcept(keepHandle, report, limit);
        ::execv(path, argv);
        error = errno;
    }
    ssize_t written;
    do {
        written = ::write(report, &error, sizeof error);
    } while (written < 0 && errno == EINTR);
    ::_exit(127);
}

} // namespace

CProcess::~CProcess() {
    Close();
}

bool CProcess::Start(const std::string& path, const std::vector<std::string>& switches,
                     int keepHandle, std::string* errorText) {
    Close();
    ReapEnded();

    // Everything the child needs is prepared here: it must not allocate.
    std::vector<std::string> args;
    args.reserve(switches.size() + 1);
    args.push_back(path);
    args.insert(args.end(), switches.begin(), switches.end());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    rlimit files{};
    unsigned limit = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        limit = static_cast<unsigned>(std::min<rlim_t>(files.rlim_cur, 1u << 20));
    }

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        if (errorText) {
            *errorText = "Can't start " + path + ": " + std::strerror(errno);
        }
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        RunChild(args[0].c_str(), argv.data(), keepHandle, report[1], limit);
    }
    const int forkError = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        if (errorText) {
            *errorText = "Can't start " + path + ": " + std::strerror(forkError);
        }
        return false;
    }

    // The pipe reads end-of-file once exec succeeded; otherwise it brings the errno.
    int childError = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got != 0) {
        pid_t rc;
        do {
            rc = ::waitpid(pid, nullptr, 0);
        } while (rc < 0 && errno == EINTR);
        if (errorText) {
            *errorText = "Can't start " + path + ": " +
                         std::strerror(got == sizeof childError ? childError : EIO);
        }
        return false;
    }
    m_pid = pid;
    m_bEnded = false;
    m_nExitCode = kStillActive;
    return true;
}

bool CProcess::GetExitCode(uint32_t* code) {
    if (m_pid <= 0) {
        return false;
    }
    if (!m_bEnded) {
        int status = 0;
        pid_t rc;
        do {
            rc = ::waitpid(m_pid, &status, WNOHANG);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) {
            // Reaped elsewhere: the code can no longer be read.
            m_pid = -1;
            return false;
        }
        if (rc == m_pid) {
            m_bEnded = true;
            m_nExitCode = ExitCodeOf(status);
        }
    }
    *code = m_nExitCode;
    return true;
}

bool CProcess::Wait(uint32_t timeoutMs) {
    if (m_pid <= 0) {
        return false;
    }
    const Tick start = GetTickCount32();
    for (;;) {
        uint32_t code = 0;
        if (!GetExitCode(&code) || code != kStillActive) {
            return true;
        }
        if (TicksSince(start) >= timeoutMs) {
            return false;
        }
        SleepMs(kWaitSliceMs);
    }
}

void CProcess::Close() {
    if (m_pid > 0 && !m_bEnded) {
        uint32_t code = 0;
        if (GetExitCode(&code) && code == kStillActive) {
            Unreaped().push_back(m_pid);
        }
    }
    m_pid = -1;
    m_bEnded = false;
    m_nExitCode = kStillActive;
    ReapEnded();
}

} // namespace vortiq
