/*
 * Tests CKXServer::ConnectByName end to end on loopback: an address lookup, a direct login to the
 * system it names, and the fall-back through the legacy relay when the public port is closed or
 * the direct login is refused. Scripted peers play the address server, the system and the relay
 * and record what they receive, so tests compare the login payload byte for byte and the status
 * lines line for line. The login's cipher block is recomputed with OpenSSL from the challenge and
 * password. SetUp points both services at unused ports, so a test that starts neither sees both
 * fail. A second fixture runs the same paths against the simulator.
 */
#include "local/LegacyRemotePath.h"

#include "core/Endpoints.h"
#include "local/AddressHelpers.h"
#include "local/KXQuery.h"
#include "local/KXServer.h"
#include "platform/Tick.h"
#include "tests/local/CipherOracle.h"
#include "tests/local/LocalFixtures.h"
#include "tests/local/RecordingStatusSink.h"
#include "tests/local/ScriptedSystem.h"
#include "tests/support/Simulator.h"

#include <gtest/gtest.h>
#include <memory>

namespace vortiq {
namespace {

using test::Concat;
using test::Le32;
using test::LoopbackPeer;
using test::ScriptedSystem;
using test::SystemAnswers;
using test::TextField;
using Lines = std::vector<std::string>;

const std::string kName = "MyHouse";
const std::string kPassword = "pw";
// The adapter text the server is given in SetUp; it comes back inside every expected login
// payload.
const std::string kAdapter = "00-1A-2B-3C-4D-5E";

Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

const Lines kLookupOpening = {"Connecting to Address Server...", "Connected to Address Server OK",
                              "Waiting from response from Address Server..."};
const Lines kLookupDown = {"Connecting to Address Server...",
                           "ERROR: Cannot connect to Address Server"};
const Lines kRelayLines = {"Connecting to Relay Server...",
                           "Connected to RelayServer, Getting Challenge",
                           "Waiting for response from relay server..."};
const Lines kLoggingIn = {"Connected to system, logging in...", "Getting Challenge String"};

// The address and port come from the address server's answer, and "address-challenge" is the
// challenge that answer carries.
Lines FoundLines(uint16_t port) {
    const std::string at = "127.0.0.1:" + std::to_string(port);
    return {"Found system at: " + at + " Challenge: address-challenge", "Found system OK",
            "Connecting to System at (" + at + ")"};
}

// The address request for kName with the test's host, whose bytes take this many.
size_t RequestSize() {
    // Content-Length counts only the body: "USERNAME=MyHouse" is 9 + 7 = 16 bytes.
    const std::string body = "USERNAME=" + kName;
    return std::string("POST /cgi-bin/getaddr.pl HTTP/1.0\r\nUser-Agent: Korvex\r\n"
                       "Host: 127.0.0.1\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nCache-Control: no-cache\r\n\r\n")
               .size() +
           body.size();
}

// The challenge zero-padded to the 32 bytes the relay sends back after taking the request.
std::vector<uint8_t> RelayReply(const std::string& challenge) {
    std::vector<uint8_t> bytes(32, 0);
    std::copy(challenge.begin(), challenge.end(), bytes.begin());
    return bytes;
}

std::vector<uint8_t> ExpectedLogin(uint32_t clientType, const std::string& loginName,
                                   const std::string& challenge) {
    // The expected payload in order: 344, the client type, the login name, 16 followed by the 16
    // cipher bytes, 2, the adapter text and a final 0. The cipher block uses the challenge the
    // system sent, not the one from the address server.
    return Concat({Le32(344), Le32(clientType), TextField(loginName), Le32(16),
                   test::OracleLoginBlock(challenge, kPassword), Le32(2), TextField(kAdapter),
                   Le32(0)});
}

class LegacyRemotePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = GetEndpoints();
        server = CKXServer::Create();
        ASSERT_NE(server, nullptr);
        // Set before any connect, since the login sends this text.
        server->SetAdapterAddressText(kAdapter);
        endpoints = saved;
        endpoints.addressServerHost = "127.0.0.1";
        // Both services start on ports nothing listens on; a test opens only the ones it needs.
        endpoints.addressServerPort = test::UnusedLoopbackPort();
        endpoints.relayHost = "127.0.0.1";
        endpoints.relayPort = test::UnusedLoopbackPort();
        SetEndpoints(endpoints);
    }
    void TearDown() override {
        SetTickSource(nullptr);
        // Ending the session first lets the scripted system and relay see the close and finish, so
        // their Join calls return.
        server->DisconnectSession();
        if (addressServer) {
            addressServer->Join();
        }
        SetEndpoints(saved);
    }

