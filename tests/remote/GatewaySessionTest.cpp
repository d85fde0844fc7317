// The gateway session's login and version query against a System played on loopback:
// the bytes of each request, every failure text, and the single instance's lifecycle.

#include "remote/ConnectionGatewayMgr.h"
#include "tests/remote/AesOracle.h"
#include "tests/remote/RemoteTestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace vortiq {
namespace {

using namespace test;

// The system name sent by ConnectToGateway and expected inside the login payload.
const char* const kSystem = "Villa Rosa";

class GatewaySessionTest : public ::testing::Test {
protected:
    void TearDown() override { CConnectionGatewayMgr::Dispose(true); }

    // Runs a whole ConnectToGateway against a System that follows `script`, directly.
    bool Connect(const SystemScript& script, const std::string& password = "secret",
                 uint32_t clientType = 0) {
        // The peer is kept in a member so tests can join it and reach its Peer after Connect
        // returns. The script is captured by value because the thread runs after this call ends.
        // ServeSystem stores what it receives into `record`.
        system = std::make_unique<ScriptedPeer>(
            [this, script](LoopbackPeer& peer) { ServeSystem(peer, script, &record); });
        return CConnectionGatewayMgr::ConnectToGateway(kSystem, password, "127.0.0.1",
                                                       system->Port(), false, clientType, &sink);
    }
    // Lets the System's script end: a launcher that gave up closes the connection.
    void Finish(bool closeConnection = true) {
        // Dispose runs before Join, so the script's thread can see the connection end before it is
        // waited on.
        CConnectionGatewayMgr::Dispose(closeConnection);
        system->Join();
    }
    // The first status line carries the port chosen at run time, so it is built rather than fixed.
    std::string DirectLine() const {
        return "Connecting to System at 127.0.0.1:" + std::to_string(system->Port()) + "...";
    }

    EndpointsGuard guard;
    RecordingSink sink;
    std::unique_ptr<ScriptedPeer> system;
    // Written by the peer thread, so it is read only after Join.
    SystemRecord record;
};

// The default script answers version "4.0.1100.0" with number 1100.
TEST_F(GatewaySessionTest, LogsInReadsTheVersionAndKeepsTheSocket) {
    ASSERT_TRUE(Connect({}));
    EXPECT_EQ(sink.lines,
              (std::vector<std::string>{
                  DirectLine(), "Connected to System, logging in...", "Connection to System OK.",
                  "Getting Version Information...", "Remote System Version is: 4.0.1100.0."}));
    EXPECT_EQ(CConnectionGatewayMgr::GetVersionText(), "4.0.1100.0");
    EXPECT_EQ(CConnectionGatewayMgr::GetVersionNumber(), 1100);
    ASSERT_NE(CConnectionGatewayMgr::GetSocket(), nullptr);
    EXPECT_TRUE(CConnectionGatewayMgr::GetSocket()->IsOpen());
    system->Join();
    EXPECT_EQ(record.opening, kOpening);
    EXPECT_TRUE(record.challengeRequest.complete);
    // The frames are compared through MakeFrame, so a difference in any byte shows. The challenge
    // request is code 14 with no payload, and the version query is code 8120 with query id 0.
    EXPECT_EQ(MakeFrame(record.challengeRequest.code, record.challengeRequest.payload),
              MakeFrame(14, {}));
    EXPECT_EQ(MakeFrame(record.versionQuery.code, record.versionQuery.payload),
              MakeFrame(8120, {}));
    EXPECT_EQ(record.versionQuery.queryId, 0);
}

struct LoginCase {
    const char* name;
    std::string password;
    std::string challenge;
    uint32_t clientType;
};

void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

class LoginBytesTest : public GatewaySessionTest,
                       public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginBytesTest, SendsTheChallengeEncipheredUnderThePassword) {
    const LoginCase& c = GetParam();
    SystemScript script;
    // The challenge arrives as code 15 carrying the case's text as a text field.
    script.challenge = MakeFrame(15, TextField(c.challenge));
    ASSERT_TRUE(Connect(script, c.password, c.clientType));
    system->Join();
    ASSERT_TRUE(record.login.complete);
    EXPECT_EQ(record.login.code, 27);
    EXPECT_EQ(record.login.queryId, 0);
    // Login layout: 344, the client type, the system name, the length 16, the 16-byte answer, then
    // 2. OracleAnswer computes the expected answer outside the code under test, from the challenge
    // and the password.
    EXPECT_EQ(record.login.payload,
              Concat({Le32(344), Le32(c.clientType), TextField(kSystem), Le32(16),
                      OracleAnswer(c.challenge, c.password), Le32(2)}));
}

