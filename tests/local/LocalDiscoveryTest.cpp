/*
 * Checks how ParseDiscoveryAnswer turns a fixed-size discovery record into a DiscoveryAnswer: a
 * little-endian port at offsets 8 and 9, the type at 10, the subType at 11, and a name from offset
 * 12 of at most 28 bytes. The sender comes from the second argument, not from the record. It also
 * pins the fields of LocalMachineAnswer and the exact set of types that IsAutoSelectType accepts.
 */
#include "local/LocalDiscovery.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace vortiq {
namespace {

struct AnswerCase {
    const char* label;
    std::string nameField; // copied into the 28 bytes, the rest zero
    std::string expectedName;
};

class DiscoveryAnswerName : public testing::TestWithParam<AnswerCase> {};

TEST_P(DiscoveryAnswerName, StopsAtZeroByteOrAfterTwentyEightBytes) {
    const AnswerCase& c = GetParam();
    // One byte past the record, not zero, must not leak into the name.
    uint8_t block[kDiscoveryAnswerSize + 1] = {};
    // The FullWithoutZero case needs this byte: a name with no zero must end after 28 bytes and
    // not run on into the 'X'.
    block[kDiscoveryAnswerSize] = 'X';
    std::memcpy(block + 12, c.nameField.data(), c.nameField.size());
    EXPECT_EQ(ParseDiscoveryAnswer(block, 0).name, c.expectedName);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DiscoveryAnswerName,
    testing::Values(AnswerCase{"Short", "Pool", "Pool"}, AnswerCase{"Empty", "", ""},
                    AnswerCase{"TwentySevenAndZero", std::string(27, 'a'), std::string(27, 'a')},
                    AnswerCase{"FullWithoutZero", std::string(28, 'b'), std::string(28, 'b')},
                    AnswerCase{"ZeroInside", std::string("Po\0ol", 5), "Po"}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.label; });

TEST(DiscoveryAnswer, ReadsPortTypeSubTypeAndKeepsTheSender) {
    // The port bytes 0x90 and 0x1F, read little-endian, give 0x1F90 = 8080. Bytes 4 to 7 hold 9s
    // that must not end up in sender.
    uint8_t block[kDiscoveryAnswerSize] = {2, 0, 0, 0, 9, 9, 9, 9, 0x90, 0x1F, 100, 7, 'P'};
    const DiscoveryAnswer answer = ParseDiscoveryAnswer(block, 0x020012C6);
    EXPECT_EQ(answer.port, 8080);
    EXPECT_EQ(answer.type, 100);
    EXPECT_EQ(answer.subType, 7);
    EXPECT_EQ(answer.name, "P");
    // The sender, not the address field of the answer, identifies the System.
    EXPECT_EQ(answer.sender, 0x020012C6u);
}

TEST(DiscoveryAnswer, LocalMachineIsLoopbackPort80TypeOne) {
    const DiscoveryAnswer answer = LocalMachineAnswer();
    EXPECT_EQ(answer.name, "Local Machine");
    EXPECT_EQ(answer.sender, kLoopbackAddress);
    EXPECT_EQ(answer.port, 80);
    EXPECT_EQ(answer.type, 1);
    EXPECT_EQ(answer.subType, 0);
}

TEST(DiscoveryAnswer, OnlyTypesOneSixSevenAndHundredSelectThemselves) {
    for (int type = 0; type < 256; ++type) {
        const bool expected = type == 1 || type == 6 || type == 7 || type == 100;
        EXPECT_EQ(IsAutoSelectType(static_cast<uint8_t>(type)), expected) << type;
    }
}

} // namespace
} // namespace vortiq
