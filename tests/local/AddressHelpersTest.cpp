/*
 * Checks the address helpers one at a time: loose parsing of dotted text with an optional prefix
 * and port, a quick numeric-address test, formatting, building and splitting a socket address,
 * decimal reading, and the machine's local address table. Sentinel values in the outputs show what
 * a call leaves untouched.
 */
#include "local/AddressHelpers.h"

#include "tests/support/Isolation.h"

#include <cstring>
#include <gtest/gtest.h>

namespace vortiq {
namespace {

// Puts the octets in memory order, so the value matches a network-order address on any host.
uint32_t NetOrder(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t octets[4] = {a, b, c, d};
    uint32_t value = 0;
    std::memcpy(&value, octets, 4);
    return value;
}

struct ParseCase {
    const char* name;
    const char* text;
    const char* prefix;
    bool withPort;
    bool ok;
    uint8_t octets[4];
    int32_t port;
};

// Per these cases, each octet keeps its low eight bits: 300 gives 44, 256 gives 0 and -1 gives
// 255. Numbers read like ReadDecimal, so blanks and signs pass, letters give 0 and empty numbers
// read as 0. The port is not cut to 16 bits, so 65536 stays. A wanted port needs a colon, and the
// text is read from after the prefix.
const ParseCase kParseCases[] = {
    {"AddressAndPortUpToLineEnd", "192.168.1.20:8080\r\n", "", true, true, {192, 168, 1, 20}, 8080},
    {"WithoutPortOctetFourStopsAtColon",
     "192.168.1.20:8080\r\n",
     "",
     false,
     true,
     {192, 168, 1, 20},
     0},
    {"PortWantedButNoColon", "192.168.1.20", "", true, false, {}, 0},
    {"PlainAddress", "10.0.0.7", "", false, true, {10, 0, 0, 7}, 0},
    {"AfterPrefix",
     "Host: x\r\nLocation: 10.0.0.7:81\r\nX: 1.2.3.4:5",
     "Location: ",
     true,
     true,
     {10, 0, 0, 7},
     81},
    {"PrefixMissing", "10.0.0.7:81", "Location: ", true, false, {}, 0},
    {"ThirdDotMissing", "1.2.3", "", false, false, {}, 0},
    {"NothingAfterThirdDotWithPort", "1.2.3.", "", true, false, {}, 0},
    {"EmptyNumbersReadAsZero", "1.2.3.:", "", true, true, {1, 2, 3, 0}, 0},
    {"LowEightBitsOfLargeNumbers", "300.2.3.256", "", false, true, {44, 2, 3, 0}, 0},
    {"BlanksSignsAndLetters", " +7.-1.x.4\n9", "", false, true, {7, 255, 0, 4}, 0},
    {"PortEndsAtLineFeed", "1.2.3.4:65536\n7", "", true, true, {1, 2, 3, 4}, 65536},
};

class ParseAddressTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseAddressTest, ReadsOctetsAndPort) {
    const ParseCase& c = GetParam();
    // The values 0xEE and -5 mark outputs that a call has not written.
    uint8_t o[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    int32_t port = -5;
    const bool ok =
        ParseAddress(c.text, c.prefix, &o[0], &o[1], &o[2], &o[3], c.withPort ? &port : nullptr);
    ASSERT_EQ(ok, c.ok);
    if (!ok) {
        // A failed parse stores nothing.
        EXPECT_EQ(o[0], 0xEE);
        EXPECT_EQ(port, -5);
        return;
    }
    EXPECT_EQ(o[0], c.octets[0]);
    EXPECT_EQ(o[1], c.octets[1]);
    EXPECT_EQ(o[2], c.octets[2]);
    EXPECT_EQ(o[3], c.octets[3]);
    EXPECT_EQ(port, c.withPort ? c.port : -5);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseAddressTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Any output pointer may be null; only the ones given are written.
TEST(ParseAddress, AbsentOutputsAreSkipped) {
    uint8_t d = 0;
    int32_t port = 0;
    EXPECT_TRUE(ParseAddress("9.8.7.6:5", "", nullptr, nullptr, nullptr, &d, &port));
    EXPECT_EQ(d, 6);
    EXPECT_EQ(port, 5);
}

// Only the character just before each of the first three dots must be a digit, so "a1.2.3." passes
// and "1..2.3" fails.
TEST(IsNumericAddress, LooksOnlyAtTheDigitBeforeEachOfTheFirstThreeDots) {
    const struct {
        const char* text;
        bool numeric;
    } cases[] = {
        {"1.2.3.4", true},  {".1.2.3", false}, {"10.0.0.x", true}, {"host.example.com", false},
        {"1.2.3", false},   {"1..2.3", false}, {"", false},        {"1.2.3.4.5", true},
        {"1.2.x.4", false}, {"a1.2.3.", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNumericAddress(c.text), c.numeric) << c.text;
    }
}

TEST(FormatAddress, WritesTheLowestAddressedByteFirst) {
    const struct {
        uint32_t address;
        const char* text;
    } cases[] = {
        {0, "0.0.0.0"},
        {NetOrder(192, 168, 1, 20), "192.168.1.20"},
        {NetOrder(127, 0, 0, 1), "127.0.0.1"},
        {0xFFFFFFFFu, "255.255.255.255"},
    };
    for (const auto& c : cases) {
        // The address is held in network order, so its first octet prints first.
        EXPECT_EQ(FormatAddress(c.address), c.text);
        SocketAddressIn address;
        address.address = c.address;
        EXPECT_EQ(FormatSocketAddress(address), c.text);
    }
}

TEST(SocketAddress, MakeFillsFamilyAddressAndNetworkOrderPortAndKeepsTheTail) {
    SocketAddressIn address;
    // 0xAA in the tail shows that MakeSocketAddress leaves those bytes alone; raw[15] is checked
    // below.
    std::memset(address.zero, 0xAA, sizeof address.zero);
    MakeSocketAddress(&address, 192, 168, 1, 20, 8080);

    uint8_t raw[16];
    // The raw bytes show the port's byte order, which the field alone would not.
    std::memcpy(raw, &address, sizeof raw);
    EXPECT_EQ(address.family, kAddressFamilyInet);
    EXPECT_EQ(raw[2], 0x1F); // 8080 = 0x1F90, high byte first
    EXPECT_EQ(raw[3], 0x90);
    EXPECT_EQ(address.address, NetOrder(192, 168, 1, 20));
    EXPECT_EQ(raw[15], 0xAA);

    uint8_t o[4] = {};
    uint16_t port = 0;
    SplitSocketAddress(address, &o[0], &o[1], &o[2], &o[3], &port);
    EXPECT_EQ((std::vector<int>{o[0], o[1], o[2], o[3]}), (std::vector<int>{192, 168, 1, 20}));
    EXPECT_EQ(port, 8080);
}

TEST(ReadDecimal, ReadsAsTheCLibraryDoes) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"42", 42}, {"  -17x", -17}, {"+8", 8}, {"", 0}, {"abc", 0}, {"\t\r\n 5", 5}, {"- 5", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadDecimal(c.text), c.value) << c.text;
    }
}