    // An address server that answers once with this answer line and closes.
    void StartAddressServer(const std::string& line) {
        addressServer = std::make_unique<test::ScriptedPeer>([line](LoopbackPeer& peer) {
            peer.Read(RequestSize()); // its bytes are checked by the address server's tests
            const std::string response = "HTTP/1.0 200 OK\r\n\r\n" + line + "\r\n";
            peer.Write(response.data(), response.size());
            peer.CloseConnection();
        });
        endpoints.addressServerPort = addressServer->Port();
        SetEndpoints(endpoints);
    }
    void PointAddressServerAt(const ScriptedSystem& system) {
        // An answer line naming the loopback address and the scripted system's port, with
        // "address-challenge" as its last field.
        StartAddressServer("1|" + kName + "|0|127.0.0.1|" + std::to_string(system.Port()) +
                           "|0|0|address-challenge");
    }
    void UseRelay(const ScriptedSystem& relay) {
        endpoints.relayPort = relay.Port();
        SetEndpoints(endpoints);
    }
    bool Connect(int32_t clientType = 0) {
        return server->ConnectByName(kName, kPassword, &sink, clientType);
    }

    Endpoints saved;
    Endpoints endpoints;
    std::unique_ptr<CKXServer> server;
    std::unique_ptr<test::ScriptedPeer> addressServer;
    test::RecordingStatusSink sink;
};

struct NameCase {
    const char* name;
    int32_t clientType;
    uint32_t sentType;
    std::string loginName;
};

TEST(LegacyLoginNameTest, NameFollowsTheClientType) {
    const struct {
        int32_t clientType;
        const char* loginName;
    } cases[] = {{0, "Remote Lumipanel 800x600"},
                 {1, "Remote Lumipanel 240x320"},
                 {3, "Configurator"},
                 {6, "Remote Lumipanel 800x480"},
                 {8, "Remote Lumipanel 240x240"},
                 {11, "iPhone"},
                 {2, "Service"},
                 {4, "Service"},
                 {12, "Service"}};
    // Types 0, 1, 3, 6, 8 and 11 have their own names; 2, 4 and 12 fall back to "Service".
    for (const auto& c : cases) {
        EXPECT_EQ(LegacyLoginName(c.clientType), c.loginName) << c.clientType;
    }
}

class DirectLoginTest : public LegacyRemotePathTest,
                        public ::testing::WithParamInterface<NameCase> {};

