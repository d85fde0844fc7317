/*
 * Checks how the System's 16-byte address layout turns into four 32-bit values and back, and how a
 * whole configuration record becomes the set command.
 */
#include "local/AdapterConfig.h"

#include <gtest/gtest.h>
#include <numeric>

namespace vortiq {
namespace {

// 192.168.1.20, 255.255.255.0, 192.168.1.1, 192.168.1.1 as the System sends them.
constexpr uint8_t kExampleAddresses[16] = {20, 1, 168, 192, 0, 255, 255, 255,
                                           1,  1, 168, 192, 1, 1,   168, 192};

TEST(AdapterConfig, ReadsAddressesWithTheFirstNumberInTheTopByte) {
    const AdapterAddresses addresses = ReadAdapterAddresses(kExampleAddresses);
    // The bytes 20, 1, 168, 192 read as 0xC0A80114: the last of them, 192 or 0xC0, becomes the top
    // byte.
    EXPECT_EQ(addresses[0], 0xC0A80114u);
    EXPECT_EQ(addresses[1], 0xFFFFFF00u);
    EXPECT_EQ(addresses[2], 0xC0A80101u);
    EXPECT_EQ(addresses[3], 0xC0A80101u);
}

TEST(AdapterConfig, WritesAddressesBackToTheSameBytes) {
    uint8_t record[kConfigRecordSize] = {};
    WriteAdapterAddresses(record, {0xC0A80114u, 0xFFFFFF00u, 0xC0A80101u, 0xC0A80101u});
    EXPECT_TRUE(std::equal(record, record + 16, kExampleAddresses));
}

TEST(AdapterConfig, SetCommandIsKindSevenThenTheWholeRecord) {
    uint8_t record[kConfigRecordSize];
    // Numbering the bytes from 1 makes any shifted or dropped byte of the record show in the copy.
    std::iota(record, record + kConfigRecordSize, uint8_t{1});
    const auto command = BuildConfigSet(record);
    ASSERT_EQ(command.size(), 104u);
    // Kind 7 fills the first four bytes, with the low byte first.
    EXPECT_EQ(command[0], 7);
    EXPECT_EQ(command[1], 0);
    EXPECT_EQ(command[2], 0);
    EXPECT_EQ(command[3], 0);
    EXPECT_TRUE(std::equal(command.begin() + 4, command.end(), record));
}

} // namespace
} // namespace vortiq
