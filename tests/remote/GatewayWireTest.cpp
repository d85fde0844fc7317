// The relay request's 38 bytes.

#include "remote/GatewayWire.h"

#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

namespace vortiq {
namespace {

using namespace test;

// Each case pairs a system name and port with the 32-byte name field the request must start with.
// The name is cut to at most 31 characters, so the field's last byte is zero.
struct RelayCase {
    const char* name;
    std::string systemName;
    uint16_t port;
    std::string nameField; // the first 32 bytes
};

void PrintTo(const RelayCase& c, std::ostream* os) {
    *os << c.name;
}

class RelayRequestTest : public ::testing::TestWithParam<RelayCase> {};

// The expected request is the name field, then the port as two little-endian bytes, then a zero
// 32-bit word: 32 + 2 + 4 = 38 bytes.
TEST_P(RelayRequestTest, HoldsTheCutNameThePortAndFourZeros) {
    const RelayCase& c = GetParam();
    const RelayRequest request = BuildRelayRequest(c.systemName, c.port);
    std::vector<uint8_t> expected(c.nameField.begin(), c.nameField.end());
    expected = Concat({expected, Le16(c.port), Le32(0)});
    EXPECT_EQ(std::vector<uint8_t>(request.begin(), request.end()), expected);
    EXPECT_EQ(request[31], 0);
}

// Example: a 40-character name keeps its first 31 characters and then a zero, and "Villa" is its 5
// bytes followed by 27 zeros.
const RelayCase kRelayCases[] = {
    {"ShortName", "Villa", 0x1388, std::string("Villa") + std::string(27, '\0')},
    {"FortyCharactersCutTo31", "Residence of the Lindqvist family, north", 7000,
     std::string("Residence of the Lindqvist fami") + '\0'},
    {"ExactlyThirtyTwoLosesTheLast", std::string(32, 'n'), 65535, std::string(31, 'n') + '\0'},
    {"EmptyName", "", 1, std::string(32, '\0')},
};

INSTANTIATE_TEST_SUITE_P(Names, RelayRequestTest, ::testing::ValuesIn(kRelayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The line is compared with no trailing zero byte: 17 letters plus two CRLF pairs make 21.
TEST(OpeningLineTest, IsThe21BytesWithoutATerminator) {
    EXPECT_EQ(kOpeningLine.size(), 21u);
    EXPECT_EQ(std::string(kOpeningLine), "CONNECTSERVERHOST\r\n\r\n");
}

} // namespace
} // namespace vortiq
