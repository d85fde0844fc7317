/*
 * Tests how a computer's network adapter address becomes text. It covers three things: formatting
 * six bytes, choosing one adapter from a list with FindFirstAdapter, and reading the real adapters
 * through GetFirstAdapterAddressText. The pure cases run anywhere. The two tests that touch this
 * computer's interfaces skip unless test::InPrivateNetwork reports a network namespace of the
 * process's own, so no host interface is added or relied on.
 */
#include "platform/HardwareAddress.h"

#include "tests/support/Isolation.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <net/if.h>

namespace vortiq {
namespace {

// Each byte gives two upper-case hex digits and keeps a leading zero, so 0x0A reads as "0A" and
// 0x01 as "01", as the second address shows.
TEST(HardwareAddress, SixBytesReadAsUpperCaseHexPairsJoinedByDashes) {
    const uint8_t bytes[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_EQ(FormatHardwareAddress(bytes), "00-1A-2B-3C-4D-5E");
    const uint8_t high[6] = {0xFF, 0xEE, 0x0A, 0xB0, 0x01, 0x10};
    EXPECT_EQ(FormatHardwareAddress(high), "FF-EE-0A-B0-01-10");
}

// Sets only the three fields the choice looks at; every other field keeps its default.
NetworkAdapter Adapter(unsigned index, bool loopback, std::vector<uint8_t> address) {
    NetworkAdapter adapter;
    adapter.index = index;
    adapter.bLoopback = loopback;
    adapter.hardwareAddress = std::move(address);
    return adapter;
}

const std::vector<uint8_t> kMacA = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const std::vector<uint8_t> kMacB = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

struct PickCase {
    const char* name;
    std::vector<NetworkAdapter> adapters;
    int expected; // index into adapters, -1 for none
};

class FirstAdapterTest : public testing::TestWithParam<PickCase> {};

// The result is compared by address, so the test also shows that FindFirstAdapter points into the
// given vector rather than at a copy.
TEST_P(FirstAdapterTest, PicksTheLowestIndexThatIsNotLoopbackWithASixByteAddress) {
    const PickCase& c = GetParam();
    const NetworkAdapter* first = FindFirstAdapter(c.adapters);
    if (c.expected < 0) {
        EXPECT_EQ(first, nullptr);
    } else {
        EXPECT_EQ(first, &c.adapters[static_cast<size_t>(c.expected)]);
    }
}

// In LowestIndexWinsWhateverTheOrder, index 7 comes first and index 3 second, and position 1 must
// win, so the choice goes by adapter index, not list order. The last argument names each generated
// test after the case's name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstAdapterTest,
    testing::Values(
        PickCase{"NoAdapters", {}, -1},
        PickCase{"OnlyLoopback", {Adapter(1, true, {0, 0, 0, 0, 0, 0})}, -1},
        PickCase{"LoopbackSkipped", {Adapter(1, true, kMacB), Adapter(2, false, kMacA)}, 1},
        PickCase{"LowestIndexWinsWhateverTheOrder",
                 {Adapter(7, false, kMacB), Adapter(3, false, kMacA)},
                 1},
        PickCase{
            "TunnelWithoutAddressSkipped", {Adapter(2, false, {}), Adapter(4, false, kMacA)}, 1},
        PickCase{"OtherAddressLengthSkipped",
                 {Adapter(2, false, {1, 2, 3, 4, 5, 6, 7, 8}), Adapter(5, false, kMacB)},
                 1}),
    [](const testing::TestParamInfo<PickCase>& info) { return info.param.name; });

TEST(HardwareAddress, ReadsTheFirstRealAdapterOfThisComputer) {
    if (!test::InPrivateNetwork()) {
        GTEST_SKIP() << "adds an interface: runs only in a private network namespace";
    }
    // A namespace of our own may add interfaces: a veth pair is two adapters, and the one
    // of lower index is the first.
    if (std::system("ip link add vqtest0 address 00:1a:2b:3c:4d:5e type veth peer name vqtest1 "
                    "address 02:00:00:00:00:02 2>/dev/null") != 0) {
        GTEST_SKIP() << "cannot add interfaces in this namespace";
    }
    // The kernel decides which end of the pair gets the lower index, so the expected text is
    // chosen after both exist instead of being assumed.
    const std::string expected = ::if_nametoindex("vqtest0") < ::if_nametoindex("vqtest1")
                                     ? "00-1A-2B-3C-4D-5E"
                                     : "02-00-00-00-00-02";
    std::string text = "unchanged";
    const bool found = GetFirstAdapterAddressText(&text);
    // The pair is deleted before the assertions, so a failed check does not leave the interfaces
    // behind; deleting one end of a veth pair removes its peer too.
    std::system("ip link del vqtest0 2>/dev/null");
    ASSERT_TRUE(found);
    EXPECT_EQ(text, expected);
}

TEST(HardwareAddress, OnlyLoopbackGivesNoTextAndLeavesItAlone) {
    if (!test::InPrivateNetwork()) {
        GTEST_SKIP() << "needs a private network namespace with loopback only";
    }
    std::vector<NetworkAdapter> adapters;
    ASSERT_TRUE(ReadNetworkAdapters(&adapters));
    // The test only has something to say about a loopback-only namespace, so any other usable
    // adapter makes it skip rather than fail.
    if (FindFirstAdapter(adapters)) {
        GTEST_SKIP() << "this namespace has adapters besides loopback";
    }
    // The marker shows that a failed lookup does not write to the target.
    std::string text = "unchanged";
    EXPECT_FALSE(GetFirstAdapterAddressText(&text));
    EXPECT_EQ(text, "unchanged");
}

} // namespace
} // namespace vortiq
