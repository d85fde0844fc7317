/*
 * Checks the simulator's discovery answer to a gateway lookup byte for byte. Each case starts the
 * gateway and discovery roles and sends one request frame naming the system and service. It reads
 * one answer message and compares its raw bytes with a frame built from the case's code and hex
 * payload, then reads the logged request fields back.
 */
#include "tests/support/Simulator.h"
#include "tests/tools/WireClient.h"

#include <gtest/gtest.h>

namespace vortiq::test {
namespace {

// Query id 0, code 18003, and a payload of two texts written by PutText: the system name, then the
// service name.
Bytes GatewayRequest() {
    Bytes payload;
    PutText(payload, "Home");
    PutText(payload, "Korvex Service");
    return Frame(0, 18003, payload);
}

struct DiscoveryCase {
    const char* name;
    std::vector<std::string> options;
    uint16_t expectedCode;
    // Payload in hex; "{port}" stands for the simulator's gateway port (4 hex digits, LE).
    std::string payloadHex;
    friend void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.name; }
};

// Little-endian, low byte first: port 4660 (0x1234) gives "3412", as in the unaligned case below.
std::string PortHex(uint16_t port) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : {static_cast<uint8_t>(port), static_cast<uint8_t>(port >> 8)}) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, AnswersTheGatewayRequestByteForByte) {
    const DiscoveryCase& c = GetParam();
    std::vector<std::string> options = c.options;
    options.push_back("--gateway=0");
    options.push_back("--discovery=0");
    Simulator sim(options);
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    WireClient client(sim.DiscoveryPort());
    ASSERT_TRUE(client.Send(GatewayRequest()));
    Message answer;
    ASSERT_TRUE(client.ReadMessage(&answer));

    std::string payloadHex = c.payloadHex;
    // Only the first {port} is replaced, its six characters giving way to four hex digits, because
    // the real gateway port is known only after start.
    if (const size_t at = payloadHex.find("{port}"); at != std::string::npos) {
        payloadHex.replace(at, 6, PortHex(sim.GatewayPort()));
    }
    EXPECT_EQ(answer.raw, Frame(0, c.expectedCode, HexBytes(payloadHex)));
    const auto request = sim.WaitForLog("discovery request");
    ASSERT_TRUE(request);
    EXPECT_EQ(LogField(*request, "system"), "Home");
    // The log escapes the space in the service name as \x20.
    EXPECT_EQ(LogField(*request, "service"), "Korvex\\x20Service");
    EXPECT_EQ(LogField(*request, "ok"), "1");
}

// Texts carry a length word and are padded to 4. The 10-byte address takes two zero bytes and the
// 8-byte one in NotFound takes none. The 17-character error text has length word 0x11 and three
// padding bytes, 20 bytes in all.
const DiscoveryCase kDiscoveryCases[] = {
    // found 1, unused 0, "127.0.0.1" (9 bytes + 3 padding), then port, open 1, relay 0.
    {"DefaultPointsAtItsOwnGateway",
     {},
     18004,
     "0100"
     "09000000"
     "3132372e302e302e31000000"
     "{port}"
     "01"
     "00"},
    // The port and both bytes follow the text's padding directly, at odd offsets.
    {"ConfiguredFieldsUnaligned",
     {"--found-address=192.0.2.77", "--found-port=4660", "--port-open=0", "--relay-flag=1",
      "--unused-flag=5"},
     18004,
     "0105"
     "0a000000"
     "3139322e302e322e37370000"
     "3412"
     "00"
     "01"},
    {"NotFoundKeepsTheOtherFields",
     {"--discovery-answer=notfound", "--found-address=10.0.0.1", "--found-port=1"},
     18004,
     "0000"
     "08000000"
     "31302e302e302e31"
     "0100"
     "01"
     "00"},
    {"ErrorAnswerCarriesItsText",
     {"--discovery-answer=error:System is offline"},
     18000,
     "11000000"
     "53797374656d206973206f66666c696e65000000"},
    {"OtherCodeAnswerIsEmpty", {"--discovery-answer=code:14"}, 14, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, Discovery, ::testing::ValuesIn(kDiscoveryCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vortiq::test
