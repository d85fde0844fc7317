/*
 * Drives the simulator's UDP role over loopback with UdpClient and checks the exact bytes it
 * answers and the lines it logs. An 8-byte discovery request of kind 1 gets one 40-byte answer per
 * configured system, sent from that system's address. A kind-4 query gets a 100-byte record, which
 * a kind-7 datagram replaces. Malformed datagrams are logged and dropped, and options or control
 * commands rename or silence systems at run time. Many tests rely on the service handling
 * datagrams in order: the answer to a second datagram shows that the first got none.
 */
#include "tests/support/Isolation.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestClock.h"
#include "tests/tools/UdpClient.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace vortiq::test {
namespace {

// Two little-endian 32-bit words: kind 1 and a zero. The ignored cases show that any other length
// or a non-zero second word gets no answer.
const Bytes kDiscoveryRequest = HexBytes("0100000000000000");
const Bytes kConfigQuery = HexBytes("0400000000000000");

// A datagram given by its leading bytes in hex, zero-filled to `size`.
Bytes ZeroFilled(const std::string& hex, size_t size) {
    Bytes bytes = HexBytes(hex);
    bytes.resize(size, 0);
    return bytes;
}

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// The name starts at byte 12 of an answer, after 4 kind, 4 address, 2 port, 1 type and 1 sub-type
// bytes. It runs to the first zero byte, or to the end when all 28 bytes are used.
std::string NameOf(const Bytes& answer) {
    std::string name(answer.begin() + 12, answer.end());
    return name.substr(0, name.find('\0'));
}

// Always adds --udp=0 so the role binds a free port. A failed start is only an EXPECT here, so
// callers ASSERT on IsReady before touching the port.
std::unique_ptr<Simulator> StartUdp(std::vector<std::string> options) {
    options.push_back("--udp=0");
    auto sim = std::make_unique<Simulator>(options);
    EXPECT_TRUE(sim->IsReady()) << sim->ErrorText();
    return sim;
}

// --- Discovery answers -----------------------------------------------------------------

struct Expected {
    const char* from;
    Bytes bytes;
};

struct DiscoveryCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<Expected> answers;
    friend void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.name; }
};

class UdpDiscovery : public ::testing::TestWithParam<DiscoveryCase> {};

// Answers must arrive in the order the case lists them. The logged request's "to" field is the
// address the datagram was sent to.
TEST_P(UdpDiscovery, AnswersEachSystemWithItsFortyBytes) {
    const DiscoveryCase& c = GetParam();
    auto sim = StartUdp(c.options);
    ASSERT_TRUE(sim->IsReady());
    UdpClient client;
    ASSERT_TRUE(client.Send(sim->UdpPort(), kDiscoveryRequest));
    for (const Expected& expected : c.answers) {
        Datagram answer;
        ASSERT_TRUE(client.Receive(&answer));
        EXPECT_EQ(answer.from, expected.from);
        EXPECT_EQ(answer.bytes, expected.bytes);
    }
    const auto request = sim->WaitForLog("udp recv");
    ASSERT_TRUE(request);
    EXPECT_EQ(LogField(*request, "to"), "127.0.0.1");
    EXPECT_EQ(LogField(*request, "kind"), "1");
    EXPECT_EQ(LogField(*request, "hex"), "0100000000000000");
}

