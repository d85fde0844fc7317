// The hand-over end to end: the launcher's side (platform/Process, platform/SocketHandOver)
// gives a logged-in connection to the real sample client, and a loopback peer playing the
// System proves that the client talks on it.

#include "platform/Process.h"
#include "platform/SocketHandOver.h"
#include "platform/Sockets.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TestClock.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vortiq {
namespace {

using test::Concat;
using test::Frame;
using test::Le32;
using test::LoopbackPeer;
using test::MakeFrame;
using test::TextField;

// Path of the sample client program, supplied by the build as a macro.
constexpr const char* kClient = VORTIQ_SAMPLE_CLIENT_PATH;
// Upper bound on how long ClientExitCode waits for a client to end.
constexpr uint32_t kClientEndMs = 15000;

// Plays the System: answers each version query with 8121 and keeps what it was sent. When
// a gate is given, the first answer waits for it.
class FakeSystem {
public:
    // The script reads up to queries frames and stops early if a frame is incomplete. It records
    // each query before answering it. A valid gate holds back only the first answer, so a test can
    // choose when the System first speaks.
    FakeSystem(int queries, std::string version, int32_t number, std::shared_future<void> gate = {})
        : m_peer([this, queries, version, number, gate](LoopbackPeer& peer) {
              for (int i = 0; i < queries; ++i) {
                  const Frame query = test::ReadFrame(peer);
                  if (!query.complete) {
                      return;
                  }
                  m_queries.push_back(query);
                  if (i == 0 && gate.valid()) {
                      gate.wait();
                  }
                  // The answer's payload is the version text followed by the number, which the
                  // client reports on its VERSION line.
                  peer.Write(MakeFrame(kVersionAnswer, Concat({TextField(version), Le32(number)})));
              }
          }) {}

    uint16_t Port() const { return m_peer.Port(); }
    // What the System was sent; read only once the exchange is over.
    const std::vector<Frame>& Queries() {
        // Join waits for the script to finish, so m_queries is no longer being written when it is
        // returned.
        m_peer.Join();
        return m_queries;
    }

private:
    static constexpr uint16_t kVersionAnswer = 8121;
    // Declared before m_peer, so it is constructed before the script that fills it is handed to
    // the peer, and destroyed after the peer.
    std::vector<Frame> m_queries;
    test::ScriptedPeer m_peer;
};

// A file that does not exist yields an empty vector, because the stream fails to open and getline
// reads nothing.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// "FDS" and the standard descriptors this process has, which a child shares.
std::string StandardDescriptors() {
    std::string line = "FDS";
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0) {
            line += " " + std::to_string(fd);
        }
    }
    return line;
}

// How many descriptors of this process refer to the same open socket as fd.
int CopiesOf(int fd) {
    struct stat target {};
    if (::fstat(fd, &target) != 0) {
        return 0;
    }
    int count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(folder)) {
            struct stat info {};
            if (entry->d_name[0] != '.' && ::fstat(std::atoi(entry->d_name), &info) == 0 &&
                info.st_dev == target.st_dev && info.st_ino == target.st_ino) {
                ++count;
            }
        }
        ::closedir(folder);
    }
    return count;
}

// Defaulted == lets whole vectors of expectations be compared with EXPECT_EQ.
struct QueryExpectation {
    uint16_t queryId;
    uint16_t code;
    size_t payload;
    bool operator==(const QueryExpectation&) const = default;
};

// Reduces each frame to its query id, code and payload size, so tests check what was asked without
// comparing payload bytes.
std::vector<QueryExpectation> Summary(const std::vector<Frame>& frames) {
    std::vector<QueryExpectation> summary;
    for (const Frame& frame : frames) {
        summary.push_back({frame.queryId, frame.code, frame.payload.size()});
    }
    return summary;
}

// The one query the client sends in these tests: query id 0, code 8120, no payload.
const QueryExpectation kVersionQuery{0, 8120, 0};

