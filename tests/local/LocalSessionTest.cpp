/*
 * Drives CKXServer::ConnectLocal against a ScriptedSystem, which records each frame it receives,
 * and against a Simulator, which logs each gateway login. A connection is expected to open with a
 * line, send a challenge request, then send a login built from the challenge and the password.
 * Each test checks those frames, the state a failure at each step leaves behind, and that a later
 * ConnectLocal replaces an earlier connection. TearDown clears any fake tick source and
 * disconnects, so no clock or socket carries into the next test.
 */
#include "local/KXQuery.h"
#include "local/KXServer.h"
#include "platform/Tick.h"
#include "tests/local/CipherOracle.h"
#include "tests/local/LocalFixtures.h"
#include "tests/local/ScriptedSystem.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestClock.h"

#include <gtest/gtest.h>
#include <memory>

namespace vortiq {
namespace {

using test::Concat;
using test::Le32;
using test::ScriptedSystem;
using test::SystemAnswers;
using test::TextField;

uint32_t LoopbackAddress() {
    return test::Loopback(0).address;
}

class LocalSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = CKXServer::Create();
        ASSERT_NE(server, nullptr);
    }
    void TearDown() override {
        SetTickSource(nullptr);
        if (server) {
            server->DisconnectSession();
        }
    }

    std::unique_ptr<CKXServer> server;
};

struct LoginCase {
    const char* name;
    std::string password;
    std::string adapter;
    int32_t clientType;
    std::string challenge;
    size_t payloadSize;
};

class LoginMessageTest : public LocalSessionTest,
                         public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginMessageTest, LoginCarriesTheGatewayFieldsThenAdapterTextAndEmptyText) {
    const LoginCase& c = GetParam();
    ScriptedSystem system(SystemAnswers(c.challenge));
    server->SetPassword(c.password);
    server->SetAdapterAddressText(c.adapter);
    ASSERT_TRUE(server->ConnectLocal(LoopbackAddress(), system.Port(), c.clientType));
    // Disconnecting before Join lets the scripted System see the connection end, so its thread can
    // finish and its records are complete.
    server->DisconnectSession();
    system.Join();

    ASSERT_TRUE(system.SawOpeningLine());
    const std::vector<test::Frame>& requests = system.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].code, kMsgChallengeRequest);
    EXPECT_TRUE(requests[0].payload.empty());
    EXPECT_EQ(requests[1].code, kMsgLogin);
    // The router puts aside answers that carry 0 or 0x7FFF instead of handing them to the waiting
    // exchange, so requests must use neither id.
    for (const test::Frame& request : requests) {
        EXPECT_NE(request.queryId, 0);
        EXPECT_LT(request.queryId, 0x7FFF);
    }
    // The expected layout is 344, the client type, the fixed text "Local Config", 16, the login
    // block derived from the challenge and password, 2, the adapter text, and then 0, with each
    // number as a 32-bit little-endian value.
    const std::vector<uint8_t> expected = Concat(
        {Le32(344), Le32(static_cast<uint32_t>(c.clientType)), TextField("Local Config"), Le32(16),
         test::OracleLoginBlock(c.challenge, c.password), Le32(2), TextField(c.adapter), Le32(0)});
    EXPECT_EQ(requests[1].payload, expected);
    EXPECT_EQ(requests[1].payload.size(), c.payloadSize);
}

// The third case gives 76 bytes, like the first, despite its longer password and challenge. So
// only the adapter text changes the size: 17 characters give 76 bytes and none give 56.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginMessageTest,
    ::testing::Values(LoginCase{"ConfiguratorWith17CharAdapterIs76Bytes", "secret",
                                "00-1A-2B-3C-4D-5E", 3, "0123456789abcdef", 76},
                      LoginCase{"EmptyPasswordAndEmptyAdapter", "", "", 0, "short", 56},
                      LoginCase{"LongPasswordAndChallengeCountTheirFirst16Bytes",
                                "0123456789abcdefXYZ", "00-00-00-00-00-01", 0,
                                "challenge-of-24-bytes!!!", 76}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return info.param.name; });

// When the System answers the challenge with 16, ConnectLocal fails before any login is sent and
// closes the socket itself.
TEST_F(LocalSessionTest, ChallengeAnsweredWith16FailsAndDisconnects) {
    ScriptedSystem system(SystemAnswers("0123456789abcdef", 16));
    EXPECT_FALSE(server->ConnectLocal(LoopbackAddress(), system.Port(), 0));
    EXPECT_FALSE(server->IsSessionConnected());
    system.Join();
    EXPECT_TRUE(system.EndedByClose());
    ASSERT_EQ(system.Requests().size(), 1u); // no login follows
    EXPECT_EQ(system.Requests()[0].code, kMsgChallengeRequest);
}