const DiscoveryCase kDiscoveryCases[] = {
    // kind 2, address 127.0.0.1 in network order, port 80 (no gateway played), type 1,
    // sub-type 0, "SimSystem".
    {"DefaultSystemWithoutGateway",
     {},
     {{"127.0.0.1", ZeroFilled("02000000"
                               "7f000001"
                               "5000"
                               "01"
                               "00"
                               "53696d53797374656d",
                               40)}}},
    {"ConfiguredFields",
     {"--udp-system=Pool:4660:6:3"},
     {{"127.0.0.1", ZeroFilled("02000000"
                               "7f000001"
                               "3412"
                               "06"
                               "03"
                               "506f6f6c",
                               40)}}},
    // A name of all 28 bytes leaves no room for a zero byte.
    {"NameFillingAllTwentyEightBytes",
     {"--udp-system=ABCDEFGHIJKLMNOPQRSTUVWXYZ01:1:7:0"},
     {{"127.0.0.1", HexBytes("02000000"
                             "7f000001"
                             "0100"
                             "07"
                             "00"
                             "4142434445464748494a4b4c4d4e4f505152535455565758595a3031")}}},
    {"SeveralSystemsFromTheirOwnAddresses",
     {"--udp-system=Pool::1:0:127.0.0.2", "--udp-system=Spa:81:100:9:127.0.0.3"},
     {{"127.0.0.2", ZeroFilled("02000000"
                               "7f000002"
                               "5000"
                               "01"
                               "00"
                               "506f6f6c",
                               40)},
      {"127.0.0.3", ZeroFilled("02000000"
                               "7f000003"
                               "5100"
                               "64"
                               "09"
                               "537061",
                               40)}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, UdpDiscovery, ::testing::ValuesIn(kDiscoveryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UdpDiscoveryPort, DefaultsToTheSimulatorsGateway) {
    auto sim = StartUdp({"--gateway=0"});
    ASSERT_TRUE(sim->IsReady());
    UdpClient client;
    ASSERT_TRUE(client.Send(sim->UdpPort(), kDiscoveryRequest));
    Datagram answer;
    ASSERT_TRUE(client.Receive(&answer));
    ASSERT_EQ(answer.bytes.size(), 40u);
    // Bytes 8 and 9 hold the port, low byte first. Without a port in --udp-system it must be the
    // simulator's own gateway port.
    EXPECT_EQ(answer.bytes[8] | answer.bytes[9] << 8, sim->GatewayPort());
}

TEST(UdpDiscoveryBroadcast, ReachesASimulatorBoundToAllAddresses) {
    if (!InPrivateNetwork()) {
        GTEST_SKIP() << "sends a broadcast: run under scripts/in-private-net";
    }
    auto sim = StartUdp({"--udp-bind=0.0.0.0"});
    ASSERT_TRUE(sim->IsReady());
    UdpClient client;
    ASSERT_TRUE(client.AllowBroadcast());
    ASSERT_TRUE(client.SendTo("255.255.255.255", sim->UdpPort(), kDiscoveryRequest));
    Datagram answer;
    ASSERT_TRUE(client.Receive(&answer));
    EXPECT_EQ(NameOf(answer.bytes), "SimSystem");
    const auto request = sim->WaitForLog("udp recv");
    ASSERT_TRUE(request);
    // The log keeps the broadcast destination, which tells it apart from a loopback request.
    EXPECT_EQ(LogField(*request, "to"), "255.255.255.255");
}

// --- Datagrams that get no answer ------------------------------------------------------

struct IgnoredCase {
    const char* name;
    const char* hex;
    friend void PrintTo(const IgnoredCase& c, std::ostream* os) { *os << c.name; }
};

class UdpIgnored : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(UdpIgnored, IsLoggedButNotAnswered) {
    auto sim = StartUdp({});
    ASSERT_TRUE(sim->IsReady());
    UdpClient client;
    const Bytes datagram = HexBytes(GetParam().hex);
    ASSERT_TRUE(client.Send(sim->UdpPort(), datagram));
    // Datagrams are handled in order: the first reply must be the one to the query.
    ASSERT_TRUE(client.Send(sim->UdpPort(), kConfigQuery));
    Datagram reply;
    ASSERT_TRUE(client.Receive(&reply));
    // A 100-byte reply is the configuration record, so the ignored datagram sent first produced
    // nothing.
    EXPECT_EQ(reply.bytes.size(), 100u);
    const auto logged = sim->WaitForLog("udp recv");
    ASSERT_TRUE(logged);
    // The logged line must carry the ignored datagram's length and its bytes in hex.
    EXPECT_EQ(LogField(*logged, "len"), std::to_string(datagram.size()));
    EXPECT_EQ(LogField(*logged, "hex"), GetParam().hex);
}

// Seven and nine bytes straddle the 8-byte request. Kind 2 is the answer kind, and "07000000" is a
// kind-7 set with no record after it.
const IgnoredCase kIgnoredCases[] = {
    {"SevenBytes", "01000000000000"},
    {"NineBytes", "010000000000000000"},
    {"SecondWordNotZero", "0100000001000000"},
    {"AnswerKind", "0200000000000000"},
    {"ShortConfigSet", "07000000"},
};

INSTANTIATE_TEST_SUITE_P(Cases, UdpIgnored, ::testing::ValuesIn(kIgnoredCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- IP configuration ------------------------------------------------------------------

struct ConfigCase {
    const char* name;
    std::vector<std::string> options;
    Bytes record;
    friend void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }
};

// Yields 1, 2, ..., count as bytes, so 84 gives 0x01 to 0x54. That is the default adapter data
// filling bytes 16 to 99 of the record.
Bytes CountingBytes(size_t count) {
    Bytes bytes;
    for (size_t i = 1; i <= count; ++i) {
        bytes.push_back(static_cast<uint8_t>(i));
    }
    return bytes;
}

class UdpConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(UdpConfig, AnswersTheQueryWithTheHundredByteRecord) {
    auto sim = StartUdp(GetParam().options);
    ASSERT_TRUE(sim->IsReady());
    UdpClient client;
    ASSERT_TRUE(client.Send(sim->UdpPort(), kConfigQuery));
    Datagram answer;
    ASSERT_TRUE(client.Receive(&answer));
    EXPECT_EQ(answer.bytes, GetParam().record);
}

const ConfigCase kConfigCases[] = {
    // 192.168.1.20, 255.255.255.0, 192.168.1.1, 192.168.1.1 travel as 20 1 168 192, ...
    {"DefaultRecord",
     {},
     Concat(HexBytes("1401a8c0"
                     "00ffffff"
                     "0101a8c0"
                     "0101a8c0"),
            CountingBytes(84))},
    {"ConfiguredRecord",
     {"--udp-config=10.0.0.5,255.0.0.0,10.0.0.1,8.8.4.4", "--udp-adapter-data=aabbcc"},
     ZeroFilled("0500000a"
                "000000ff"
                "0100000a"
                "04040808"
                "aabbcc",
                100)},
};

INSTANTIATE_TEST_SUITE_P(Cases, UdpConfig, ::testing::ValuesIn(kConfigCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A kind-7 set followed by a full 100-byte record, 104 bytes in all, is logged field by field and
// raw. It is then served back unchanged as the answer to the next query.
TEST(UdpConfigSet, IsCapturedByteForByteAndReadBack) {
    auto sim = StartUdp({});
    ASSERT_TRUE(sim->IsReady());
    UdpClient client;
    // kind 7, then 192.168.1.20 / 255.255.255.0 / 0.0.0.0 / 0.0.0.0 and 84 adapter bytes.
    const Bytes record = Concat(HexBytes("1401a8c0"
                                         "00ffffff"
                                         "00000000"
                                         "00000000"),
                                Bytes(84, 0x5A));
    const Bytes set = Concat(HexBytes("07000000"), record);
    ASSERT_TRUE(client.Send(sim->UdpPort(), set));
    const auto captured = sim->WaitForLog("udp config-set");
    ASSERT_TRUE(captured);
    EXPECT_EQ(LogField(*captured, "ip"), "192.168.1.20");
    EXPECT_EQ(LogField(*captured, "mask"), "255.255.255.0");
    EXPECT_EQ(LogField(*captured, "gateway"), "0.0.0.0");
    EXPECT_EQ(LogField(*captured, "dns"), "0.0.0.0");
    const auto received = sim->WaitForLog("udp recv");
    ASSERT_TRUE(received);
    // Round-trips the logged hex to prove the whole datagram was logged, not just a prefix.
    EXPECT_EQ(HexBytes(LogField(*received, "hex")), set);

    ASSERT_TRUE(client.Send(sim->UdpPort(), kConfigQuery));
    Datagram answer;
    ASSERT_TRUE(client.Receive(&answer));
    EXPECT_EQ(answer.bytes, record);
}

TEST(UdpConfigSet, QueryLeftUnansweredWhenSwitchedOff) {
    auto sim = StartUdp({"--udp-config-answer=off"});
    ASSERT_TRUE(sim->IsReady());
    UdpClient client;
    ASSERT_TRUE(client.Send(sim->UdpPort(), kConfigQuery));
    // The discovery request goes second, so if the first datagram received is 40 bytes, the query
    // before it got nothing.
    ASSERT_TRUE(client.Send(sim->UdpPort(), kDiscoveryRequest));
    Datagram first;
    ASSERT_TRUE(client.Receive(&first));
    EXPECT_EQ(first.bytes.size(), 40u);
    EXPECT_TRUE(sim->WaitForLog("udp no-answer kind=4 reason=config-off"));
}

// --- Changes while running -------------------------------------------------------------

using Names = std::vector<std::string>;

// Matches only receive lines, by their "udp recv " prefix, whose kind field equals the given text
// exactly.
bool IsRecvOfKind(const std::string& line, const char* kind) {
    return line.rfind("udp recv ", 0) == 0 && LogField(line, "kind") == kind;
}

// Asks once and returns the names that answered, in order, as the log shows them (texts
// escaped as in the log). The datagram service handles datagrams in order, so a
// configuration query sent behind the request marks where its answers end.
Names AnsweringNames(Simulator& sim, UdpClient& client) {
    const auto queries = [&sim] {
        const auto lines = sim.Log();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return IsRecvOfKind(line, "4"); });
    };
    // Counts the kind-4 receive lines already logged, so the wait below ends only on the query
    // sent by this call.
    const auto before = queries();
    if (!client.Send(sim.UdpPort(), kDiscoveryRequest) ||
        !client.Send(sim.UdpPort(), kConfigQuery) ||
        !PollUntil([&] { return queries() > before; })) {
        // A failed send or a timeout shows up as this name in the caller's comparison, rather than
        // as an empty list.
        return {"<no answer>"};
    }
    const auto lines = sim.Log();
    Names names;
    // Skips earlier queries. With before = 2, seen steps 2, 1, 0, and the third kind-4 line stops
    // the scan. Each kind-1 line clears names, so only answers to the latest request remain.
    auto seen = before;
    for (const std::string& line : lines) {
        if (IsRecvOfKind(line, "1")) {
            names.clear();
        } else if (IsRecvOfKind(line, "4") && seen-- == 0) {
            break;
        } else if (line.rfind("udp send ", 0) == 0 && !LogField(line, "name").empty()) {
            names.push_back(LogField(line, "name"));
        }
    }
    return names;
}

// With rename-after 2, the first two rounds still answer with the default name and the third
// answers as Pool2.
TEST(UdpRuntime, RenamesItselfAfterTheConfiguredNumberOfAnswers) {
    auto sim = StartUdp({"--udp-rename-after=2:Pool2"});
    ASSERT_TRUE(sim->IsReady());
    UdpClient client;
    EXPECT_EQ(AnsweringNames(*sim, client), Names{"SimSystem"});
    EXPECT_EQ(AnsweringNames(*sim, client), Names{"SimSystem"});
    EXPECT_EQ(AnsweringNames(*sim, client), Names{"Pool2"});
    EXPECT_TRUE(sim->WaitForLog("udp rename system=1 name=Pool2 cause=after-2"));
}

TEST(UdpRuntime, FallsSilentAfterTheConfiguredNumberOfAnswers) {
    auto sim = StartUdp({"--udp-silent-after=1"});
    ASSERT_TRUE(sim->IsReady());
    UdpClient client;
    ASSERT_TRUE(client.Send(sim->UdpPort(), kDiscoveryRequest));
    Datagram answer;
    ASSERT_TRUE(client.Receive(&answer));
    ASSERT_TRUE(client.Send(sim->UdpPort(), kDiscoveryRequest));
    // After one answer, the second request is logged as unanswered for reason silent. HasPending
    // then confirms that no datagram arrived.
    ASSERT_TRUE(sim->WaitForLog("udp no-answer kind=1 reason=silent"));
    EXPECT_FALSE(client.HasPending());
}

// Systems can be picked by name or by 1-based "#n". "silent" alone silences all of them, and
// "answer" revives every system under its changed name.
TEST(UdpRuntime, ControlCommandsRenameSilenceAndRevive) {
    auto sim = StartUdp({"--udp-system=Pool", "--udp-system=Spa"});
    ASSERT_TRUE(sim->IsReady());
    UdpClient client;
    EXPECT_EQ(AnsweringNames(*sim, client), (Names{"Pool", "Spa"}));
    ASSERT_TRUE(sim->Command("rename Pool House"));
    EXPECT_EQ(AnsweringNames(*sim, client), (Names{"Pool\\x20House", "Spa"}));
    ASSERT_TRUE(sim->Command("rename #2 Sauna"));
    ASSERT_TRUE(sim->Command("silent #1"));
    EXPECT_EQ(AnsweringNames(*sim, client), Names{"Sauna"});
    ASSERT_TRUE(sim->Command("silent"));
    EXPECT_EQ(AnsweringNames(*sim, client), Names{});
    ASSERT_TRUE(sim->Command("answer"));
    EXPECT_EQ(AnsweringNames(*sim, client), (Names{"Pool\\x20House", "Sauna"}));
    EXPECT_TRUE(sim->WaitForLog("udp rename system=2 name=Sauna cause=control"));
}

struct RefusedCommand {
    const char* name;
    const char* line;
    const char* error;
    friend void PrintTo(const RefusedCommand& c, std::ostream* os) { *os << c.name; }
};

class UdpRefusedCommand : public ::testing::TestWithParam<RefusedCommand> {};

TEST_P(UdpRefusedCommand, IsRefusedAndLogged) {
    auto sim = StartUdp({"--udp-system=Pool", "--udp-system=Spa"});
    ASSERT_TRUE(sim->IsReady());
    // A refused command returns false and logs a "control " line whose error field names the
    // reason.
    EXPECT_FALSE(sim->Command(GetParam().line));
    const auto line = sim->WaitForLog("control ");
    ASSERT_TRUE(line);
    EXPECT_EQ(LogField(*line, "error"), GetParam().error);
    // A refused line changes nothing and the next one still works.
    EXPECT_TRUE(sim->Command("rename Pool"));
}

// With two systems, #3 and #0 are out of range because numbering starts at 1. 29 letters do not
// fit the 28-byte name field.
const RefusedCommand kRefusedCommands[] = {
    {"UnknownVerb", "reboot", "unknown-command"},
    {"SystemNumberTooHigh", "rename #3 Tub", "no-such-system"},
    {"SystemNumberZero", "silent #0", "no-such-system"},
    {"NameTooLong", "rename ABCDEFGHIJKLMNOPQRSTUVWXYZ012", "bad-name"},
    {"NameMissing", "rename", "bad-name"},
};

INSTANTIATE_TEST_SUITE_P(Cases, UdpRefusedCommand, ::testing::ValuesIn(kRefusedCommands),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the UDP role, control commands are refused and logged with error no-udp-role.
TEST(UdpRuntimeWithoutRole, CommandsAreRefused) {
    Simulator sim({"--gateway=0"});
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    EXPECT_FALSE(sim.Command("rename Pool2"));
    EXPECT_TRUE(sim.WaitForLog("error=no-udp-role"));
}

} // namespace
} // namespace vortiq::test
