/*
 * Drives the simulator's gateway the way the launcher's local session does, and checks that every
 * answer carries back the query id of its request. Each parameterized case starts a simulator with
 * its own password and sends the opening line plus a challenge request. It builds the login
 * payload from the returned challenge with the LoginOracle helpers, then compares the raw answer
 * frame and the simulator's login log line. A separate test sends a login whose final text is not
 * empty and expects a rejection logged as malformed.
 */
#include "tests/support/Simulator.h"
#include "tests/tools/LoginOracle.h"
#include "tests/tools/WireClient.h"

#include <gtest/gtest.h>

namespace vortiq::test {
namespace {

// The launcher's local session asks through queries: each request carries the asking
// query's identifier, and each answer must carry it back.
struct LocalLoginCase {
    const char* name;
    std::string password;     // the simulator's
    std::string passwordUsed; // the launcher's
    std::string loginName;
    uint32_t clientType;
    std::string adapter;
    // Expected size of the built payload. It is checked before sending, so a wrong layout fails
    // here rather than showing up as a rejected login.
    size_t payloadLength;
    uint16_t expectedCode;
    const char* expectedLog;
    friend void PrintTo(const LocalLoginCase& c, std::ostream* os) { *os << c.name; }
};

class LocalSession : public ::testing::TestWithParam<LocalLoginCase> {};

TEST_P(LocalSession, ChallengeLoginAndVersionEchoTheirQueryIds) {
    const LocalLoginCase& c = GetParam();
    Simulator sim({"--gateway=0", "--password=" + c.password});
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    WireClient client(sim.GatewayPort());
    // The opening line and the challenge request go out in one send, so the simulator has to split
    // them itself.
    Bytes opening(kOpeningLine.begin(), kOpeningLine.end());
    const Bytes challengeRequest = Frame(2, 14);
    opening.insert(opening.end(), challengeRequest.begin(), challengeRequest.end());
    ASSERT_TRUE(client.Send(opening));
    Message challenge;
    ASSERT_TRUE(client.ReadMessage(&challenge));
    EXPECT_EQ(challenge.code, 15);
    EXPECT_EQ(challenge.queryId, 2);

    // TextOf takes the length-prefixed text at the start of the challenge payload. The block is
    // enciphered under the launcher's password, so a case whose password differs from the
    // simulator's produces a different block.
    const Bytes payload = LoginPayload(LoginBlock(c.passwordUsed, TextOf(challenge.payload)),
                                       c.clientType, c.loginName, &c.adapter);
    ASSERT_EQ(payload.size(), c.payloadLength);
    ASSERT_TRUE(client.Send(Frame(3, 27, payload)));
    Message answer;
    ASSERT_TRUE(client.ReadMessage(&answer));
    // The whole raw answer is compared with a payload-less frame for query id 3, which checks both
    // the expected code and the echoed id of the login request.
    EXPECT_EQ(answer.raw, Frame(3, c.expectedCode));

    // A version query with id 0x7FFE checks that a large id comes back unchanged, not only the
    // small ones used above.
    ASSERT_TRUE(client.Send(Frame(0x7FFE, 8120)));
    Message version;
    ASSERT_TRUE(client.ReadMessage(&version));
    EXPECT_EQ(version.code, 8121);
    EXPECT_EQ(version.queryId, 0x7FFE);

    // The log shows which query id the simulator read on the login request.
    const auto request = sim.WaitForLog("gateway recv code=27");
    ASSERT_TRUE(request);
    EXPECT_EQ(LogField(*request, "qid"), "3");
    const auto login = sim.WaitForLog("gateway login");
    ASSERT_TRUE(login);
    EXPECT_NE(login->find(c.expectedLog), std::string::npos) << *login;
}

// Against the 76-byte case, dropping the adapter's 20 bytes gives 56 and a login name 12
// characters longer gives 88. Passwords that differ only in case are answered with code 13 instead
// of 28. The log writes spaces in names as \x20.
const LocalLoginCase kLocalLoginCases[] = {
    // 4 + 4 + (4 + 12) + 4 + 16 + 4 + (4 + 20) + 4 = 76 bytes.
    {"ConfiguratorOfSeventySixBytes", "pw", "pw", "Local Config", 3, "00-1A-2B-3C-4D-5E", 76, 28,
     "name=Local\\x20Config type=3 form=local adapter=00-1A-2B-3C-4D-5E result=accepted "
     "reason=match"},
    {"EmptyPasswordAndAdapterText", "", "", "Local Config", 0, "", 56, 28,
     "type=0 form=local adapter= result=accepted"},
    {"LegacyLoginName", "pw", "pw", "Remote Lumipanel 800x600", 0, "00-1A-2B-3C-4D-5E", 88, 28,
     "name=Remote\\x20Lumipanel\\x20800x600 type=0 form=local"},
    {"WrongPasswordRejected", "pw", "PW", "Local Config", 3, "00-1A-2B-3C-4D-5E", 76, 13,
     "result=rejected reason=wrong-answer"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LocalSession, ::testing::ValuesIn(kLocalLoginCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The challenge is fixed to abc, so the block can be built before the challenge arrives, and both
// frames go out in a single send.
TEST(LocalSessionLogin, TrailingTextMustBeEmpty) {
    Simulator sim({"--gateway=0", "--login=check", "--challenge=abc", "--password=pw"});
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    WireClient client(sim.GatewayPort());
    Bytes payload = LoginPayload(LoginBlock("pw", "abc"), 3, "Local Config", nullptr);
    // The adapter and the trailing "x" are appended by hand, because LoginPayload always writes an
    // empty trailing text.
    PutText(payload, "00-1A-2B-3C-4D-5E");
    PutText(payload, "x");
    Bytes stream(kOpeningLine.begin(), kOpeningLine.end());
    for (const Bytes& frame : {Frame(2, 14), Frame(3, 27, payload)}) {
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    ASSERT_TRUE(client.Send(stream));
    // The challenge answer is read only to get past it to the login answer behind it.
    Message challenge;
    Message answer;
    ASSERT_TRUE(client.ReadMessage(&challenge));
    ASSERT_TRUE(client.ReadMessage(&answer));
    EXPECT_EQ(answer.raw, Frame(3, 13));
    EXPECT_TRUE(sim.WaitForLog("reason=malformed"));
}

} // namespace
} // namespace vortiq::test