class SampleClientTest : public ::testing::Test {
protected:
    // mkdtemp fills in the Xs in place. XDG_RUNTIME_DIR is pointed at the new folder, so the
    // hand-over pipe is created under folder/vortiq, as the pipe test's expected path shows. The
    // old value is kept for TearDown.
    void SetUp() override {
        char folder[] = "/tmp/vortiq-sample-client-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_strFolder = folder;
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            m_strOldRuntime = old;
            m_bHadRuntime = true;
        }
        ::setenv("XDG_RUNTIME_DIR", folder, 1);
    }
    // Kills any process still running, since Wait(0) is false while it runs, so no client outlives
    // its test. It then closes a session the test did not close itself, restores XDG_RUNTIME_DIR
    // and removes the folder.
    void TearDown() override {
        for (CProcess* process : {&m_client, &m_foreign}) {
            if (process->IsStarted() && !process->Wait(0)) {
                ::kill(process->GetProcessId(), SIGKILL);
                process->Wait(5000);
            }
        }
        if (m_hSession != kInvalidSocket) {
            CloseHandedOverSocket(m_hSession);
        }
        if (m_bHadRuntime) {
            ::setenv("XDG_RUNTIME_DIR", m_strOldRuntime.c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        std::filesystem::remove_all(m_strFolder);
    }

    std::string OutPath(const char* name) const { return m_strFolder + "/" + name + ".out"; }

    // The logged-in connection as the launcher holds it: connected and non-blocking.
    void ConnectSession(uint16_t port) {
        m_hSession = SockCreateStream();
        ASSERT_NE(m_hSession, kInvalidSocket);
        ASSERT_TRUE(SockConnect(m_hSession, htonl(INADDR_LOOPBACK), port));
        ASSERT_TRUE(SockSetNonBlocking(m_hSession, true));
    }

    void StartClient(CProcess& process, const std::vector<std::string>& switches) {
        std::string error;
        ASSERT_TRUE(process.Start(kClient, switches, -1, &error)) << error;
    }

    // code starts as kStillActive, so if GetExitCode fails, the caller's comparison with 0 or 1
    // fails instead of passing on an unset value.
    uint32_t ClientExitCode(CProcess& process) {
        uint32_t code = kStillActive;
        EXPECT_TRUE(process.Wait(kClientEndMs));
        EXPECT_TRUE(process.GetExitCode(&code));
        return code;
    }

    std::string m_strFolder;
    std::string m_strOldRuntime;
    bool m_bHadRuntime = false;
    SocketHandle m_hSession = kInvalidSocket;
    CProcess m_client;
    CProcess m_foreign;
};

struct PipeCase {
    const char* name;
    bool throughShell; // the client connects from a process it started, not itself
    friend void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }
};

class SampleClientPipe : public SampleClientTest, public ::testing::WithParamInterface<PipeCase> {};

