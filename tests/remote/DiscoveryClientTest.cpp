// The discovery service's client against a service played on loopback: the request's
// bytes, every answer and its status lines, and the single instance's lifecycle.

#include "remote/DiscoveryClient.h"

#include "tests/remote/RemoteTestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace vortiq {
namespace {

using namespace test;

const uint8_t kLoopback[4] = {127, 0, 0, 1};
// The lines the sink receives for every request that reaches the service. Each answer case's own
// lines follow them.
const std::vector<std::string> kOpeningLines = {"Connecting to Discovery Service...", "Connected.",
                                                "Sending GATEWAY remote connection request..."};

// A gateway answer written byte by byte: found 1, an unused flag, the 11-character
// address (padded to 12), then port 5000, port-open and relay bytes at unaligned offsets
// 18, 20 and 21.
std::vector<uint8_t> GatewayAnswer(uint8_t found, uint8_t portOpen, uint8_t relay) {
    // Multi-byte fields are little-endian: 0x0B,0,0,0 is 11, and 0x88,0x13 is 0x1388 = 5000. The
    // 11 text bytes plus one pad byte fill offsets 6 to 17.
    const std::vector<uint8_t> payload = {found,    0x07,             // found, unused flag
                                          0x0B,     0x00, 0x00, 0x00, // address length 11
                                          '2',      '0',  '3',  '.',  '0', '.',
                                          '1',      '1',  '3',  '.',  '7', 0x00, // text + pad
                                          0x88,     0x13,                        // port 5000
                                          portOpen, relay};
    // Code 18004 is the one the client takes as a gateway answer. The cases below show that other
    // codes are a refusal (18000) or unrecognized.
    return MakeFrame(18004, payload);
}

struct AnswerCase {
    const char* name;
    std::vector<uint8_t> answer; // empty: the service hangs up
    bool found;
    std::vector<std::string> lines; // after the opening lines
    std::string address;
    uint16_t port;
    // The value GetRelayMode must report afterwards; it stays 0 in every case where the gateway
    // was not found.
    int32_t relay;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class DiscoveryAnswerTest : public ::testing::TestWithParam<AnswerCase> {
protected:
    // The statics read a single client instance, so it is disposed after each case and the next
    // one starts without it.
    void TearDown() override { CDiscoveryClient::Dispose(); }
};

TEST_P(DiscoveryAnswerTest, ReadsTheAnswerAndShowsIt) {
    const AnswerCase& c = GetParam();
    Frame request;
    // The scripted service reads exactly one request frame. It then either closes the connection
    // or writes the canned answer, which lets one test body cover both answers and hang-ups.
    ScriptedPeer service([&](LoopbackPeer& peer) {
        request = ReadFrame(peer);
        if (c.answer.empty()) {
            peer.CloseConnection();
        } else {
            peer.Write(c.answer);
        }
    });
    RecordingSink sink;
    EXPECT_EQ(CDiscoveryClient::RequestGateway("Villa Rosa", "Korvex Service", kLoopback,
                                               service.Port(), &sink),
              c.found);
    // The expected lines are the opening lines followed by the case's own lines.
    std::vector<std::string> expected = kOpeningLines;
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(sink.lines, expected);
    EXPECT_EQ(CDiscoveryClient::GetFoundAddress(), c.address);
    EXPECT_EQ(CDiscoveryClient::GetFoundPort(), c.port);
    EXPECT_EQ(CDiscoveryClient::GetRelayMode(), c.relay);
    // On failure, the last sink line is always GetErrorText prefixed with "ERROR: ", so the sink
    // and the getter must agree.
    if (!c.found) {
        EXPECT_EQ(sink.lines.back(), "ERROR: " + CDiscoveryClient::GetErrorText());
    }
    // The service thread writes `request`, so it is joined before `request` is read.
    service.Join();
    // Both sides are rebuilt with MakeFrame so every byte is compared: code 18003, the system
    // name, then the second name, as text fields. Because the expected side passes no query id,
    // the request's id must equal MakeFrame's default.
    EXPECT_EQ(MakeFrame(request.code, request.payload, request.queryId),
              MakeFrame(18003, Concat({TextField("Villa Rosa"), TextField("Korvex Service")})));
}

// Worked cases: a frame holding only the found byte yields an empty address, port 0 and a closed
// public port, since missing fields count as zero. Code 40000 read as a signed 16-bit value is
// 40000 − 65536 = −25536. A refusal payload that is not readable text leaves the error text empty.
// Whenever the gateway is not found, the port reads 0xFFFF and the address is empty.
const AnswerCase kAnswerCases[] = {
    {"FoundWithOpenPort",
     GatewayAnswer(1, 1, 0),
     true,
     {"Remote connection authorized.", "Found system at 203.0.113.7:5000."},
     "203.0.113.7",
     5000,
     0},
    {"FoundClosedPortInRelayMode",
     GatewayAnswer(1, 0, 1),
     true,
     {"Remote connection authorized.", "Found system at 203.0.113.7:5000.", "Public port closed.",
      "Relay mode is ON."},
     "203.0.113.7",
     5000,
     1},
    {"ShortAnswerCountsMissingFieldsAsZero",
     MakeFrame(18004, {1}),
     true,
     {"Remote connection authorized.", "Found system at :0.", "Public port closed."},
     "",
     0,
     0},
    {"NotFoundWhateverTheOtherFieldsHold",
     GatewayAnswer(0, 1, 1),
     false,
     {"ERROR: Gateway not found"},
     "",
     0xFFFF,
     0},
    {"RefusedWithTheServicesText",
     MakeFrame(18000, TextField("System is offline")),
     false,
     {"ERROR: System is offline"},
     "",
     0xFFFF,
     0},
    {"RefusedWithoutReadableText", MakeFrame(18000, {9, 0}), false, {"ERROR: "}, "", 0xFFFF, 0},
    {"UnexpectedCode",
     MakeFrame(14, {}),
     false,
     {"ERROR: Unrecognized response (14)"},
     "",
     0xFFFF,
     0},
    {"UnexpectedCodeShownSigned",
     MakeFrame(40000, {}),
     false,
     {"ERROR: Unrecognized response (-25536)"},
     "",
     0xFFFF,
     0},
    {"ServiceHangsUp",
     {},
     false,
     {"ERROR: Communication to Discovery Service failed"},
     "",
     0xFFFF,
     0},
};

INSTANTIATE_TEST_SUITE_P(Answers, DiscoveryAnswerTest, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

class DiscoveryClientTest : public ::testing::Test {
protected:
    void TearDown() override { CDiscoveryClient::Dispose(); }
    EndpointsGuard guard;
    RecordingSink sink;
};

// Both calls use the same instance: the second adds only "Connected." without connecting again.
// Accept(0) then finds no second pending connection.
TEST_F(DiscoveryClientTest, ConnectTwiceConnectsOnceAndSaysConnectedTwice) {
    LoopbackPeer service;
    EXPECT_TRUE(CDiscoveryClient::Connect(kLoopback, service.Port(), &sink));
    EXPECT_TRUE(CDiscoveryClient::Connect(kLoopback, service.Port(), &sink));
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"Connecting to Discovery Service...",
                                                    "Connected.", "Connected."}));
    EXPECT_TRUE(service.Accept());
    EXPECT_FALSE(service.Accept(0)) << "a second connection was made";
}

