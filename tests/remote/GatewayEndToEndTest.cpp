// The remote path end to end against the System simulator: the discovery service names
// the gateway, the session connects (directly or through the relay), logs in with the
// real cipher, reads the version and leaves the socket open for a hand-over.

#include "remote/ConnectionGatewayMgr.h"
#include "remote/DiscoveryClient.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestClock.h"

#include <gtest/gtest.h>

namespace vortiq {
namespace {

using test::RecordingSink;
using test::Simulator;

const uint8_t kLoopback[4] = {127, 0, 0, 1};

// One path through the remote connection: `relayFlag` is passed to the simulator as --relay-flag,
// and `expectedLines` may hold the %GW and %RELAY placeholders.
struct EndToEndCase {
    const char* name;
    const char* relayFlag; // what the discovery service says about relay mode
    std::vector<std::string> expectedLines;
};

class GatewayEndToEndTest : public ::testing::TestWithParam<EndToEndCase> {
protected:
    // The gateway manager is disposed with its socket closed, then the discovery client, so a
    // failed assertion leaves no instance or open socket for the next case.
    void TearDown() override {
        CConnectionGatewayMgr::Dispose(true);
        CDiscoveryClient::Dispose();
    }
    test::EndpointsGuard guard;
};

TEST_P(GatewayEndToEndTest, FoundLoggedInVersionReadAndSocketKeptForTheHandOver) {
    const EndToEndCase& c = GetParam();
    // The password must match the one passed to ConnectToGateway below. The version text and
    // number are what the session must report.
    Simulator sim({"--gateway=0", "--relay=0", "--discovery=0", "--password=garden-7",
                   "--version=5.2 Build 562.0", "--version-number=2",
                   std::string("--relay-flag=") + c.relayFlag});
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    // The relay endpoint is pointed at the simulator's relay so the relay path also stays on
    // loopback.
    Endpoints endpoints = GetEndpoints();
    endpoints.relayHost = "127.0.0.1";
    endpoints.relayPort = sim.RelayPort();
    SetEndpoints(endpoints);

    RecordingSink sink;
    ASSERT_TRUE(
        CDiscoveryClient::RequestGateway("Pool", "Pool", kLoopback, sim.DiscoveryPort(), &sink))
        << CDiscoveryClient::GetErrorText();
    // The values are copied before Dispose, because the getters afterwards return their
    // no-instance values: an empty address and port 0xFFFF.
    const std::string host = CDiscoveryClient::GetFoundAddress();
    const uint16_t port = CDiscoveryClient::GetFoundPort();
    const bool relay = CDiscoveryClient::GetRelayMode() != 0;
    CDiscoveryClient::Dispose();
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(port, sim.GatewayPort());

    // The discovery answer's relay mode decides whether the session goes directly or through the
    // relay; the client type is 0.
    ASSERT_TRUE(
        CConnectionGatewayMgr::ConnectToGateway("Pool", "garden-7", host, port, relay, 0, &sink))
        << CConnectionGatewayMgr::GetErrorText();
    EXPECT_EQ(CConnectionGatewayMgr::GetVersionText(), "5.2 Build 562.0");
    EXPECT_EQ(CConnectionGatewayMgr::GetVersionNumber(), 2);

    std::vector<std::string> expected = c.expectedLines;
    // Ports are known only at run time, so the placeholders are swapped for them. 3 and 6 are the
    // lengths of "%GW" and "%RELAY", and each line gets at most one of each.
    for (std::string& line : expected) {
        const size_t at = line.find("%GW");
        if (at != std::string::npos) {
            line.replace(at, 3, std::to_string(sim.GatewayPort()));
        }
        const size_t relayAt = line.find("%RELAY");
        if (relayAt != std::string::npos) {
            line.replace(relayAt, 6, std::to_string(sim.RelayPort()));
        }
    }
    EXPECT_EQ(sink.lines, expected);
    // The simulator's log confirms that the System side accepted the login, not just the client.
    ASSERT_TRUE(sim.WaitForLog("result=accepted").has_value());

    // Disposed without closing: the System still answers on the socket the launcher
    // would hand over.
    CSocketKX* socket = CConnectionGatewayMgr::GetSocket();
    ASSERT_NE(socket, nullptr);
    // The handle is taken before Dispose(false), which releases the manager but leaves this socket
    // open.
    const SocketHandle handle = socket->GetSocket();
    CConnectionGatewayMgr::Dispose(false);
    // The query is eight bytes with no payload. Only the message code is written, little-endian at
    // bytes 2 and 3; the rest stay zero.
    uint8_t query[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    WriteLE16(query + 2, kMsgVersionQuery);
    ASSERT_EQ(SockSend(handle, query, sizeof query), 8);
    // Two version answers in all: the login's and this one.
    const auto versionAnswers = [&sim] {
        int answers = 0;
        for (const std::string& line : sim.Log()) {
            // rfind with start position 0 matches only at the beginning, so this counts lines that
            // start with the prefix.
            answers += line.rfind("gateway send code=8121", 0) == 0 ? 1 : 0;
        }
        return answers;
    };
    // The System answers on its own thread, so the count is polled rather than read once.
    EXPECT_TRUE(test::PollUntil([&] { return versionAnswers() == 2; }));
    // No manager owns the socket any more, so the test closes it.
    SockClose(handle);
}

// The lines shared by both paths, up to the gateway being found.
const std::vector<std::string> kFoundLines = {"Connecting to Discovery Service...", "Connected.",
                                              "Sending GATEWAY remote connection request...",
                                              "Remote connection authorized.",
                                              "Found system at 127.0.0.1:%GW."};

// `found` is taken by value, so kFoundLines itself stays unchanged.
std::vector<std::string> Lines(std::vector<std::string> found, std::vector<std::string> rest) {
    found.insert(found.end(), rest.begin(), rest.end());
    return found;
}

// The relay path adds the relay server lines, and the "Connecting to System at" line is replaced
// by the relay's gateway request.
INSTANTIATE_TEST_SUITE_P(
    Paths, GatewayEndToEndTest,
    ::testing::Values(
        EndToEndCase{
            "Direct", "0",
            Lines(kFoundLines,
                  {"Connecting to System at 127.0.0.1:%GW...", "Connected to System, logging in...",
                   "Connection to System OK.", "Getting Version Information...",
                   "Remote System Version is: 5.2 Build 562.0."})},
        EndToEndCase{
            "ThroughTheRelay", "1",
            Lines(kFoundLines,
                  {"Relay mode is ON.", "Connecting to Relay Server at 127.0.0.1:%RELAY...",
                   "Connected to Relay Server.", "Requesting Gateway connection...",
                   "Connected to System, logging in...", "Connection to System OK.",
                   "Getting Version Information...",
                   "Remote System Version is: 5.2 Build 562.0."})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GatewayEndToEnd, WrongPasswordIsRejectedByTheSystem) {
    test::EndpointsGuard guard;
    // The simulator expects "garden-7", while the client below sends "garden-8".
    Simulator sim({"--gateway=0", "--password=garden-7"});
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    RecordingSink sink;
    EXPECT_FALSE(CConnectionGatewayMgr::ConnectToGateway("Pool", "garden-8", "127.0.0.1",
                                                         sim.GatewayPort(), false, 0, &sink));
    EXPECT_EQ(CConnectionGatewayMgr::GetErrorText(), "Login rejected by Gateway");
    EXPECT_EQ(sink.lines.back(), "ERROR: Login rejected by Gateway");
    CConnectionGatewayMgr::Dispose(true);
    // The simulator's log shows that the System, not the client, turned the login down.
    EXPECT_TRUE(sim.WaitForLog("reason=wrong-answer").has_value());
}

} // namespace
} // namespace vortiq