// Checks that the socket file is a socket with mode 0600 named after the id in eight hex digits,
// and that it is gone after the hand-over. The client must report its arguments with the password
// masked ("secret" becomes six stars), then CONNECTED, the received record and the System's
// version answer.
TEST_P(SampleClientPipe, TakesTheSocketThroughTheFileAndTalksToTheSystem) {
    FakeSystem system(1, "5.2 Build 562.0", 2);
    ASSERT_NO_FATAL_FAILURE(ConnectSession(system.Port()));
    CHandOverPipe pipe;
    std::string error;
    ASSERT_TRUE(pipe.Create(0x00C0FFEE, &error)) << error;
    const std::string path = pipe.GetPath();
    EXPECT_EQ(path, m_strFolder + "/vortiq/pipe-00C0FFEE");
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    const std::string out = OutPath("client");
    const std::vector<std::string> switches = {
        "/WNDDX:800",   "/WNDDY:600",        "/R",          "/USER:name with spaces",
        "/PASS:secret", "/SOCKFILE:" + path, "/OUT:" + out, "/FDS"};
    if (GetParam().throughShell) {
        // sh runs the client as "$0" with the switches as "$@". The trailing exit $? keeps the
        // client from being the shell's last command, so the shell does not replace itself with
        // the client: the client runs as its child, and its exit code passes through.
        std::vector<std::string> shell = {"-c", "\"$0\" \"$@\"; exit $?", kClient};
        shell.insert(shell.end(), switches.begin(), switches.end());
        ASSERT_TRUE(m_client.Start("/bin/sh", shell, -1, &error)) << error;
    } else {
        ASSERT_NO_FATAL_FAILURE(StartClient(m_client, switches));
    }

    ASSERT_TRUE(pipe.HandOver(m_hSession, m_client, &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(ClientExitCode(m_client), 0u);
    EXPECT_EQ(ReadLines(out), (std::vector<std::string>{
                                  StandardDescriptors(),
                                  "ARG /WNDDX:800",
                                  "ARG /WNDDY:600",
                                  "ARG /R",
                                  "ARG /USER:name with spaces",
                                  "ARG /PASS:******",
                                  "ARG /SOCKFILE:" + path,
                                  "ARG /OUT:" + out,
                                  "ARG /FDS",
                                  "CONNECTED",
                                  "RECORD 372",
                                  "VERSION 5.2 Build 562.0 2",
                              }));
    // The System must have seen exactly one version query, which shows the client used the
    // handed-over connection.
    EXPECT_EQ(Summary(system.Queries()), std::vector<QueryExpectation>{kVersionQuery});
}

INSTANTIATE_TEST_SUITE_P(Clients, SampleClientPipe,
                         ::testing::Values(PipeCase{"ClientItself", false},
                                           PipeCase{"ProcessTheClientStarted", true}),
                         [](const auto& info) { return info.param.name; });

// A process started without being the launcher's client connects to the socket file first.
// HandOver has to close that connection and still give the session to m_client.
TEST_F(SampleClientTest, ForeignProcessConnectingFirstIsRefusedAndTheClientStillGetsTheSocket) {
    FakeSystem system(1, "4.0 Build 1059", 5);
    ASSERT_NO_FATAL_FAILURE(ConnectSession(system.Port()));
    CHandOverPipe pipe;
    std::string error;
    ASSERT_TRUE(pipe.Create(0xBADC0DE, &error)) << error;
    const std::string sockFile = "/SOCKFILE:" + pipe.GetPath();

    // Another program of this user, but not started by the client, is first in line.
    const std::string foreignOut = OutPath("foreign");
    ASSERT_NO_FATAL_FAILURE(StartClient(m_foreign, {sockFile, "/OUT:" + foreignOut}));
    // Waiting for CONNECTED makes sure the foreign process is queued on the socket file before the
    // real client starts.
    ASSERT_TRUE(test::PollUntil([&] { return Contains(ReadLines(foreignOut), "CONNECTED"); }));

    const std::string out = OutPath("client");
    ASSERT_NO_FATAL_FAILURE(StartClient(m_client, {"/R", sockFile, "/OUT:" + out}));
    ASSERT_TRUE(pipe.HandOver(m_hSession, m_client, &error)) << error;

    // The foreign process sees its connection closed before any of the record arrives and ends
    // with code 1.
    EXPECT_EQ(ClientExitCode(m_foreign), 1u);
    EXPECT_TRUE(Contains(ReadLines(foreignOut),
                         "ERROR The launcher closed the socket file's connection after 0 of "
                         "372 bytes"));
    EXPECT_EQ(ClientExitCode(m_client), 0u);
    EXPECT_TRUE(Contains(ReadLines(out), "VERSION 4.0 Build 1059 5"));
    EXPECT_EQ(Summary(system.Queries()), std::vector<QueryExpectation>{kVersionQuery});
}

TEST_F(SampleClientTest, ClientEndingBeforeItConnectsEndsTheWait) {
    CHandOverPipe pipe;
    std::string error;
    ASSERT_TRUE(pipe.Create(0x77, &error)) << error;
    const std::string path = pipe.GetPath();
    const std::string out = OutPath("client");
    // Pointed at a file that is not there, the client gives up at once.
    const std::string wrong = m_strFolder + "/vortiq/pipe-00000078";
    ASSERT_NO_FATAL_FAILURE(StartClient(m_client, {"/SOCKFILE:" + wrong, "/OUT:" + out}));

    // The session is not needed because the client never connects. HandOver notices the client has
    // ended, fails with the message below and still removes the socket file.
    EXPECT_FALSE(pipe.HandOver(kInvalidSocket, m_client, &error));
    EXPECT_EQ(error, "The client program ended before it took the connection");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(ClientExitCode(m_client), 1u);
    EXPECT_TRUE(
        Contains(ReadLines(out), "ERROR connect to " + wrong + ": No such file or directory"));
}

// The socket is passed by inheritance. The client gets it as a trailing /SOCKET switch and must
// hold no descriptor beyond the standard ones and that handle.
TEST_F(SampleClientTest, InheritedSocketReachesTheClientAsTheOnlyExtraDescriptor) {
    FakeSystem system(1, "4.0 Build 1058", 3);
    ASSERT_NO_FATAL_FAILURE(ConnectSession(system.Port()));
    const std::string out = OutPath("client");
    std::string error;
    ASSERT_TRUE(StartWithInheritedSocket(
        kClient, {"/R", "/USER:Ostrelk: 12-34-56", "/PASS:pw", "/OUT:" + out, "/FDS"}, m_hSession,
        &m_client, &error))
        << error;
    // The launcher's inheritable copy is gone; its own session socket is not.
    EXPECT_EQ(CopiesOf(m_hSession), 1);

    EXPECT_EQ(ClientExitCode(m_client), 0u);
    const std::vector<std::string> lines = ReadLines(out);
    ASSERT_EQ(lines.size(), 8u);
    const std::string socketArg = lines[6];
    // "ARG /SOCKET:" is 12 characters, so substr(12) leaves the handle number. It is the seventh
    // line because one FDS line and five ARG lines come before it.
    ASSERT_EQ(socketArg.rfind("ARG /SOCKET:", 0), 0u);
    const std::string handle = socketArg.substr(12);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         StandardDescriptors() + " " + handle,
                         "ARG /R",
                         "ARG /USER:Ostrelk: 12-34-56",
                         "ARG /PASS:**",
                         "ARG /OUT:" + out,
                         "ARG /FDS",
                         "ARG /SOCKET:" + handle,
                         "VERSION 4.0 Build 1058 3",
                     }));
    EXPECT_EQ(Summary(system.Queries()), std::vector<QueryExpectation>{kVersionQuery});
}