TEST_P(DirectLoginTest, FoundSystemIsLoggedInWithItsOwnChallenge) {
    const NameCase& c = GetParam();
    ScriptedSystem system(SystemAnswers("system-challenge"));
    PointAddressServerAt(system);
    ASSERT_TRUE(Connect(c.clientType));
    EXPECT_TRUE(server->IsSessionConnected());
    EXPECT_EQ(
        sink.lines,
        Join({kLookupOpening, FoundLines(system.Port()), kLoggingIn, {"Connection to system OK"}}));
    uint16_t port = 0;
    // Only the port is needed; the null pointers skip the other parts of the address.
    SplitSocketAddress(server->GetSystemAddress(), nullptr, nullptr, nullptr, nullptr, &port);
    EXPECT_EQ(port, system.Port());

    // The session is closed and the system thread joined before its recorded requests are read.
    server->DisconnectSession();
    system.Join();
    ASSERT_EQ(system.Requests().size(), 2u);
    EXPECT_EQ(system.Requests()[0].code, kMsgChallengeRequest);
    EXPECT_EQ(system.Requests()[1].code, kMsgLogin);
    EXPECT_EQ(system.Requests()[1].payload,
              ExpectedLogin(c.sentType, c.loginName, "system-challenge"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectLoginTest,
    ::testing::Values(NameCase{"ViewerAsRemoteLumipanel", 0, 0, "Remote Lumipanel 800x600"},
                      NameCase{"UnsetTypeBecomesConfigurator", -1, 3, "Configurator"},
                      NameCase{"TypeWithoutANameIsService", 2, 2, "Service"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST_F(LegacyRemotePathTest, ClosedPublicPortGoesThroughTheRelay) {
    // With this answer the launcher reports the public port closed and goes straight to the relay,
    // so no direct connection is tried.
    StartAddressServer("1|myhouse|0|127.0.0.1|1|0|0|address-challenge");
    ScriptedSystem relayed(SystemAnswers("system-challenge"), RelayReply("relay-challenge"));
    UseRelay(relayed);
    ASSERT_TRUE(Connect(3));
    EXPECT_EQ(sink.lines, Join({kLookupOpening,
                                {"Public Port Closed", "Done"},
                                kRelayLines,
                                kLoggingIn,
                                {"Connection to system OK"}}));

    server->DisconnectSession();
    relayed.Join();
    const std::vector<uint8_t> name(kName.begin(), kName.end());
    ASSERT_EQ(relayed.RelayRequest().size(), 38u);
    EXPECT_TRUE(std::equal(name.begin(), name.end(), relayed.RelayRequest().begin()));
    // The port 443 is 0x01BB, so its low byte 0xBB comes first and 0x01 second.
    EXPECT_EQ(relayed.RelayRequest()[32], 0xBB);
    EXPECT_EQ(relayed.RelayRequest()[33], 0x01);
    EXPECT_TRUE(relayed.SawOpeningLine()); // on the relayed stream, after the reply
    ASSERT_EQ(relayed.Requests().size(), 2u);
    EXPECT_EQ(relayed.Requests()[1].payload, ExpectedLogin(3, "Configurator", "system-challenge"));
}

TEST_F(LegacyRemotePathTest, RefusedDirectLoginIsTriedAgainThroughTheRelay) {
    ScriptedSystem refusing(SystemAnswers("first", 15, kMsgLoginRejected));
    ScriptedSystem relayed(SystemAnswers("second"), RelayReply("relay-challenge"));
    PointAddressServerAt(refusing);
    UseRelay(relayed);
    // The refused direct login is followed by a full relay attempt, and that second login
    // succeeds.
    ASSERT_TRUE(Connect());
    EXPECT_EQ(sink.lines, Join({kLookupOpening,
                                FoundLines(refusing.Port()),
                                kLoggingIn,
                                {"Connection Actively Refused by Gateway"},
                                kRelayLines,
                                kLoggingIn,
                                {"Connection to system OK"}}));
    server->DisconnectSession();
    refusing.Join();
    // The launcher closed the refused connection instead of leaving it open.
    EXPECT_TRUE(refusing.EndedByClose());
}

TEST_F(LegacyRemotePathTest, LoginRefusedDirectlyAndThroughTheRelayFailsWithBothClosed) {
    ScriptedSystem refusing(SystemAnswers("first", 15, kMsgLoginRejected));
    ScriptedSystem relayed(SystemAnswers("second", 15, kMsgLoginRejected),
                           RelayReply("relay-challenge"));
    PointAddressServerAt(refusing);
    UseRelay(relayed);
    // After the relay login is refused as well, ConnectByName fails, and both scripted systems
    // must have seen their connections closed.
    EXPECT_FALSE(Connect());
    EXPECT_FALSE(server->IsSessionConnected());
    EXPECT_EQ(sink.lines, Join({kLookupOpening,
                                FoundLines(refusing.Port()),
                                kLoggingIn,
                                {"Connection Actively Refused by Gateway"},
                                kRelayLines,
                                kLoggingIn,
                                {"Connection Actively Refused by Gateway"}}));
    refusing.Join();
    relayed.Join();
    EXPECT_TRUE(refusing.EndedByClose());
    EXPECT_TRUE(relayed.EndedByClose());
}

TEST_F(LegacyRemotePathTest, RefusedRelayedLoginClosesTheSessionWithoutAnotherTry) {
    ScriptedSystem relayed(SystemAnswers("second", 15, kMsgLoginRejected),
                           RelayReply("relay-challenge"));
    UseRelay(relayed);
    // The lookup fails, the relayed login is refused, and no further attempt follows.
    EXPECT_FALSE(Connect());
    EXPECT_FALSE(server->IsSessionConnected());
    EXPECT_EQ(
        sink.lines,
        Join({kLookupDown, kRelayLines, kLoggingIn, {"Connection Actively Refused by Gateway"}}));
    relayed.Join();
    EXPECT_TRUE(relayed.EndedByClose());
}

TEST_F(LegacyRemotePathTest, NothingReachableFailsAfterBothAttemptsAndEndsTheOldSession) {
    ScriptedSystem earlier(SystemAnswers("c"));
    // An earlier local session is set up first, so the test can show that a failed ConnectByName
    // ends it.
    ASSERT_TRUE(server->ConnectLocal(test::Loopback(0).address, earlier.Port(), 0));
    EXPECT_FALSE(Connect());
    EXPECT_EQ(sink.lines,
              Join({kLookupDown,
                    {"Connecting to Relay Server...", "ERROR: Cannot connect to RelayServer"}}));
    earlier.Join();
    EXPECT_TRUE(earlier.EndedByClose());
}

TEST_F(LegacyRemotePathTest, CancelAfterAFailedLookupTriesNoRelay) {
    test::RecordingStatusSink cancelling(0);
    // The sink cancels once the lookup has failed, so no relay lines are reported.
    EXPECT_FALSE(server->ConnectByName(kName, kPassword, &cancelling, 0));
    EXPECT_EQ(cancelling.lines, kLookupDown);
}

// The simulator's address server, legacy relay and gateway, as the launcher meets them.
class LegacyRemotePathSimulatorTest : public LegacyRemotePathTest {
protected:
    void StartSimulator(std::vector<std::string> extra = {}) {
        // Each port option is 0; the address server's real port is read from the ready line, the
        // relay's from RelayPort.
        std::vector<std::string> options = {"--gateway=0", "--relay=0", "--relay-form=legacy",
                                            "--address-server=0", "--password=" + kPassword};
        options.insert(options.end(), extra.begin(), extra.end());
        simulator = std::make_unique<test::Simulator>(options);
        ASSERT_TRUE(simulator->IsReady()) << simulator->ErrorText();
        const std::string ready = simulator->ReadyLine();
        const size_t at = ready.find("address=");
        ASSERT_NE(at, std::string::npos) << ready;
        endpoints.addressServerPort =
            static_cast<uint16_t>(std::stoi(ready.substr(at + sizeof "address=" - 1)));
        endpoints.relayPort = simulator->RelayPort();
        SetEndpoints(endpoints);
    }
    // Asks for the version over the new session; an empty string means the query got no answer.
    std::string AskVersion() {
        CKXQuery query;
        CKXMSG request(0, kMsgVersionQuery);
        CKXMSG* answer = nullptr;
        std::string version;
        if (query.Ask(&answer, request)) {
            answer->ReadString(&version);
        }
        return version;
    }

    std::unique_ptr<test::Simulator> simulator;
};

TEST_F(LegacyRemotePathSimulatorTest, DirectPathLogsInAndTheSessionAnswers) {
    StartSimulator();
    ASSERT_TRUE(Connect(0));
    EXPECT_EQ(AskVersion(), "5.2.562.0");
    const std::string login = simulator->WaitForLog("gateway login").value_or("");
    // Spaces in the logged name are written as \x20, so the expected text carries them escaped.
    EXPECT_EQ(test::LogField(login, "name"), "Remote\\x20Lumipanel\\x20800x600");
    EXPECT_EQ(test::LogField(login, "adapter"), kAdapter);
    EXPECT_EQ(test::LogField(login, "result"), "accepted");
    const std::string asked = simulator->WaitForLog("address request").value_or("");
    EXPECT_EQ(test::LogField(asked, "name"), kName);
    for (const std::string& line : simulator->Log()) {
        // rfind with start 0 matches only at the beginning of the line, so any entry starting with
        // "relay " means the relay was used.
        EXPECT_NE(line.rfind("relay ", 0), 0u) << line; // the relay was never needed
    }
}

TEST_F(LegacyRemotePathSimulatorTest, RelayPathLogsInWhenThePublicPortIsClosed) {
    // This address body names a different system, and the launcher then reports the public port
    // closed and takes the relay path.
    StartSimulator({"--address-body=1|Elsewhere|0|{address}|{port}|0|0|{challenge}\\r\\n"});
    // Type -1 goes out as 3, "Configurator", as the simulator's log confirms below.
    ASSERT_TRUE(Connect(-1));
    EXPECT_EQ(AskVersion(), "5.2.562.0");
    const std::string relayed = simulator->WaitForLog("relay recv").value_or("");
    EXPECT_EQ(test::LogField(relayed, "name"), kName);
    EXPECT_EQ(test::LogField(relayed, "port"), "443");
    const std::string login = simulator->WaitForLog("gateway login").value_or("");
    EXPECT_EQ(test::LogField(login, "name"), "Configurator");
    EXPECT_EQ(test::LogField(login, "type"), "3");
    EXPECT_EQ(test::LogField(login, "result"), "accepted");
    EXPECT_EQ(sink.lines, Join({kLookupOpening,
                                {"Public Port Closed", "Done"},
                                kRelayLines,
                                kLoggingIn,
                                {"Connection to system OK"}}));
}

} // namespace
} // namespace vortiq
