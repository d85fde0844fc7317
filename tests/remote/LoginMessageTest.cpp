// Block padding, the challenge answer against an independent AES-128, and the login
// message's bytes.

#include "remote/LoginMessage.h"

#include "remote/PadToBlock.h"
#include "tests/remote/AesOracle.h"
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

namespace vortiq {
namespace {

using namespace test;

// Each case gives a text and the size it must pad to. That size is the smallest multiple of 16
// that holds the text, and an empty text still takes one block.
struct PadCase {
    const char* name;
    std::string text;
    size_t size;
};

void PrintTo(const PadCase& c, std::ostream* os) {
    *os << c.name;
}

class PadToBlockTest : public ::testing::TestWithParam<PadCase> {};

// The text must come through unchanged, embedded zero bytes included, and every byte after it must
// equal the fill value. The fill is nonzero, so zero filler would fail the check.
TEST_P(PadToBlockTest, CopiesTheTextAndFillsToAWholeBlock) {
    const PadCase& c = GetParam();
    const std::vector<uint8_t> padded = PadToBlock(c.text, 0xA5);
    ASSERT_EQ(padded.size(), c.size);
    EXPECT_TRUE(std::equal(c.text.begin(), c.text.end(), padded.begin()));
    EXPECT_TRUE(std::all_of(padded.begin() + static_cast<long>(c.text.size()), padded.end(),
                            [](uint8_t b) { return b == 0xA5; }));
}

// Example: 17 bytes need two blocks, giving 32, while exactly 16 or 32 bytes gain no extra block.
const PadCase kPadCases[] = {
    {"Empty", "", 16},
    {"OneByte", "a", 16},
    {"ExactlyOneBlock", "0123456789abcdef", 16},
    {"OneOverABlock", "0123456789abcdefg", 32},
    {"TwoBlocks", std::string(32, 'x'), 32},
    {"EmbeddedZero", std::string("a\0b", 3), 16},
};

INSTANTIATE_TEST_SUITE_P(Texts, PadToBlockTest, ::testing::ValuesIn(kPadCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CipherCase {
    const char* name;
    std::string challenge;
    std::string password;
};

void PrintTo(const CipherCase& c, std::ostream* os) {
    *os << c.name;
}

class ChallengeAnswerTest : public ::testing::TestWithParam<CipherCase> {};

// The answer is compared byte for byte with OracleAnswer for the same inputs. The cases cover an
// empty key, a key of exactly 16 bytes, an empty challenge, and texts longer than 16 bytes that
// must be cut.
TEST_P(ChallengeAnswerTest, IsAes128OfTheFirst16BytesOfEachZeroPadded) {
    const CipherCase& c = GetParam();
    const CipherBlock answer = EncipherChallenge(c.challenge, c.password);
    EXPECT_EQ(std::vector<uint8_t>(answer.begin(), answer.end()),
              OracleAnswer(c.challenge, c.password));
}

const CipherCase kCipherCases[] = {
    {"EmptyPasswordIsAKeyOfZeros", "Zq81pLw", ""},
    {"PasswordOfExactly16Bytes", "Zq81pLw", "0123456789abcdef"},
    {"PasswordBeyond16BytesIsCut", "Zq81pLw", "0123456789abcdefTAIL"},
    {"EmptyChallengeIsABlockOfZeros", "", "secret"},
    {"ChallengeBeyond16BytesIsCut", "challenge-longer-than-a-block", "secret"},
};

INSTANTIATE_TEST_SUITE_P(Logins, ChallengeAnswerTest, ::testing::ValuesIn(kCipherCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The frame must carry code 27, and its payload must hold, in order: the words 344 and 3, the
// system name as a text field, a length word of 16 followed by the 16-byte challenge answer, and a
// count word of 2. Each extra text follows as its own field, and the empty one still takes a
// zero-length field.
TEST(LoginMessageTest, CarriesItsFieldsInOrderAndTheExtraTextsAfterThem) {
    const std::unique_ptr<CKXMSG> message =
        BuildLoginMessage(kClientConfigurator, "Villa", "Zq81pLw", "secret", {"10.0.0.9", ""});
    ASSERT_NE(message, nullptr);
    // The whole frame is read from GetHeader over GetTotalSize bytes, so header and payload are
    // checked together against the hand-written bytes from MakeFrame.
    const uint8_t* bytes = message->GetHeader();
    const std::vector<uint8_t> wire(bytes, bytes + message->GetTotalSize());
    const std::vector<uint8_t> payload =
        Concat({Le32(344), Le32(3), TextField("Villa"), Le32(16), OracleAnswer("Zq81pLw", "secret"),
                Le32(2), TextField("10.0.0.9"), TextField("")});
    EXPECT_EQ(wire, MakeFrame(27, payload));
}

} // namespace
} // namespace vortiq
