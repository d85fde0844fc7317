/*
 * Exercises the simulator's gateway over a raw connection: challenge and login, the version
 * answer, and fault switches that alter, delay or cut what it sends. Every test first sends the
 * opening line, then request frames. Answers are read as parsed messages or as exact byte counts
 * and compared with frames built by Frame(). Login blocks are computed through LoginBlock() from
 * the password the test uses and the challenge text received. Without a --login mode, acceptance
 * therefore depends on both sides deriving the same block. The log line each case names is then
 * awaited to confirm the reason the simulator recorded.
 */
#include "tests/support/Simulator.h"
#include "tests/tools/LoginOracle.h"
#include "tests/tools/WireClient.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>

namespace vortiq::test {
namespace {

const std::string kAdapter = "00-1A-2B-3C-4D-5E";

// Fills in type 3 and name Home, which the log echoes as type=3 name=Home. The adapter text goes
// in only for the local form. Magic 344 is what the accepted cases send, and 343 makes the login
// malformed.
Bytes LoginPayload(const Bytes& block, bool localForm = false, uint32_t magic = 344) {
    return vortiq::test::LoginPayload(block, 3, "Home", localForm ? &kAdapter : nullptr, magic);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Cuts the bytes down to their first count.
Bytes Prefix(Bytes bytes, size_t count) {
    bytes.resize(count);
    return bytes;
}

Bytes Opening() {
    return Bytes(kOpeningLine.begin(), kOpeningLine.end());
}

Bytes TextPayload(const std::string& text) {
    Bytes payload;
    PutText(payload, text);
    return payload;
}

// --- Challenge and login -------------------------------------------------------------

struct LoginCase {
    const char* name;
    std::vector<std::string> options;
    std::string passwordUsed;
    size_t challengeLength;
    bool localForm;
    uint32_t magic;
    uint16_t expectedCode;
    const char* expectedLog;
    const char* knownBlockHex; // when set, sent instead of the computed answer
    friend void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }
};

class GatewayLogin : public ::testing::TestWithParam<LoginCase> {};

TEST_P(GatewayLogin, AnswersTheChallengeLoginAsConfigured) {
    const LoginCase& c = GetParam();
    std::vector<std::string> options = c.options;
    options.push_back("--gateway=0");
    Simulator sim(options);
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    WireClient client(sim.GatewayPort());
    ASSERT_TRUE(client.IsConnected());

    // The opening line and the empty challenge request (code 14) go out together.
    ASSERT_TRUE(client.Send(Concat({Opening(), Frame(0, 14)})));
    Message challenge;
    ASSERT_TRUE(client.ReadMessage(&challenge));
    EXPECT_EQ(challenge.code, 15);
    EXPECT_EQ(challenge.queryId, 0);
    const std::string text = TextOf(challenge.payload);
    EXPECT_EQ(text.size(), c.challengeLength);
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char ch) { return std::isalnum(ch); }));
    // The payload is a length word plus the text padded to 4: a 16-character challenge gives 20
    // bytes, a 40-character one 44, and an empty one 4.
    EXPECT_EQ(challenge.payload.size(), 4 + (text.size() + 3) / 4 * 4);

    // Uses a fixed block when one is given, else the block derived from the password used and the
    // challenge just received, so the test answers that very challenge.
    const Bytes block =
        c.knownBlockHex ? HexBytes(c.knownBlockHex) : LoginBlock(c.passwordUsed, text);
    ASSERT_TRUE(client.Send(Frame(0, 27, LoginPayload(block, c.localForm, c.magic))));
    Message answer;
    ASSERT_TRUE(client.ReadMessage(&answer));
    // The answer is an empty frame echoing query id 0; code 28 accepts and 13 rejects, as the
    // table shows.
    EXPECT_EQ(answer.raw, Frame(0, c.expectedCode));
    const auto line = sim.WaitForLog("gateway login");
    ASSERT_TRUE(line);
    EXPECT_NE(line->find(c.expectedLog), std::string::npos) << *line;
}