TEST_F(DiscoveryClientTest, UnreachableServiceIsReportedAndNeverPassesForConnected) {
    // Nothing listens on this port, so the connection is expected to be refused.
    const uint16_t port = UnusedPort();
    const std::string error =
        "Cannot connect to Discovery Service. Error #10061 in connect(): Connection refused.";
    EXPECT_FALSE(
        CDiscoveryClient::RequestGateway("Villa Rosa", "Villa Rosa", kLoopback, port, &sink));
    EXPECT_EQ(sink.lines,
              (std::vector<std::string>{"Connecting to Discovery Service...", "ERROR: " + error}));
    EXPECT_EQ(CDiscoveryClient::GetErrorText(), error);
    // After a failed request the port reads 0xFFFF, the same as with no instance at all.
    EXPECT_EQ(CDiscoveryClient::GetFoundPort(), 0xFFFF);
    // The unconnected client stays until disposed; asking again must not report it as
    // connected.
    sink.lines.clear();
    // The sink shows only the stored error, with no "Connecting to Discovery Service..." line.
    EXPECT_FALSE(CDiscoveryClient::Connect(kLoopback, port, &sink));
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"ERROR: " + error}));
}

TEST_F(DiscoveryClientTest, SilentServiceFailsAfterTheSocketsTimeout) {
    Frame request;
    // The service reads the request and never answers.
    ScriptedPeer service([&](LoopbackPeer& peer) { request = ReadFrame(peer); });
    // The stepping clock lets the socket's timeout pass without waiting for it in real time.
    SteppingClock::Install(1000, 0xFFFFFFFFu);
    EXPECT_FALSE(CDiscoveryClient::RequestGateway("Villa Rosa", "Villa Rosa", kLoopback,
                                                  service.Port(), &sink));
    EXPECT_EQ(sink.lines.back(), "ERROR: Communication to Discovery Service failed");
    service.Join();
    // The request was still sent in full before the wait ran out.
    EXPECT_EQ(request.code, 18003);
}

TEST_F(DiscoveryClientTest, RequestOnAClosedSocketFailsAsNotConnected) {
    LoopbackPeer service;
    // Constructing the client connects at once, without a sink and without the static
    // RequestGateway path.
    CDiscoveryClient client(kLoopback, service.Port());
    ASSERT_TRUE(client.IsConnected());
    ASSERT_TRUE(service.Accept());
    // The service hangs up after accepting, so the client's socket is already open when the first
    // request is made.
    service.CloseConnection();
    // The first request finds the hang-up while it waits; the next finds the socket shut.
    EXPECT_FALSE(client.SendGatewayRequest("Villa Rosa", "Villa Rosa"));
    EXPECT_EQ(client.ErrorText(), "Communication to Discovery Service failed");
    EXPECT_FALSE(client.SendGatewayRequest("Villa Rosa", "Villa Rosa"));
    // The text, with its trailing space, is compared exactly.
    EXPECT_EQ(client.ErrorText(), "Not connected to Discovery Service. ");
}

TEST(DiscoveryNoInstanceTest, StaticsAnswerTheirEmptyValues) {
    // Disposed first so that no instance left by an earlier test in the same process affects the
    // getters.
    CDiscoveryClient::Dispose();
    EXPECT_EQ(CDiscoveryClient::GetErrorText(), "No Instance created");
    EXPECT_EQ(CDiscoveryClient::GetFoundAddress(), "");
    EXPECT_EQ(CDiscoveryClient::GetFoundPort(), 0xFFFF);
    EXPECT_EQ(CDiscoveryClient::GetRelayMode(), 0);
}

} // namespace
} // namespace vortiq