struct FormCase {
    const char* name;
    bool pipe;
    friend void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }
};

class SampleClientLauncherCopy : public SampleClientTest,
                                 public ::testing::WithParamInterface<FormCase> {};

// The System holds back its first answer until the launcher has closed its copy of the session.
// The client, asking twice, can then succeed only on its own descriptor.
TEST_P(SampleClientLauncherCopy, ClosedAfterTheHandOverLeavesTheClientConnected) {
    std::promise<void> launcherClosed;
    FakeSystem system(2, "5.2 Build 562.0", 2, launcherClosed.get_future().share());
    ASSERT_NO_FATAL_FAILURE(ConnectSession(system.Port()));
    const std::string out = OutPath("client");
    std::string error;
    if (GetParam().pipe) {
        // Scoped to this branch, so the pipe is gone before the launcher's copy is closed.
        CHandOverPipe pipe;
        ASSERT_TRUE(pipe.Create(0x623, &error)) << error;
        ASSERT_NO_FATAL_FAILURE(
            StartClient(m_client, {"/SOCKFILE:" + pipe.GetPath(), "/OUT:" + out, "/QUERIES:2"}));
        ASSERT_TRUE(pipe.HandOver(m_hSession, m_client, &error)) << error;
    } else {
        ASSERT_TRUE(StartWithInheritedSocket(kClient, {"/OUT:" + out, "/QUERIES:2"}, m_hSession,
                                             &m_client, &error))
            << error;
    }

    ASSERT_TRUE(CloseHandedOverSocket(m_hSession));
    // Cleared so TearDown does not close the same handle a second time.
    m_hSession = kInvalidSocket;
    // Only now does the System answer, and the client asks once more after that.
    launcherClosed.set_value();

    EXPECT_EQ(ClientExitCode(m_client), 0u);
    const std::vector<std::string> lines = ReadLines(out);
    // Both answers must have reached the client after the launcher's copy was closed.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "VERSION 5.2 Build 562.0 2"), 2);
    EXPECT_EQ(Summary(system.Queries()),
              (std::vector<QueryExpectation>{kVersionQuery, kVersionQuery}));
}

