/*
 * Tests `CProcess` by starting `/bin/sh` children and checking them through /proc. Most tests
 * start a shell that stops itself with SIGSTOP, so its command line and descriptors can be read at
 * a known point before it runs anything else. `FinishStopped` then continues it with SIGCONT and
 * collects the exit code. Parameterised suites cover how switches arrive, which descriptors a
 * child keeps, exit codes, and failed starts. `TearDown` puts the real clock back after tests that
 * replace it.
 */
#include "platform/Process.h"

#include "platform/Tick.h"
#include "tests/support/TestClock.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vortiq {
namespace {

constexpr const char* kShell = "/bin/sh";

// A shell that stops itself at once, so the test can look at it as the program started,
// then goes on with `then` when continued.
std::vector<std::string> StopThen(const std::string& then, std::vector<std::string> args = {}) {
    // The "sh" after the script becomes $0, so the extra args follow as $1 onward. `$$` is the
    // shell's own pid, so it stops itself.
    std::vector<std::string> switches = {"-c", "kill -STOP $$; " + then, "sh"};
    switches.insert(switches.end(), args.begin(), args.end());
    return switches;
}

bool IsStopped(pid_t pid) {
    siginfo_t info{};
    // WNOHANG returns 0 with `si_pid` left 0 when nothing has stopped, hence the pid check.
    // WNOWAIT leaves the stop event in place, so polling does not use it up.
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// The process state letter from /proc/<pid>/stat; 0 when the process is gone.
char StateOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // `rfind` finds the last ')' because the command name in parentheses may itself contain ')'.
    // In "123 (sh) T 1 ...", ')' is at 7 and the state letter 'T' at 9.
    const size_t nameEnd = stat.rfind(')');
    return nameEnd == std::string::npos || nameEnd + 2 >= stat.size() ? 0 : stat[nameEnd + 2];
}

bool IsGone(pid_t pid) {
    // Signal 0 only checks existence. A zombie still exists for `kill`, so ESRCH means the child
    // has also been reaped.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

std::vector<std::string> CommandLineOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    std::string arg;
    // /proc cmdline separates arguments with NUL bytes.
    while (std::getline(file, arg, '\0')) {
        args.push_back(arg);
    }
    return args;
}

std::vector<int> DescriptorsOf(pid_t pid) {
    std::vector<int> fds;
    const std::string path = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* folder = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
            // Skips "." and "..".
            if (entry->d_name[0] != '.') {
                fds.push_back(std::atoi(entry->d_name));
            }
        }
        ::closedir(folder);
    }
    // `readdir` order is unspecified, so the list is sorted to allow an exact comparison.
    std::sort(fds.begin(), fds.end());
    return fds;
}

// Continues a stopped child and collects its exit code.
uint32_t FinishStopped(CProcess& process) {
    ::kill(process.GetProcessId(), SIGCONT);
    uint32_t code = 0;
    // On timeout or when no code is available, the child is killed and `kStillActive` is returned,
    // so the test fails on the code rather than hanging.
    if (!process.Wait(5000) || !process.GetExitCode(&code)) {
        ::kill(process.GetProcessId(), SIGKILL);
        process.Wait(5000);
        return kStillActive;
    }
    return code;
}

class ProcessTest : public ::testing::Test {
protected:
    void TearDown() override { SetTickSource(nullptr); }

    // Starts a stopping shell and waits until it has stopped.
    void StartStopped(const std::vector<std::string>& switches, int keepHandle = -1) {
        std::string error;
        ASSERT_TRUE(m_process.Start(kShell, switches, keepHandle, &error)) << error;
        // `Start` can return before the shell reaches its `kill -STOP`, so the test polls until it
        // has stopped.
        ASSERT_TRUE(test::PollUntil([&] { return IsStopped(m_process.GetProcessId()); }));
    }

    CProcess m_process;
};

struct ArgumentCase {
    const char* name;
    std::vector<std::string> switches;
    friend void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }
};

class ProcessArguments : public ProcessTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ProcessArguments, ArriveAsOneWholeArgumentEach) {
    const ArgumentCase& c = GetParam();
    const std::vector<std::string> switches = StopThen("exit 0", c.switches);
    ASSERT_NO_FATAL_FAILURE(StartStopped(switches));

