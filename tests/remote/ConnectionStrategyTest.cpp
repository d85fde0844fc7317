// The ways to a remote System: direct, through the relay, one after the other, and
// neither; with the status lines each path shows and the bytes each peer receives.

#include "remote/ConnectionGatewayMgr.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/support/Isolation.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace vortiq {
namespace {

using namespace test;

// 40 characters: the relay request carries only the first 31.
const std::string kSystemName = "Residence of the Lindqvist family, north";
// 40 characters plus the terminating NUL, so the name is longer than the 31 characters the relay
// request keeps.
static_assert(sizeof("Residence of the Lindqvist family, north") == 41);

// What the direct peer does: serves a System login, refuses (nothing listens on its port), or is
// given a host text that is not a valid address.
enum class Direct { Serves, Refused, BadAddress };
// What the relay does: `Joins` reads the request, answers "OK" and serves the System. `Silent`
// reads and says nothing. `HangsUp` reads and closes. `Unresolvable` uses a name that cannot be
// looked up. `Refused` leaves an unused port. `MustStayUnused` listens but must never be
// contacted.
enum class Relay { Joins, Refused, Unresolvable, Silent, HangsUp, MustStayUnused };

// `relayFirst` picks which path is tried first, `connects` is the expected result, and `lines` are
// the expected status lines in order.
struct PathCase {
    const char* name;
    bool relayFirst;
    Direct direct;
    Relay relay;
    bool connects;
    // {H} stands for the host text, {D} and {R} for the direct and the relay port.
    std::vector<std::string> lines;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<std::string> kLoginLines = {
    "Connected to System, logging in...", "Connection to System OK.",
    "Getting Version Information...", "Remote System Version is: 4.0.1100.0."};
const char* const kDirectLine = "Connecting to System at {H}:{D}...";
const char* const kRelayLines[] = {"Connecting to Relay Server at 127.0.0.1:{R}...",
                                   "Connected to Relay Server.",
                                   "Requesting Gateway connection..."};
const char* const kRefused = "Error #10061 in connect(): Connection refused.";

std::vector<std::string> Lines(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}
const std::vector<std::string> kRelayAll(std::begin(kRelayLines), std::end(kRelayLines));

std::vector<std::string> Expand(std::vector<std::string> lines, const std::string& host,
                                uint16_t direct, uint16_t relay) {
    const std::pair<const char*, std::string> marks[] = {
        {"{H}", host}, {"{D}", std::to_string(direct)}, {"{R}", std::to_string(relay)}};
    for (std::string& line : lines) {
        for (const auto& [mark, value] : marks) {
            const size_t at = line.find(mark);
            if (at != std::string::npos) {
                line.replace(at, 3, value);
            }
        }
    }
    return lines;
}

// The name cut to 31 characters and zero-filled to a 32-byte field, then the direct port and a
// zero, making the 38 bytes the relay peer reads.
std::vector<uint8_t> ExpectedRelayRequest(uint16_t port) {
    std::vector<uint8_t> request(kSystemName.begin(), kSystemName.begin() + 31);
    request.resize(32, 0);
    return Concat({request, Le16(port), Le32(0)});
}

class ConnectionPathTest : public ::testing::TestWithParam<PathCase> {
protected:
    // Disposing in `TearDown` clears the manager's shared state even when a test stops early on a
    // fatal assertion.
    void TearDown() override { CConnectionGatewayMgr::Dispose(true); }
    EndpointsGuard guard;
};

TEST_P(ConnectionPathTest, ShowsEachStepAndConnectsThroughThePathThatWorks) {
    const PathCase& c = GetParam();
    // The unresolvable relay name would be looked up through the real resolver, so it runs only
    // inside the private network.
    if (c.relay == Relay::Unresolvable && !InPrivateNetwork()) {
        GTEST_SKIP() << "looks a name up through the network's resolver";
    }
    SystemRecord directRecord;
    SystemRecord relayRecord;
    std::vector<uint8_t> relayRequest;
    std::unique_ptr<ScriptedPeer> directPeer;
    std::unique_ptr<ScriptedPeer> relayPeer;
    std::optional<LoopbackPeer> unusedRelay;

    // With no peer on it, an unused port makes the direct attempt refused.
    uint16_t directPort = UnusedPort();
    if (c.direct == Direct::Serves) {
        directPeer = std::make_unique<ScriptedPeer>(
            [&](LoopbackPeer& peer) { ServeSystem(peer, SystemScript{}, &directRecord); });
        directPort = directPeer->Port();
    }
    Endpoints endpoints = GetEndpoints();
    endpoints.relayHost = "127.0.0.1";
    // The relay also defaults to an unused port, which is what `Relay::Refused` relies on.
    endpoints.relayPort = UnusedPort();
    switch (c.relay) {
    case Relay::Joins:
    case Relay::Silent:
    case Relay::HangsUp:
        // `relay` is copied into the lambda, so the peer thread does not read `c` through a
        // reference.
        relayPeer = std::make_unique<ScriptedPeer>([&, relay = c.relay](LoopbackPeer& peer) {
            relayRequest = peer.Read(38);
            if (relay == Relay::HangsUp) {
                peer.CloseConnection();
            } else if (relay == Relay::Joins) {
                peer.Write("OK", 2);
                ServeSystem(peer, SystemScript{}, &relayRecord);
            }
        });
        endpoints.relayPort = relayPeer->Port();
        break;
    case Relay::Unresolvable:
        endpoints.relayHost = "relay.vortiq.invalid";
        break;
    case Relay::MustStayUnused:
        unusedRelay.emplace();
        endpoints.relayPort = unusedRelay->Port();
        break;
    case Relay::Refused:
        break;
    }
    SetEndpoints(endpoints);
    // The 30 s relay wait would otherwise take real time, so this clock steps through it.
    if (c.relay == Relay::Silent || c.relay == Relay::HangsUp) {
        // 35 s of clock for the relay's 30 s wait, then a still clock for what follows.
        SteppingClock::Install(1000, 35000);
    }

    RecordingSink sink;
    // "10.0.5" is not a full dotted quad and produces the "Address invalid" reason.
    const std::string host = c.direct == Direct::BadAddress ? "10.0.5" : "127.0.0.1";
    const bool connected = CConnectionGatewayMgr::ConnectToGateway(
        kSystemName, "secret", host, directPort, c.relayFirst, 0, &sink);

    EXPECT_EQ(connected, c.connects);
    EXPECT_EQ(sink.lines, Expand(c.lines, host, directPort, endpoints.relayPort));
    // After a failure, the manager holds no socket and reports version -1.
    if (!c.connects) {
        EXPECT_EQ(CConnectionGatewayMgr::GetSocket(), nullptr);
        EXPECT_EQ(CConnectionGatewayMgr::GetVersionNumber(), -1);
    }
    // The manager is disposed before the peers are joined, so its sockets are closed before the
    // test waits for the peer threads.
    CConnectionGatewayMgr::Dispose(true);
    if (directPeer) {
        directPeer->Join();
    }
    if (relayPeer) {
        relayPeer->Join();
        // Any relay that was reached received the truncated name and the direct port.
        EXPECT_EQ(relayRequest, ExpectedRelayRequest(directPort));
    }
    // Checks that the peer which should have served the login saw the opening line and the version
    // query with code 8120.
    if (c.relay == Relay::Joins && c.connects) {
        // The opening line follows the relay request on the same stream.
        EXPECT_EQ(relayRecord.opening, kOpening);
        EXPECT_EQ(relayRecord.versionQuery.code, 8120);
    } else if (c.direct == Direct::Serves && c.connects) {
        EXPECT_EQ(directRecord.opening, kOpening);
        EXPECT_EQ(directRecord.versionQuery.code, 8120);
    }
    if (unusedRelay) {
        // `Accept(0)` returning false shows that no connection was waiting at the relay.
        EXPECT_FALSE(unusedRelay->Accept(0)) << "the relay was contacted";
    }
}

// The failure cases show which reason ends the last line: a relay that refuses gives its own
// refusal, a silent relay leaves the reason empty, and an unresolvable relay keeps the direct
// path's reason and shows no relay connecting line.
const PathCase kPathCases[] = {
    {"DirectFirstAndDirectWorks", false, Direct::Serves, Relay::MustStayUnused, true,
     Lines({{kDirectLine}, kLoginLines})},
    {"RelayFirstAndRelayWorks", true, Direct::Refused, Relay::Joins, true,
     Lines({kRelayAll, kLoginLines})},
    {"RelayRefusedThenDirect", true, Direct::Serves, Relay::Refused, true,
     Lines({{kRelayLines[0], "Relay connection failed.", kDirectLine}, kLoginLines})},
    {"RelaySilentFor30sThenDirect", true, Direct::Serves, Relay::Silent, true,
     Lines({kRelayAll, {"Relay connection failed.", kDirectLine}, kLoginLines})},
    {"RelayHangsUpWaitsOutItsTimeThenDirect", true, Direct::Serves, Relay::HangsUp, true,
     Lines({kRelayAll, {"Relay connection failed.", kDirectLine}, kLoginLines})},
    {"RelayUnresolvableThenDirect", true, Direct::Serves, Relay::Unresolvable, true,
     Lines({{"Relay connection failed.", kDirectLine}, kLoginLines})},
    {"DirectRefusedThenRelay", false, Direct::Refused, Relay::Joins, true,
     Lines({{kDirectLine, "Direct connection failed."}, kRelayAll, kLoginLines})},
    {"BothRefusedDirectFirst",
     false,
     Direct::Refused,
     Relay::Refused,
     false,
     {kDirectLine, "Direct connection failed.", kRelayLines[0],
      std::string("ERROR: Cannot connect. ") + kRefused}},
    {"BothRefusedRelayFirst",
     true,
     Direct::Refused,
     Relay::Refused,
     false,
     {kRelayLines[0], "Relay connection failed.", kDirectLine,
      std::string("ERROR: Cannot connect. ") + kRefused}},
    {"DirectRefusedRelaySilentLeavesAnEmptyReason", false, Direct::Refused, Relay::Silent, false,
     Lines({{kDirectLine, "Direct connection failed."}, kRelayAll, {"ERROR: Cannot connect. "}})},
    {"DirectRefusedRelayUnresolvableKeepsTheDirectReason",
     false,
     Direct::Refused,
     Relay::Unresolvable,
     false,
     {kDirectLine, "Direct connection failed.", std::string("ERROR: Cannot connect. ") + kRefused}},
    {"BadDirectAddressAfterRelayRefused",
     true,
     Direct::BadAddress,
     Relay::Refused,
     false,
     {kRelayLines[0], "Relay connection failed.", kDirectLine,
      "ERROR: Cannot connect. Address invalid"}},
};

// Each case is named by its `name` field.
INSTANTIATE_TEST_SUITE_P(Paths, ConnectionPathTest, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vortiq