// These cases bound the password at 16 bytes: empty, exactly 16, and longer with only its first 16
// used. They also cover an empty challenge and a 19-byte challenge with client type 3.
const LoginCase kLoginCases[] = {
    {"EmptyPassword", "", "Zq81pLw", 0},
    {"PasswordOfExactly16Bytes", "0123456789abcdef", "Zq81pLw", 0},
    {"LongerPasswordUsesItsFirst16Bytes", "0123456789abcdef-and-more", "Zq81pLw", 0},
    {"EmptyChallenge", "secret", "", 0},
    {"ConfiguratorClientType", "secret", "0123456789abcdefXYZ", 3},
};

INSTANTIATE_TEST_SUITE_P(Logins, LoginBytesTest, ::testing::ValuesIn(kLoginCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    SystemScript script;
    // True when the login passed and the version step failed, which adds two more expected lines
    // before the error.
    bool failsInVersionStep;
    std::string error;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionFailureTest : public GatewaySessionTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SessionFailureTest, ReportsTheErrorAndLeavesNoVersion) {
    const FailureCase& c = GetParam();
    if (c.script.silentAfterChallengeRequest) {
        // The socket's 30 s of silence, on a clock that runs ahead by 1 s per read.
        SteppingClock::Install(1000, 0xFFFFFFFFu);
    }
    EXPECT_FALSE(Connect(c.script));
    std::vector<std::string> expected = {DirectLine(), "Connected to System, logging in..."};
    if (c.failsInVersionStep) {
        expected.insert(expected.end(),
                        {"Connection to System OK.", "Getting Version Information..."});
    }
    expected.push_back("ERROR: " + c.error);
    EXPECT_EQ(sink.lines, expected);
    EXPECT_EQ(CConnectionGatewayMgr::GetErrorText(), c.error);
    // No version survives any failure: the text is empty and the number is -1.
    EXPECT_EQ(CConnectionGatewayMgr::GetVersionText(), "");
    EXPECT_EQ(CConnectionGatewayMgr::GetVersionNumber(), -1);
    Finish();
}

// Builds the default script with one change. A plain function pointer accepts the captureless
// lambdas used below.
SystemScript With(void (*change)(SystemScript&)) {
    SystemScript script;
    change(script);
    return script;
}

// As the case names say, a cleared frame means the System hangs up at that point. A login answer
// with code 13 is a rejection.
const FailureCase kFailureCases[] = {
    {"ChallengeWithoutText", With([](SystemScript& s) { s.challenge = MakeFrame(15, {}); }), false,
     "Can't get Challenge String"},
    {"HangUpBeforeTheChallenge", With([](SystemScript& s) { s.challenge.clear(); }), false,
     "Communication to Gateway failed"},
    {"SilentForTheSocketsTimeout",
     With([](SystemScript& s) { s.silentAfterChallengeRequest = true; }), false,
     "Communication to Gateway failed"},
    {"LoginRejected", With([](SystemScript& s) { s.loginAnswer = MakeFrame(13, {}); }), false,
     "Login rejected by Gateway"},
    {"HangUpBeforeTheLoginAnswer", With([](SystemScript& s) { s.loginAnswer.clear(); }), false,
     "Communication to Gateway failed"},
    {"VersionWithoutText", With([](SystemScript& s) { s.versionAnswer = MakeFrame(8121, {}); }),
     true, "Can't get Version Info"},
    {"HangUpBeforeTheVersion", With([](SystemScript& s) { s.versionAnswer.clear(); }), true,
     "Communication to Gateway failed"},
};

INSTANTIATE_TEST_SUITE_P(Failures, SessionFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GatewaySessionTest, DropsStrayMessagesWhileAnAnswerIsAwaited) {
    SystemScript script;
    // Before the challenge, a code 28 and a version answer arrive. Before the login answer, a
    // version answer and a second challenge arrive. The session must drop frames whose code it is
    // not waiting for.
    script.straysBeforeChallenge = {MakeFrame(28, {}), MakeFrame(8121, TextField("9.9"))};
    script.straysBeforeLoginAnswer = {MakeFrame(8121, Concat({TextField("9.9"), Le32(9)})),
                                      MakeFrame(15, TextField("other"))};
    ASSERT_TRUE(Connect(script));
    EXPECT_EQ(CConnectionGatewayMgr::GetVersionText(), "4.0.1100.0");
    EXPECT_EQ(CConnectionGatewayMgr::GetVersionNumber(), 1100);
    system->Join();
    // The challenge answered was the awaited one, not the stray that came later.
    EXPECT_EQ(record.login.payload, Concat({Le32(344), Le32(0), TextField(kSystem), Le32(16),
                                            OracleAnswer("Zq81pLw", "secret"), Le32(2)}));
}

// A version answer with text but no number still succeeds, and the number reads -1.
TEST_F(GatewaySessionTest, VersionAnswerWithoutTheNumberSucceedsWithMinusOne) {
    SystemScript script;
    script.versionAnswer = MakeFrame(8121, TextField("4.0.488.0"));
    ASSERT_TRUE(Connect(script));
    EXPECT_EQ(sink.lines.back(), "Remote System Version is: 4.0.488.0.");
    EXPECT_EQ(CConnectionGatewayMgr::GetVersionText(), "4.0.488.0");
    EXPECT_EQ(CConnectionGatewayMgr::GetVersionNumber(), -1);
}

TEST_F(GatewaySessionTest, SecondConnectBeforeDisposeFailsAndLeavesTheFirstAlone) {
    ASSERT_TRUE(Connect({}));
    CSocketKX* first = CConnectionGatewayMgr::GetSocket();
    RecordingSink second;
    // A second ConnectToGateway while the first instance lives fails before writing any line and
    // keeps the first socket, still open.
    EXPECT_FALSE(CConnectionGatewayMgr::ConnectToGateway(kSystem, "secret", "127.0.0.1",
                                                         system->Port(), false, 0, &second));
    EXPECT_TRUE(second.lines.empty());
    EXPECT_EQ(CConnectionGatewayMgr::GetErrorText(),
              "Previous instance of CConnectionGatewayMgr is not disposed");
    EXPECT_EQ(CConnectionGatewayMgr::GetSocket(), first);
    EXPECT_TRUE(first->IsOpen());
    EXPECT_EQ(CConnectionGatewayMgr::GetVersionNumber(), 1100);
    system->Join();
    // Accept(0) finds no pending connection, so the refused call never reached the System.
    EXPECT_FALSE(system->Peer().Accept(0)) << "a second connection was made";
}

TEST(GatewaySessionNoInstanceTest, StaticsAnswerEmptyAndDisposeDoesNothing) {
    // Dispose on no instance does nothing, whether or not it is asked to close.
    CConnectionGatewayMgr::Dispose(true);
    CConnectionGatewayMgr::Dispose(false);
    EXPECT_EQ(CConnectionGatewayMgr::GetErrorText(), "No Instance created");
    EXPECT_EQ(CConnectionGatewayMgr::GetVersionText(), "");
    EXPECT_EQ(CConnectionGatewayMgr::GetVersionNumber(), -1);
    EXPECT_EQ(CConnectionGatewayMgr::GetSocket(), nullptr);
}

TEST_F(GatewaySessionTest, DisposeWithoutCloseLeavesTheConnectionToTheNextOwner) {
    ASSERT_TRUE(Connect({}));
    // The handle is taken before Finish(false) releases the manager.
    const SocketHandle handle = CConnectionGatewayMgr::GetSocket()->GetSocket();
    Finish(false);
    EXPECT_EQ(CConnectionGatewayMgr::GetSocket(), nullptr);
    // MSG_NOSIGNAL makes a send on a closed socket return an error instead of raising SIGPIPE.
    // Success, and the peer reading the same bytes, show the connection outlived the manager.
    ASSERT_EQ(::send(handle, "next", 4, MSG_NOSIGNAL), 4);
    EXPECT_EQ(system->Peer().Read(4), (std::vector<uint8_t>{'n', 'e', 'x', 't'}));
    ::close(handle);
}

TEST_F(GatewaySessionTest, DisposeWithCloseEndsTheConnection) {
    ASSERT_TRUE(Connect({}));
    Finish(true);
    // The peer sees end of stream once the manager closed the socket.
    EXPECT_TRUE(SawEndOfStream(system->Peer()));
}

TEST_F(GatewaySessionTest, LoginOnAClosedSocketFailsAsNotConnected) {
    // This System only reads and never answers.
    system = std::make_unique<ScriptedPeer>([](LoopbackPeer& peer) { peer.Read(21); });
    // Constructed directly with no sink; the constructor connects.
    CConnectionGatewayMgr session(kSystem, "127.0.0.1", system->Port(), false, nullptr);
    ASSERT_TRUE(session.IsConnected());
    // The socket is closed on the client side before Login, so Login finds it shut. Its error
    // text, trailing space included, is compared exactly.
    session.Socket()->Close("test");
    EXPECT_FALSE(session.Login(kSystem, "secret", 0));
    EXPECT_EQ(session.ErrorText(), "Not connected. ");
    system->Join();
}

} // namespace
} // namespace vortiq