    std::vector<std::string> expected = {kShell};
    expected.insert(expected.end(), switches.begin(), switches.end());
    // The child's argv must be the program path followed by each switch exactly as given. Spaces,
    // quotes, `$HOME`, `*`, `;`, `|` and `&` must not be split or expanded.
    EXPECT_EQ(CommandLineOf(m_process.GetProcessId()), expected);
    EXPECT_EQ(FinishStopped(m_process), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, ProcessArguments,
    ::testing::Values(
        ArgumentCase{"PipeForm",
                     {"/WNDDX:800", "/WNDDY:600", "/R", "/USER:name with spaces", "/PASS:p w",
                      "/SOCKFILE:/run/user/1000/vortiq/pipe-00A1B2C3"}},
        ArgumentCase{"InheritedForm", {"/R", "/USER:Ostrelk: 12-34-56", "/PASS:", "/SOCKET:7"}},
        ArgumentCase{"ShellCharacters", {"/USER:\"quoted\" 'single' $HOME *", "/PASS:a;b|c&d"}}),
    [](const auto& info) { return info.param.name; });

struct HygieneCase {
    const char* name;
    bool handOne;
    bool handedCloseOnExec;
    friend void PrintTo(const HygieneCase& c, std::ostream* os) { *os << c.name; }
};

class ProcessDescriptors : public ProcessTest, public ::testing::WithParamInterface<HygieneCase> {};

TEST_P(ProcessDescriptors, ChildKeepsOnlyStandardOnesAndTheHandedOne) {
    const HygieneCase& c = GetParam();
    // Descriptors this process holds that the child must not get: inheritable ones (as
    // if inherited from our own parent), a close-on-exec one and an inheritable socket.
    std::vector<int> extra = {::fcntl(1, F_DUPFD, 40), ::open("/dev/null", O_RDONLY),
                              ::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // `socketpair` without SOCK_CLOEXEC gives two more inheritable descriptors.
    extra.insert(extra.end(), {pair[0], pair[1]});
    int handed = -1;
    if (c.handOne) {
        // The handed descriptor is put at 60 or above, with or without close-on-exec. The child
        // must receive it in both cases.
        handed = ::fcntl(pair[0], c.handedCloseOnExec ? F_DUPFD_CLOEXEC : F_DUPFD, 60);
        extra.push_back(handed);
    }
    for (int fd : extra) {
        ASSERT_GE(fd, 0);
    }

    ASSERT_NO_FATAL_FAILURE(StartStopped(StopThen("exit 0"), handed));
    std::vector<int> expected;
    // Only those of 0, 1 and 2 that are open in this process are expected, since the runner may
    // have closed some.
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0) {
            expected.push_back(fd);
        }
    }
    if (c.handOne) {
        expected.push_back(handed);
    }
    EXPECT_EQ(DescriptorsOf(m_process.GetProcessId()), expected);
    EXPECT_EQ(FinishStopped(m_process), 0u);
    for (int fd : extra) {
        ::close(fd);
    }
}

INSTANTIATE_TEST_SUITE_P(Hygiene, ProcessDescriptors,
                         ::testing::Values(HygieneCase{"NoneHanded", false, false},
                                           HygieneCase{"InheritableHanded", true, false},
                                           HygieneCase{"CloseOnExecHanded", true, true}),
                         [](const auto& info) { return info.param.name; });

struct ExitCase {
    const char* name;
    const char* then;
    uint32_t code;
    friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }
};

class ProcessExit : public ProcessTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ProcessExit, StillActiveWhileRunningThenTheRealCodeAndNoZombie) {
    const ExitCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartStopped(StopThen(c.then)));
    const pid_t pid = m_process.GetProcessId();
    uint32_t code = 0;
    // While the child is alive, `GetExitCode` succeeds and reports `kStillActive`.
    ASSERT_TRUE(m_process.GetExitCode(&code));
    EXPECT_EQ(code, kStillActive);

    EXPECT_EQ(FinishStopped(m_process), c.code);
    // After `FinishStopped`, the child has been reaped, not left as a zombie.
    EXPECT_TRUE(IsGone(pid));
    // Read again after the end: the same code, from the handle.
    ASSERT_TRUE(m_process.GetExitCode(&code));
    EXPECT_EQ(code, c.code);
}