// PasswordBytesAfterSixteenthIgnored is accepted although the client uses only the first 16 of 19
// password characters. MalformedLoginRejected differs from an accepted case only in magic 343. The
// accept and reject modes override the block check either way, each with its own reason in the
// log.
const LoginCase kLoginCases[] = {
    {"RightPasswordAccepted",
     {"--password=secret"},
     "secret",
     16,
     false,
     344,
     28,
     "name=Home type=3 form=remote result=accepted reason=match",
     nullptr},
    {"WrongPasswordRejected",
     {"--password=secret"},
     "Secret",
     16,
     false,
     344,
     13,
     "result=rejected reason=wrong-answer",
     nullptr},
    {"PasswordBytesAfterSixteenthIgnored",
     {"--password=0123456789abcdefXYZ"},
     "0123456789abcdef",
     16,
     false,
     344,
     28,
     "result=accepted",
     nullptr},
    {"ChallengeBytesAfterSixteenthIgnored",
     {"--password=pw", "--challenge-length=40"},
     "pw",
     40,
     false,
     344,
     28,
     "result=accepted",
     nullptr},
    // AES-128 of a zero block under a zero key, the published known answer.
    {"EmptyPasswordAndChallengeUseZeroBlocks",
     {"--challenge-length=0"},
     "",
     0,
     false,
     344,
     28,
     "result=accepted",
     "66e94bd4ef8a2c3b884cfa59ca342b2e"},
    {"LocalFormWithAdapterTextAccepted",
     {"--password=pw"},
     "pw",
     16,
     true,
     344,
     28,
     "form=local adapter=00-1A-2B-3C-4D-5E result=accepted",
     nullptr},
    {"MalformedLoginRejected",
     {"--password=pw"},
     "pw",
     16,
     false,
     343,
     13,
     "result=rejected reason=malformed",
     nullptr},
    {"AcceptModeTakesAWrongAnswer",
     {"--password=pw", "--login=accept"},
     "wrong",
     16,
     false,
     344,
     28,
     "result=accepted reason=accept-all",
     nullptr},
    {"RejectModeRefusesARightAnswer",
     {"--password=pw", "--login=reject"},
     "pw",
     16,
     false,
     344,
     13,
     "result=rejected reason=reject-all",
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, GatewayLogin, ::testing::ValuesIn(kLoginCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GatewayChallenge, IsFreshEachTimeAndEchoesTheQueryId) {
    Simulator sim({"--gateway=0"});
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    WireClient client(sim.GatewayPort());
    // Both requests go in one send; each challenge must carry its own query id, and the two texts
    // must differ.
    ASSERT_TRUE(client.Send(Concat({Opening(), Frame(0x1234, 14), Frame(0, 14)})));
    Message first;
    Message second;
    ASSERT_TRUE(client.ReadMessage(&first));
    ASSERT_TRUE(client.ReadMessage(&second));
    EXPECT_EQ(first.queryId, 0x1234);
    EXPECT_EQ(second.queryId, 0);
    EXPECT_NE(TextOf(first.payload), TextOf(second.payload));
}

TEST(GatewayChallenge, LoginWithoutChallengeRejected) {
    Simulator sim({"--gateway=0", "--password=pw"});
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    WireClient client(sim.GatewayPort());
    // A login sent before any challenge request is refused with code 13.
    ASSERT_TRUE(client.Send(Concat({Opening(), Frame(0, 27, LoginPayload(Bytes(16)))})));
    Message answer;
    ASSERT_TRUE(client.ReadMessage(&answer));
    EXPECT_EQ(answer.code, 13);
    // The reason is checked in the log, since the wire answer 13 alone looks the same for any
    // rejection.
    EXPECT_TRUE(sim.WaitForLog("reason=no-challenge"));
}

// --- Version answer ------------------------------------------------------------------

struct VersionCase {
    const char* name;
    std::vector<std::string> options;
    const char* payloadHex;
    friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }
};

class GatewayVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(GatewayVersion, AnswersTheVersionQueryByteForByte) {
    std::vector<std::string> options = GetParam().options;
    options.push_back("--gateway=0");
    Simulator sim(options);
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    WireClient client(sim.GatewayPort());
    ASSERT_TRUE(client.Send(Concat({Opening(), Frame(0, 8120)})));
    Message answer;
    ASSERT_TRUE(client.ReadMessage(&answer));
    EXPECT_EQ(answer.raw, Frame(0, 8121, HexBytes(GetParam().payloadHex)));
    const auto request = sim.WaitForLog("gateway recv code=8120");
    ASSERT_TRUE(request);
    // Only the 8-byte header of the query is logged: query id 0, code 8120 as b81f little-endian,
    // and length 0.
    EXPECT_EQ(LogField(*request, "hex"), "0000b81f00000000");
}

// With --version-number=none the payload ends after the padded text, and -1 is written as
// ffffffff.
const VersionCase kVersionCases[] = {
    // "5.2 Build 562.0": 15 bytes, one byte of padding, then the number 7.
    {"TextAndNumber",
     {"--version=5.2 Build 562.0", "--version-number=7"},
     "0f000000352e32204275696c64203536322e300007000000"},
    {"NumberLeftOut", {"--version=4.0.590", "--version-number=none"}, "07000000342e302e35393000"},
    {"NegativeNumber",
     {"--version=5.2.562.0", "--version-number=-1"},
     "09000000352e322e3536322e30000000ffffffff"},
    {"Defaults", {}, "09000000352e322e3536322e3000000001000000"},
};

INSTANTIATE_TEST_SUITE_P(Cases, GatewayVersion, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Fault switches: whole streams in, exact bytes out --------------------------------

struct StreamCase {
    const char* name;
    std::vector<std::string> options;
    Bytes sent;
    Bytes expected;
    bool endsClosed;
    const char* expectedLog;
    friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

class GatewayStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(GatewayStream, SendsExactlyTheExpectedBytes) {
    const StreamCase& c = GetParam();
    std::vector<std::string> options = c.options;
    options.push_back("--gateway=0");
    Simulator sim(options);
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    WireClient client(sim.GatewayPort());
    ASSERT_TRUE(client.Send(c.sent));
    // Closed streams are compared in full up to the close; open ones by reading exactly the
    // expected length.
    if (c.endsClosed) {
        Bytes received;
        ASSERT_TRUE(client.ReadUntilClosed(&received));
        EXPECT_EQ(received, c.expected);
    } else {
        EXPECT_EQ(client.Read(c.expected.size()), c.expected);
    }
    EXPECT_TRUE(sim.WaitForLog(c.expectedLog)) << c.expectedLog;
}

// Any 16 bytes will do where the login mode does not check the block.
const Bytes kAnyBlock(16, 0x5A);
const Bytes kVersionDefault = Frame(0, 8121, HexBytes("09000000352e322e3536322e3000000001000000"));

// The length field is bytes 4 to 7, little-endian: 0x81, 0x84 and 0x1E give 0x1E8481, one above
// the 2,000,000-byte payload that PayloadAtTheLimitAccepted sends.
Bytes OversizeHeader() {
    Bytes header = Frame(0, 8120);
    header[4] = 0x81; // 2,000,001
    header[5] = 0x84;
    header[6] = 0x1E;
    return header;
}

// The stray switch puts an empty 8121 frame ahead of the answer to code 27. A silent login sends
// nothing, so the version answer follows the challenge directly. close-after-sent=10 cuts the
// challenge answer to its first 10 bytes and then closes. The silent codes 14 and 27 leave only
// the version answer.
const StreamCase kStreamCases[] = {
    {"StrayMessageBeforeLoginAnswer",
     {"--challenge=abc", "--login=accept", "--stray=27:8121"},
     Concat({Opening(), Frame(0, 14), Frame(0, 27, LoginPayload(kAnyBlock))}),
     Concat({Frame(0, 15, TextPayload("abc")), Frame(0, 8121), Frame(0, 28)}),
     false,
     "gateway send code=8121 qid=0 len=0"},
    {"SilentLoginLeavesOnlyTheVersionAnswer",
     {"--challenge=abc", "--login=silent"},
     Concat({Opening(), Frame(0, 14), Frame(0, 27, LoginPayload(kAnyBlock)), Frame(0, 8120)}),
     Concat({Frame(0, 15, TextPayload("abc")), kVersionDefault}),
     false,
     "result=silent"},
    {"SilentCodesGetNoAnswer",
     {"--silent=14,27"},
     Concat({Opening(), Frame(0, 14), Frame(0, 8120)}),
     kVersionDefault,
     false,
     "gateway recv code=14"},
    {"QueryIdsEchoed",
     {"--challenge=abc"},
     Concat({Opening(), Frame(0x1234, 14), Frame(7, 8120)}),
     Concat({Frame(0x1234, 15, TextPayload("abc")),
             Frame(7, 8121, HexBytes("09000000352e322e3536322e3000000001000000"))}),
     false,
     "gateway send code=8121 qid=7"},
    {"PayloadAtTheLimitAccepted",
     {},
     Concat({Opening(), Frame(0, 9999, Bytes(2000000)), Frame(0, 8120)}),
     kVersionDefault,
     false,
     "gateway recv code=9999 qid=0 len=2000000"},
    {"CloseAfterSentCutsTheAnswer",
     {"--challenge=abc", "--close-after-sent=10"},
     Concat({Opening(), Frame(0, 14)}),
     Prefix(Frame(0, 15, TextPayload("abc")), 10),
     true,
     "gateway close conn=1 reason=send-limit"},
    {"CloseAfterReceivedEndsAfterTheOpeningLine",
     {"--close-after-received=21"},
     Concat({Opening(), Frame(0, 14)}),
     {},
     true,
     "gateway close conn=1 reason=receive-limit"},
    {"OversizeHeaderClosesTheConnection",
     {},
     Concat({Opening(), OversizeHeader()}),
     {},
     true,
     "gateway oversize conn=1 len=2000001"},
    {"WrongOpeningLineClosesTheConnection",
     {},
     Concat({HexBytes("434f4e4e454354534552564552484f53540a0d0a0d"), Frame(0, 14)}),
     {},
     true,
     "gateway opening conn=1 ok=0"},
};

INSTANTIATE_TEST_SUITE_P(Cases, GatewayStream, ::testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vortiq::test