TEST_F(LocalSessionTest, RejectionFailsAsSoonAsItArrivesAndLeavesTheConnectionOpen) {
    // The clock stands still: only the rejection itself can end the login's wait.
    SetTickSource(&test::FakeClock::Tick);
    ScriptedSystem system(SystemAnswers("0123456789abcdef", 15, kMsgLoginRejected));
    EXPECT_FALSE(server->ConnectLocal(LoopbackAddress(), system.Port(), 0));
    // Unlike a failed challenge, a rejected login leaves the socket connected, so the caller must
    // disconnect.
    EXPECT_TRUE(server->IsSessionConnected());
    server->DisconnectSession();
    system.Join();
    EXPECT_EQ(system.Requests().size(), 2u);
}

TEST_F(LocalSessionTest, ConnectLocalClosesTheEarlierConnectionFirst) {
    ScriptedSystem first(SystemAnswers("first-challenge"));
    ScriptedSystem second(SystemAnswers("second-challenge"));
    ASSERT_TRUE(server->ConnectLocal(LoopbackAddress(), first.Port(), 0));
    // This second call, with client type 3, must close the first connection. The version query
    // then travels on the new one, which gets three requests: challenge, login and query.
    ASSERT_TRUE(server->ConnectLocal(LoopbackAddress(), second.Port(), 3));
    first.Join();
    EXPECT_TRUE(first.EndedByClose());

    uint16_t port = 0;
    SplitSocketAddress(server->GetSystemAddress(), nullptr, nullptr, nullptr, nullptr, &port);
    EXPECT_EQ(port, second.Port());
    CKXQuery query;
    CKXMSG request(0, kMsgVersionQuery);
    CKXMSG* answer = nullptr;
    EXPECT_TRUE(query.Ask(&answer, request));
    server->DisconnectSession();
    second.Join();
    EXPECT_EQ(second.Requests().size(), 3u);
}

TEST_F(LocalSessionTest, RefusedConnectFailsAndStaysDisconnected) {
    // The leaping clock lets the connect wait run out in a few turns. Afterwards the attempted
    // address stays readable although the session is down.
    SetTickSource(&test::LeapingClock::Tick);
    EXPECT_FALSE(server->ConnectLocal(LoopbackAddress(), test::UnusedLoopbackPort(), 0));
    EXPECT_FALSE(server->IsSessionConnected());
    uint16_t port = 0;
    SplitSocketAddress(server->GetSystemAddress(), nullptr, nullptr, nullptr, nullptr, &port);
    EXPECT_NE(port, 0); // the address is kept after the attempt
}

class LocalSessionSimulatorTest : public LocalSessionTest {
protected:
    void StartSimulator() {
        simulator = std::make_unique<test::Simulator>(
            std::vector<std::string>{"--gateway=0", "--password=pw", "--version=4.0.1059.0"});
        ASSERT_TRUE(simulator->IsReady()) << simulator->ErrorText();
        server->SetAdapterAddressText("00-1A-2B-3C-4D-5E");
    }
    // value_or("") turns a missing log line into empty fields, so the checks fail instead of
    // throwing.
    std::string LoginLine() { return simulator->WaitForLog("gateway login").value_or(""); }

    std::unique_ptr<test::Simulator> simulator;
};

TEST_F(LocalSessionSimulatorTest, ConnectLocalLogsInAndAVersionQueryReadsTheAnswer) {
    StartSimulator();
    server->SetPassword("pw");
    ASSERT_TRUE(server->ConnectLocal(LoopbackAddress(), simulator->GatewayPort(), 0));

    CKXQuery query;
    CKXMSG request(0, kMsgVersionQuery);
    CKXMSG* answer = nullptr;
    ASSERT_TRUE(query.Ask(&answer, request));
    std::string version;
    ASSERT_TRUE(answer->ReadString(&version));
    EXPECT_EQ(version, "4.0.1059.0");

    const std::string line = LoginLine();
    EXPECT_EQ(test::LogField(line, "form"), "local");
    EXPECT_EQ(test::LogField(line, "adapter"), "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(test::LogField(line, "type"), "0");
    EXPECT_EQ(test::LogField(line, "result"), "accepted");
}

TEST_F(LocalSessionSimulatorTest, WrongPasswordIsRejected) {
    StartSimulator();
    server->SetPassword("not-pw");
    // A wrong password makes ConnectLocal return false, and the simulator's log gives the reason.
    EXPECT_FALSE(server->ConnectLocal(LoopbackAddress(), simulator->GatewayPort(), 3));
    const std::string line = LoginLine();
    EXPECT_EQ(test::LogField(line, "result"), "rejected");
    EXPECT_EQ(test::LogField(line, "reason"), "wrong-answer");
}

} // namespace
} // namespace vortiq
