/*
 * Checks ParseSystemAddress, which reads an IPv4 address and an optional port from text, against a
 * table of cases, one test per case. Each case gives the text, whether parsing should succeed and,
 * on success, the dotted address and port expected. On failure the test checks that both outputs
 * were left untouched. Cases marked as needing a lookup resolve host names, so they are skipped
 * unless the test runs in a private network namespace.
 */
#include "app/SystemAddress.h"

#include "tests/support/Isolation.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string>

namespace vortiq {
namespace {

struct AddressCase {
    const char* name;
    std::string text;
    bool expected;
    const char* address; // dotted, when expected
    uint16_t port;
    bool needsLookup; // looks a host name up: only where no query can leave the machine
};

// Gives the address in network byte order, the form that ParseSystemAddress's output is compared
// against.
uint32_t Dotted(const char* text) {
    in_addr address{};
    ::inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

class ParseSystemAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(ParseSystemAddressTest, ReadsAddressesAndRefusesNames) {
    const AddressCase& c = GetParam();
    if (c.needsLookup && !test::InPrivateNetwork()) {
        GTEST_SKIP() << "looks a host name up: runs only in a private network namespace";
    }
    // These sentinels match no case, so a failed parse that wrote either output is caught below.
    uint32_t address = 0xDEADBEEF;
    uint16_t port = 1;
    ASSERT_EQ(ParseSystemAddress(c.text, &address, &port), c.expected);
    if (c.expected) {
        EXPECT_EQ(address, Dotted(c.address));
        EXPECT_EQ(port, c.port);
    } else {
        EXPECT_EQ(address, 0xDEADBEEFu);
        EXPECT_EQ(port, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSystemAddressTest,
    testing::Values(
        AddressCase{"DottedAddressOnPort80", "192.168.1.20", true, "192.168.1.20", 80, false},
        AddressCase{"TwoDotsIsNoAddress", "192.168.1", false, nullptr, 0, false},
        AddressCase{"ZeroIsNoAddress", "0.0.0.0", false, nullptr, 0, false},
        AddressCase{"DottedHostWithPort", "192.168.1.20:9000", true, "192.168.1.20", 9000, false},
        AddressCase{"LargePartSpillsIntoTheNextByte", "1.2.300.4", true, "1.2.44.5", 80, false},
        AddressCase{"FifthPartIgnored", "10.0.0.1.99", true, "10.0.0.1", 80, false},
        AddressCase{"PlainNameIsNoAddress", "Pool", false, nullptr, 0, false},
        AddressCase{"PortKeptIn16Bits", "10.1.2.3:70000", true, "10.1.2.3", 4464, false},
        AddressCase{"HostNameResolvedWithItsPort", "localhost:8080", true, "127.0.0.1", 8080, true},
        AddressCase{"UnresolvedHostReadAsDottedKeepsThePort", "10.1.2.300:81", true, "10.1.2.44",
                    81, true},
        AddressCase{"AquavellNameIsNoAddress", "Ostrelk: 12-34-56", false, nullptr, 0, true},
        AddressCase{"EmptyHostBeforeTheColon", ":8080", false, nullptr, 0, true}),
    [](const testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

} // namespace
} // namespace vortiq