INSTANTIATE_TEST_SUITE_P(Codes, ProcessExit,
                         ::testing::Values(ExitCase{"Zero", "exit 0", 0},
                                           ExitCase{"Seven", "exit 7", 7},
                                           ExitCase{"Highest", "exit 255", 255},
                                           ExitCase{"KilledBySignal", "kill -KILL $$", 137}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ProcessTest, WaitGivesUpAfterItsBoundWhileTheChildRuns) {
    ASSERT_NO_FATAL_FAILURE(StartStopped(StopThen("exit 0")));
    // `static` lets the capture-less lambda become a plain function. Each look moves time on by
    // 100, so the 10000 bound passes after about 100 looks with no real waiting, while the child
    // stays stopped.
    static Tick now = 0;
    SetTickSource([] { return now += 100; });
    EXPECT_FALSE(m_process.Wait(10000));
    // The real clock is restored so that the 5000 ms waits in `FinishStopped` are real.
    SetTickSource(nullptr);
    EXPECT_EQ(FinishStopped(m_process), 0u);
}

TEST_F(ProcessTest, DroppingTheHandleReapsAnEndedChild) {
    ASSERT_NO_FATAL_FAILURE(StartStopped(StopThen("exit 0")));
    const pid_t pid = m_process.GetProcessId();
    ::kill(pid, SIGCONT);
    // 'Z' means the child has ended but is not yet reaped, and `Close` must reap it.
    ASSERT_TRUE(test::PollUntil([&] { return StateOf(pid) == 'Z'; }));
    m_process.Close();
    EXPECT_TRUE(IsGone(pid));
}

TEST_F(ProcessTest, ChildStillRunningWhenDroppedIsLeftRunningAndReapedLater) {
    ASSERT_NO_FATAL_FAILURE(StartStopped(StopThen("exit 0")));
    const pid_t pid = m_process.GetProcessId();
    m_process.Close();
    // Dropping the handle of a still-running child (here stopped, 'T') does not kill it.
    EXPECT_EQ(StateOf(pid), 'T');

    ::kill(pid, SIGCONT);
    ASSERT_TRUE(test::PollUntil([&] { return StateOf(pid) == 'Z'; }));
    CProcess next;
    std::string error;
    ASSERT_TRUE(next.Start(kShell, {"-c", "exit 0"}, -1, &error)) << error;
    // Starting another process reaps the child that was dropped earlier.
    EXPECT_TRUE(IsGone(pid));
    EXPECT_TRUE(next.Wait(5000));
}

struct StartFailureCase {
    const char* name;
    std::string path;
    int keepHandle;
    const char* reason;
    friend void PrintTo(const StartFailureCase& c, std::ostream* os) { *os << c.name; }
};

class ProcessStartFailure : public ::testing::TestWithParam<StartFailureCase> {};

TEST_P(ProcessStartFailure, ReportsWhyAndHoldsNoProcess) {
    const StartFailureCase& c = GetParam();
    CProcess process;
    std::string error;
    EXPECT_FALSE(process.Start(c.path, {"/R"}, c.keepHandle, &error));
    // Failure text is "Can't start <path>: " followed by the system's error text.
    EXPECT_EQ(error, "Can't start " + c.path + ": " + c.reason);
    EXPECT_FALSE(process.IsStarted());
    uint32_t code = 0;
    EXPECT_FALSE(process.GetExitCode(&code));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ProcessStartFailure,
    ::testing::Values(StartFailureCase{"MissingProgram", "/nonexistent/LUMIPANEL.EXE", -1,
                                       "No such file or directory"},
                      StartFailureCase{"NotExecutable", "/etc/passwd", -1, "Permission denied"},
                      StartFailureCase{"HandedDescriptorNotOpen", kShell, 987,
                                       "Bad file descriptor"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace vortiq