TEST(LocalAddressTable, RowsAreReadableUpToTheCountAndNoFurther) {
    // The count depends on the machine; only a lower bound of one is assumed.
    const int count = GetLocalAddressCount();
    ASSERT_GE(count, 1); // loopback at least
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(GetLocalAddress(i, nullptr, nullptr)) << i;
    }
    uint32_t address = 0x12345678;
    // The indexes count and -1 both fail without writing the address.
    EXPECT_FALSE(GetLocalAddress(count, nullptr, &address));
    EXPECT_FALSE(GetLocalAddress(-1, nullptr, &address));
    EXPECT_EQ(address, 0x12345678u);
}

TEST(LocalAddressTable, LoopbackComesFirstInKernelOrder) {
    // The table's contents are known only inside the private test network.
    if (!test::InPrivateNetwork()) {
        GTEST_SKIP() << "the machine's own network: its addresses are not known";
    }
    uint32_t mask = 0;
    uint32_t address = 0;
    ASSERT_TRUE(GetLocalAddress(0, &mask, &address));
    EXPECT_EQ(address, NetOrder(127, 0, 0, 1));
    EXPECT_EQ(mask, NetOrder(255, 0, 0, 0));

    SocketAddressIn first;
    MakeSocketAddress(&first, 1, 2, 3, 4, 80);
    // Only the address is replaced; the port given to MakeSocketAddress stays 80.
    ASSERT_TRUE(GetFirstLocalAddress(&first));
    EXPECT_EQ(first.address, NetOrder(127, 0, 0, 1));
    uint16_t port = 0;
    SplitSocketAddress(first, nullptr, nullptr, nullptr, nullptr, &port);
    EXPECT_EQ(port, 80);
}

} // namespace
} // namespace vortiq