INSTANTIATE_TEST_SUITE_P(Forms, SampleClientLauncherCopy,
                         ::testing::Values(FormCase{"SocketFile", true},
                                           FormCase{"Inherited", false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SampleClientTest, SystemClosingWithoutAnAnswerMakesTheClientFail) {
    // Reads the client's first query and closes without answering.
    test::ScriptedPeer system([](LoopbackPeer& peer) {
        test::ReadFrame(peer);
        peer.CloseConnection();
    });
    ASSERT_NO_FATAL_FAILURE(ConnectSession(system.Port()));
    const std::string out = OutPath("client");
    std::string error;
    ASSERT_TRUE(StartWithInheritedSocket(kClient, {"/OUT:" + out}, m_hSession, &m_client, &error))
        << error;
    EXPECT_EQ(ClientExitCode(m_client), 1u);
    // The client has to treat the closed connection as a failure and exit with 1.
    EXPECT_TRUE(Contains(ReadLines(out), "ERROR The System closed the connection"));
}

struct CommandLineCase {
    const char* name;
    std::vector<std::string> switches;
    uint32_t exitCode;
    // Like the line above; nullptr means the client fails before opening the /OUT file, so the
    // test checks that the file was never created.
    const char* reportLine; // in the /OUT file; nullptr when the client fails before it
    friend void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }
};

class SampleClientCommandLine : public SampleClientTest,
                                public ::testing::WithParamInterface<CommandLineCase> {};

// /OUT is appended to every case, so a file that is missing shows the client rejected the command
// line before writing anything.
TEST_P(SampleClientCommandLine, BadCommandLineEndsTheClientWithAFailure) {
    const CommandLineCase& c = GetParam();
    const std::string out = OutPath("client");
    std::vector<std::string> switches = c.switches;
    switches.push_back("/OUT:" + out);
    ASSERT_NO_FATAL_FAILURE(StartClient(m_client, switches));
    EXPECT_EQ(ClientExitCode(m_client), c.exitCode);
    if (c.reportLine) {
        EXPECT_TRUE(Contains(ReadLines(out), c.reportLine));
    } else {
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// Switch errors end the client with 2 and write no report. A well-formed handle that is not open
// ends it with 1 after reporting the error.
INSTANTIATE_TEST_SUITE_P(
    Switches, SampleClientCommandLine,
    ::testing::Values(CommandLineCase{"NoHandOverForm", {"/R", "/USER:x"}, 2, nullptr},
                      CommandLineCase{"BothForms", {"/SOCKET:5", "/SOCKFILE:/tmp/x"}, 2, nullptr},
                      CommandLineCase{"UnknownSwitch", {"/SOCKET:5", "/NOPE"}, 2, nullptr},
                      CommandLineCase{"HandleNotANumber", {"/SOCKET:five"}, 2, nullptr},
                      CommandLineCase{"HandleNotOpen",
                                      {"/SOCKET:77"},
                                      1,
                                      "ERROR Descriptor 77: Bad file descriptor"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace vortiq
