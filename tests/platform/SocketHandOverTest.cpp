/*
 * Tests `CHandOverPipe`, a Unix-domain socket at `<runtime folder>/vortiq/pipe-<id as 8 hex
 * digits>` through which a connected socket is passed to a client program. It also tests
 * `DuplicateForInheritance` and `CloseHandedOverSocket`. The fixture gives each test its own
 * runtime folder and restores the old `XDG_RUNTIME_DIR`, or its absence. It kills any client still
 * running and deletes the folder. `HandOver` waits up to a bound for the client, so tests use a
 * stepping clock to reach that bound in a few polls.
 */
#include "platform/SocketHandOver.h"

#include "platform/Process.h"
#include "platform/SocketError.h"
#include "platform/Tick.h"
#include "tests/support/LoopbackPeer.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vortiq {
namespace {

// A runtime folder of the test's own, so no test touches the user's real one.
class SocketHandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/vortiq-handover-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_strFolder = folder;
        // The previous value, and whether there was one, are kept so that `TearDown` can restore
        // the environment exactly.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            m_strOldRuntime = old;
            m_bHadRuntime = true;
        }
        ::setenv("XDG_RUNTIME_DIR", folder, 1);
    }
    void TearDown() override {
        SetTickSource(nullptr);
        // A client stopped by SIGSTOP still dies on SIGKILL, and `Wait` reaps it.
        if (m_client.IsStarted()) {
            ::kill(m_client.GetProcessId(), SIGKILL);
            m_client.Wait(5000);
        }
        if (m_bHadRuntime) {
            ::setenv("XDG_RUNTIME_DIR", m_strOldRuntime.c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        // Deletes the folder together with any vortiq subfolder or socket files left in it.
        std::filesystem::remove_all(m_strFolder);
    }

    std::string PipePath(const char* name) const { return m_strFolder + "/vortiq/" + name; }

    // A client program that never connects: it stops itself until the test ends it.
    void StartIdleClient() {
        std::string error;
        ASSERT_TRUE(m_client.Start("/bin/sh", {"-c", "kill -STOP $$"}, -1, &error)) << error;
    }

    std::string m_strFolder;
    std::string m_strOldRuntime;
    bool m_bHadRuntime = false;
    CProcess m_client;
};

// Moves on by a second at every look, so a 10 s bound passes in a few polls.
Tick SteppingClock() {
    // A function-level static keeps climbing across tests; only the differences between looks
    // matter.
    static Tick now = 0;
    return now += 1000;
}

int ConnectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // `snprintf` cuts the path to the size of `sun_path` and always ends it with NUL.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A failed connect closes the socket and returns -1; a failed `socket` returns its negative
    // result directly.
    if (s >= 0 && ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

struct NameCase {
    const char* name;
    uint32_t id;
    const char* file;
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

class HandOverPipeName : public SocketHandOverTest,
                         public ::testing::WithParamInterface<NameCase> {};

TEST_P(HandOverPipeName, IsAPrivateSocketNamedFromTheIdAndRemovedOnClose) {
    const NameCase& c = GetParam();
    const std::string expected = PipePath(c.file);
    {
        CHandOverPipe pipe;
        std::string error;
        ASSERT_TRUE(pipe.Create(c.id, &error)) << error;
        // The id is written as 8 uppercase hex digits with leading zeros: 0xABC gives
        // pipe-00000ABC.
        EXPECT_EQ(pipe.GetPath(), expected);
        struct stat info {};
        ASSERT_EQ(::lstat(expected.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        // Mode 0600: only the owner may connect.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
    // Leaving the scope destroys the pipe, which must remove its socket file.
    EXPECT_FALSE(std::filesystem::exists(expected));
}

INSTANTIATE_TEST_SUITE_P(Ids, HandOverPipeName,
                         ::testing::Values(NameCase{"Zero", 0, "pipe-00000000"},
                                           NameCase{"Small", 0xABC, "pipe-00000ABC"},
                                           NameCase{"Highest", 0xFFFFFFFFu, "pipe-FFFFFFFF"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SocketHandOverTest, NameTakenByAnotherPipeIsRefused) {
    CHandOverPipe first;
    CHandOverPipe second;
    std::string error;
    ASSERT_TRUE(first.Create(0x1234, &error)) << error;
    EXPECT_FALSE(second.Create(0x1234, &error));
    // `bind` fails with EADDRINUSE, reported as code 10048 in the form "Error #<code> in <call>():
    // <text>".
    EXPECT_EQ(error, "Error #10048 in bind(): Address already in use.");
    EXPECT_EQ(second.GetPath(), "");
    // The refused one must not remove the file of the one that holds the name.
    second.Close();
    EXPECT_TRUE(std::filesystem::exists(first.GetPath()));
}

TEST_F(SocketHandOverTest, UnusableRuntimeFolderIsRefused) {
    const std::string plainFile = m_strFolder + "/file";
    ASSERT_TRUE(std::ofstream(plainFile).good());
    ::setenv("XDG_RUNTIME_DIR", plainFile.c_str(), 1);
    CHandOverPipe pipe;
    std::string error;
    EXPECT_FALSE(pipe.Create(1, &error));
    EXPECT_EQ(error, "The runtime folder cannot be used");
}

TEST_F(SocketHandOverTest, ForeignConnectionIsRefusedAndTheWaitGoesOnToItsBound) {
    ASSERT_NO_FATAL_FAILURE(StartIdleClient());
    CHandOverPipe pipe;
    std::string error;
    ASSERT_TRUE(pipe.Create(0xF0F0, &error)) << error;
    const std::string path = pipe.GetPath();
    // This test process is the launcher, the client's parent: not the client, nor below it.
    const int foreign = ConnectTo(path);
    ASSERT_GE(foreign, 0);

    SetTickSource(SteppingClock);
    EXPECT_FALSE(pipe.HandOver(kInvalidSocket, m_client, &error));
    EXPECT_EQ(error, "The client program did not take the connection in time");

    // The foreign end was closed without a byte or a descriptor.
    char byte = 0;
    iovec part{&byte, 1};
    char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // `recvmsg` returning 0 means an orderly close with no data. `msg_controllen` of 0 means no
    // descriptor was passed. MSG_DONTWAIT keeps the test from blocking.
    EXPECT_EQ(::recvmsg(foreign, &message, MSG_DONTWAIT), 0);
    EXPECT_EQ(message.msg_controllen, 0u);
    // After a failed hand-over, the socket file is gone.
    EXPECT_FALSE(std::filesystem::exists(path));
    ::close(foreign);
}

TEST_F(SocketHandOverTest, ClientEndingBeforeItConnectsEndsTheWait) {
    std::string error;
    ASSERT_TRUE(m_client.Start("/bin/sh", {"-c", "exit 3"}, -1, &error)) << error;
    CHandOverPipe pipe;
    ASSERT_TRUE(pipe.Create(0x5, &error)) << error;
    const std::string path = pipe.GetPath();
    // No stepping clock is needed here: the client exits at once, and the wait ends when it does.
    EXPECT_FALSE(pipe.HandOver(kInvalidSocket, m_client, &error));
    EXPECT_EQ(error, "The client program ended before it took the connection");
    uint32_t code = 0;
    ASSERT_TRUE(m_client.GetExitCode(&code));
    EXPECT_EQ(code, 3u);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SocketHandOverTest, HandOverWithoutACreatedPipeFails) {
    ASSERT_NO_FATAL_FAILURE(StartIdleClient());
    CHandOverPipe pipe;
    std::string error;
    EXPECT_FALSE(pipe.HandOver(kInvalidSocket, m_client, &error));
    // `Create` was never called, so there is no socket to wait on.
    EXPECT_EQ(error, "No hand-over socket or no client program");
}

TEST_F(SocketHandOverTest, InheritableDuplicateIsNotCloseOnExecAndAboveTheStandardOnes) {
    const SocketHandle s = SockCreateStream();
    ASSERT_NE(s, kInvalidSocket);
    // `SockCreateStream` returns a close-on-exec socket, which is the starting point for the
    // duplicate.
    ASSERT_NE(::fcntl(s, F_GETFD) & FD_CLOEXEC, 0);
    const SocketHandle copy = DuplicateForInheritance(s);
    ASSERT_NE(copy, kInvalidSocket);
    // At least 3, so the copy never takes the place of stdin, stdout or stderr.
    EXPECT_GE(copy, 3);
    EXPECT_NE(copy, s);
    EXPECT_EQ(::fcntl(copy, F_GETFD) & FD_CLOEXEC, 0);
    SockClose(copy);
    SockClose(s);

    // An invalid handle gives `kInvalidSocket` and records `kWsaBadHandle` as the last error.
    EXPECT_EQ(DuplicateForInheritance(kInvalidSocket), kInvalidSocket);
    EXPECT_EQ(GetLastSocketError(), kWsaBadHandle);
}

TEST_F(SocketHandOverTest, ClosingAHandedOverCopyLeavesTheConnectionUpForTheOther) {
    test::LoopbackPeer system;
    const SocketHandle launcherCopy = SockCreateStream();
    ASSERT_TRUE(SockConnect(launcherCopy, htonl(INADDR_LOOPBACK), system.Port()));
    ASSERT_TRUE(system.Accept());
    const SocketHandle clientCopy = DuplicateForInheritance(launcherCopy);
    ASSERT_NE(clientCopy, kInvalidSocket);

    // Closing the launcher's descriptor must leave the connection open for the copy that shares
    // it.
    ASSERT_TRUE(CloseHandedOverSocket(launcherCopy));

    // Both directions still work for the copy that is left.
    ASSERT_TRUE(system.Write("to client", 9));
    char got[9] = {};
    ASSERT_TRUE(SockWaitReadable(clientCopy, 5000));
    // All 9 bytes sent by the peer arrive on the remaining copy.
    EXPECT_EQ(SockReceive(clientCopy, got, sizeof got), 9);
    EXPECT_EQ(std::string(got, sizeof got), "to client");
    EXPECT_EQ(SockSend(clientCopy, "to system", 9), 9);
    const std::vector<uint8_t> seen = system.Read(9);
    EXPECT_EQ(std::string(seen.begin(), seen.end()), "to system");
    SockClose(clientCopy);
}

TEST_F(SocketHandOverTest, ClosingAHandleThatIsNotOpenFails) {
    // Closing an invalid handle reports failure.
    EXPECT_FALSE(CloseHandedOverSocket(kInvalidSocket));
}

} // namespace
} // namespace vortiq
