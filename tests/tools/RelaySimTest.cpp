/*
 * Checks the simulator's relay listener. A client sends a fixed 38-byte request naming a system
 * and a port, and the simulator logs it. Then, as its options say, it replies and turns the same
 * stream into a gateway connection, closes the stream, or stays silent. The cases vary the reply
 * length, the reply form and the requested port. RelayRequest builds the request, Hex renders
 * bytes as the log's hex field does, and Reply builds an expected legacy reply.
 */
#include "tests/support/Simulator.h"
#include "tests/tools/WireClient.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace vortiq::test {
namespace {

// The 38-byte request: name zero-padded to 32 (byte 31 zero), port little-endian, 4 zeros.
Bytes RelayRequest(const std::string& name, uint16_t port) {
    // Example: port 0x1234 puts 0x34 at byte 32 and 0x12 at byte 33. Copying at most 31 name bytes
    // keeps byte 31 zero even for a long name, and bytes 34 to 37 stay zero.
    Bytes request(38, 0);
    std::copy_n(name.begin(), std::min<size_t>(31, name.size()), request.begin());
    request[32] = static_cast<uint8_t>(port);
    request[33] = static_cast<uint8_t>(port >> 8);
    return request;
}

std::string Hex(const Bytes& bytes) {
    // Lowercase, two digits per byte, high nibble first: 0xA5 becomes "a5", so requests and
    // replies compare as text with the log.
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// Text followed by zeros up to size, and a longer text is cut short. Reply("Chal", 20) gives 4
// bytes of text and 16 zeros.
Bytes Reply(const std::string& text, size_t size) {
    Bytes reply(text.begin(), text.end());
    reply.resize(size, 0);
    return reply;
}

enum class After { JoinsGateway, Closes, StaysSilent };

struct RelayCase {
    const char* name;
    std::vector<std::string> options;
    uint16_t requestedPort;
    const char* requestOk;
    Bytes reply;
    After after;
    const char* replyLog; // a fragment of the "relay send" line, or nullptr
    friend void PrintTo(const RelayCase& c, std::ostream* os) { *os << c.name; }
};

class Relay : public ::testing::TestWithParam<RelayCase> {};

TEST_P(Relay, LogsTheRequestThenActsAsConfigured) {
    const RelayCase& c = GetParam();
    std::vector<std::string> options = c.options;
    // Only the relay is switched on, which the next assertion confirms through a gateway port of
    // 0.
    options.push_back("--relay=0");
    Simulator sim(options);
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    ASSERT_EQ(sim.GatewayPort(), 0);
    WireClient client(sim.RelayPort());
    ASSERT_TRUE(client.IsConnected());

    const Bytes request = RelayRequest("Home System", c.requestedPort);
    ASSERT_TRUE(client.Send(request));
    const auto logged = sim.WaitForLog("relay recv");
    ASSERT_TRUE(logged);
    EXPECT_EQ(LogField(*logged, "len"), "38");
    EXPECT_EQ(LogField(*logged, "hex"), Hex(request));
    // The log writes the space in the name as \x20.
    EXPECT_EQ(LogField(*logged, "name"), "Home\\x20System");
    EXPECT_EQ(LogField(*logged, "port"), std::to_string(c.requestedPort));
    EXPECT_EQ(LogField(*logged, "ok"), c.requestOk);

    switch (c.after) {
    case After::JoinsGateway: {
        // Reads exactly the expected reply length. Any further bytes would be left in the stream
        // ahead of the gateway answer read below.
        EXPECT_EQ(client.Read(c.reply.size()), c.reply);
        const auto sent = sim.WaitForLog("relay send");
        ASSERT_TRUE(sent);
        EXPECT_EQ(LogField(*sent, "hex"), Hex(c.reply));
        if (c.replyLog) {
            EXPECT_NE(sent->find(c.replyLog), std::string::npos) << *sent;
        }
        // The same stream is now a gateway connection.
        Bytes stream(kOpeningLine.begin(), kOpeningLine.end());
        const Bytes challengeRequest = Frame(2, 14);
        stream.insert(stream.end(), challengeRequest.begin(), challengeRequest.end());
        ASSERT_TRUE(client.Send(stream));
        Message challenge;
        ASSERT_TRUE(client.ReadMessage(&challenge));
        EXPECT_EQ(challenge.code, 15);
        EXPECT_EQ(challenge.queryId, 2);
        // conn=1 in both lines ties the relay join and the gateway opening to the same connection.
        EXPECT_TRUE(sim.WaitForLog("relay join conn=1"));
        EXPECT_TRUE(sim.WaitForLog("gateway opening conn=1 ok=1"));
        break;
    }
    case After::Closes: {
        Bytes rest;
        // Close mode has to end the stream without sending a single reply byte.
        EXPECT_TRUE(client.ReadUntilClosed(&rest));
        EXPECT_TRUE(rest.empty());
        break;
    }
    case After::StaysSilent: {
        // The relay handles bytes in order: once it has shown the later bytes as ignored,
        // any reply to the request would already be in the log.
        ASSERT_TRUE(client.Send(std::string("xyz")));
        const auto ignored = sim.WaitForLog("relay ignored");
        ASSERT_TRUE(ignored);
        // 78797a is "xyz" in the same hex form: 'x' is 0x78.
        EXPECT_EQ(LogField(*ignored, "hex"), "78797a");
        for (const std::string& line : sim.Log()) {
            EXPECT_EQ(line.find("relay send"), std::string::npos) << line;
        }
        break;
    }
    }
}

// With no relay options the reply is 8 bytes of 0xA5, and --relay-reply-bytes=3 shortens it to 3.
// Legacy cases take --relay-challenge if it is given, and otherwise the gateway's --challenge. A
// 32-character challenge fills the reply with no trailing zero. A legacy request for a port other
// than 443 is logged with ok=0 but is still answered.
const RelayCase kRelayCases[] = {
    {"DefaultReplyThenGateway", {}, 0x1234, "1", Bytes(8, 0xA5), After::JoinsGateway, nullptr},
    {"ConfiguredReplyThenGateway",
     {"--relay-reply-bytes=3"},
     0x1234,
     "1",
     Bytes(3, 0xA5),
     After::JoinsGateway,
     nullptr},
    {"CloseModeEndsTheStream", {"--relay-mode=close"}, 0x1234, "1", {}, After::Closes, nullptr},
    {"SilentModeNeverAnswers",
     {"--relay-mode=silent"},
     0x1234,
     "1",
     {},
     After::StaysSilent,
     nullptr},
    // The legacy form: 32 bytes, the challenge text then zeros, asked for port 443.
    {"LegacyReplyCarriesTheChallenge",
     {"--relay-form=legacy", "--relay-challenge=Chal-1234"},
     443,
     "1",
     Reply("Chal-1234", 32),
     After::JoinsGateway,
     "challenge=Chal-1234"},
    {"LegacyReplyUsesTheGatewayChallenge",
     {"--relay-form=legacy", "--challenge=abc"},
     443,
     "1",
     Reply("abc", 32),
     After::JoinsGateway,
     "challenge=abc"},
    {"LegacyChallengeOfThirtyTwoBytesLeavesNoZero",
     {"--relay-form=legacy", "--relay-challenge=0123456789abcdef0123456789ABCDEF"},
     443,
     "1",
     Reply("0123456789abcdef0123456789ABCDEF", 32),
     After::JoinsGateway,
     nullptr},
    {"LegacyReplyCutShort",
     {"--relay-form=legacy", "--relay-challenge=Chal", "--relay-reply-bytes=20"},
     443,
     "1",
     Reply("Chal", 20),
     After::JoinsGateway,
     nullptr},
    {"LegacyRequestForAnotherPortFlagged",
     {"--relay-form=legacy", "--relay-challenge=Chal"},
     0x1234,
     "0",
     Reply("Chal", 32),
     After::JoinsGateway,
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, Relay, ::testing::ValuesIn(kRelayCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vortiq::test
