/*
 * Tests ConnectRelay against a scripted relay on loopback: the 38-byte request it sends, the
 * 32-byte reply it reads, the challenge it takes from that reply and the status lines it reports.
 * Each test points the global endpoints at its peer, and TearDown restores them, closes any
 * returned socket and joins the peer thread. The failure tests install a leaping or frozen tick
 * source, so the time-out and the cancel path are reached without real waiting.
 */
#include "local/LegacyRelay.h"

#include "core/Endpoints.h"
#include "local/SocketHelpers.h"
#include "platform/Tick.h"
#include "tests/local/LocalFixtures.h"
#include "tests/local/RecordingStatusSink.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TestClock.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace vortiq {
namespace {

using test::LoopbackPeer;
using Lines = std::vector<std::string>;

const Lines kRelayLines = {"Connecting to Relay Server...",
                           "Connected to RelayServer, Getting Challenge",
                           "Waiting for response from relay server..."};

// A relay answer padded with zeros to `size` bytes; 32 gives a full reply, while a smaller size
// leaves the launcher waiting for the rest.
std::vector<uint8_t> Reply(const std::string& text, size_t size = 32) {
    std::vector<uint8_t> bytes(size, 0);
    std::copy_n(text.begin(), std::min(text.size(), size), bytes.begin());
    return bytes;
}

// Name bytes cut to 31 and zero-padded within the first 32, then the port 443 in little-endian
// order at bytes 32 and 33, with zeros up to byte 38.
std::vector<uint8_t> ExpectedRequest(const std::string& name) {
    std::vector<uint8_t> bytes(38, 0);
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 31), bytes.begin());
    bytes[32] = 443 & 0xFF;
    bytes[33] = 443 >> 8;
    return bytes;
}

// True once the other side has closed: an end of stream, or a reset when it closed with
// bytes unread.
bool ConnectionEnded(LoopbackPeer& peer) {
    pollfd entry{peer.Connection(), POLLIN, 0};
    // Waits up to 10000 ms. recv returning 0 means an orderly end and -1 a reset, so both count as
    // closed.
    if (::poll(&entry, 1, 10000) <= 0) {
        return false;
    }
    uint8_t byte = 0;
    return ::recv(peer.Connection(), &byte, 1, 0) <= 0;
}

Lines Join(const Lines& first, const Lines& second) {
    Lines all = first;
    all.insert(all.end(), second.begin(), second.end());
    return all;
}

class LegacyRelayTest : public ::testing::Test {
protected:
    // The endpoints are process-wide, so they are saved here and restored in TearDown for the
    // tests that follow.
    void SetUp() override { saved = GetEndpoints(); }
    void TearDown() override {
        SetTickSource(nullptr);
        // The socket is closed before the join: the relay thread waits in ConnectionEnded for that
        // close, and joining first would stall until its poll timed out.
        if (socket != kInvalidSocket) {
            CloseSocket(socket);
        }
        if (relay) {
            relay->Join();
        }
        SetEndpoints(saved);
    }

    // The relay: takes the 38-byte request, sends `reply` (when not empty), then waits
    // for the launcher to close its end.
    void StartRelay(std::vector<uint8_t> reply) {
        // `replied` is atomic because a status-sink callback on the launcher's thread polls it
        // while the relay thread sets it.
        relay = std::make_unique<test::ScriptedPeer>([this, reply](LoopbackPeer& peer) {
            request = peer.Read(38);
            if (!reply.empty()) {
                peer.Write(reply);
            }
            replied = true;
            closedByLauncher = ConnectionEnded(peer);
        });
        PointAt(relay->Port());
    }
    void PointAt(uint16_t port) {
        Endpoints endpoints = saved;
        endpoints.relayHost = "127.0.0.1";
        endpoints.relayPort = port;
        SetEndpoints(endpoints);
    }

    Endpoints saved;
    std::unique_ptr<test::ScriptedPeer> relay;
    std::vector<uint8_t> request;
    std::atomic<bool> replied{false};
    bool closedByLauncher = false;
    test::RecordingStatusSink sink;
    SocketHandle socket = kInvalidSocket;
    // A value no reply produces, so a failed connect can be shown to leave the challenge
    // untouched.
    std::string challenge = "unchanged";
};

struct RelayCase {
    const char* name;
    std::string systemName;
    std::vector<uint8_t> reply;
    std::string challenge;
};

class RelayReplyTest : public LegacyRelayTest, public ::testing::WithParamInterface<RelayCase> {};

TEST_P(RelayReplyTest, ReplyOf32BytesGivesTheChallengeAndTheConnection) {
    const RelayCase& c = GetParam();
    StartRelay(c.reply);
    socket = ConnectRelay(sink, c.systemName, &challenge);
    ASSERT_NE(socket, kInvalidSocket);
    EXPECT_EQ(challenge, c.challenge);
    EXPECT_EQ(sink.lines, kRelayLines);
    // Closing before the join lets the relay thread finish, and only after Join is `request` safe
    // to read from this thread.
    CloseSocket(socket);
    socket = kInvalidSocket;
    relay->Join();
    EXPECT_EQ(request, ExpectedRequest(c.systemName));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelayReplyTest,
    ::testing::Values(
        RelayCase{"TextUpToTheFirstZero", "MyHouse", Reply("relay-challenge"), "relay-challenge"},
        RelayCase{"LastByteNeverCounts", "MyHouse", Reply(std::string(32, 'A')),
                  std::string(31, 'A')},
        RelayCase{"FortyCharacterNameIsCutTo31Bytes", std::string(40, 'N'), Reply("c"), "c"},
        RelayCase{"EmptyReplyText", "MyHouse", Reply(""), ""}),
    [](const ::testing::TestParamInfo<RelayCase>& info) { return info.param.name; });

TEST_F(LegacyRelayTest, ShortReplyThenSilenceFailsAfterTheWait) {
    SetTickSource(&test::LeapingClock::Tick);
    // Only 20 of the 32 bytes arrive, so the launcher keeps waiting until the leaping clock runs
    // out its wait.
    StartRelay(Reply("partial", 20));
    EXPECT_EQ(ConnectRelay(sink, "MyHouse", &challenge), kInvalidSocket);
    EXPECT_EQ(sink.lines,
              Join(kRelayLines, {"ERROR: Could not connect to system via Relay Server"}));
    EXPECT_EQ(challenge, "unchanged");
    relay->Join();
    // Even on failure the launcher closes its end, which ends the relay thread's wait.
    EXPECT_TRUE(closedByLauncher);
}

TEST_F(LegacyRelayTest, UnreachableRelayIsReported) {
    PointAt(test::UnusedLoopbackPort());
    EXPECT_EQ(ConnectRelay(sink, "MyHouse", &challenge), kInvalidSocket);
    // Nothing listens on the port, so the attempt stops after the first line and never asks for a
    // challenge.
    EXPECT_EQ(sink.lines,
              (Lines{"Connecting to Relay Server...", "ERROR: Cannot connect to RelayServer"}));
}

TEST_F(LegacyRelayTest, CancelStillTakesAReplyAlreadyWaiting) {
    StartRelay(Reply("waiting"));
    test::RecordingStatusSink cancelling(0);
    // Holds the launcher until the reply is on its way, so the first turn finds it.
    cancelling.onLine = [this](const std::string& line) {
        if (line == kRelayLines.back()) {
            test::PollUntil([this] { return replied.load(); });
        }
    };
    // Cancelling does not throw away a reply that has already arrived: the socket and challenge
    // still come back.
    socket = ConnectRelay(cancelling, "MyHouse", &challenge);
    EXPECT_NE(socket, kInvalidSocket);
    EXPECT_EQ(challenge, "waiting");
    EXPECT_EQ(cancelling.lines, kRelayLines);
}

TEST_F(LegacyRelayTest, CancelWithNothingWaitingEndsAtTheFirstTurn) {
    // The clock stands still: only the sink can end this wait.
    SetTickSource(&test::FakeClock::Tick);
    StartRelay({});
    test::RecordingStatusSink cancelling(0);
    EXPECT_EQ(ConnectRelay(cancelling, "MyHouse", &challenge), kInvalidSocket);
    // The sink is asked once and cancels at once; with the clock frozen this is the only way the
    // wait can end.
    EXPECT_EQ(cancelling.calls, 1);
    EXPECT_EQ(cancelling.lines,
              Join(kRelayLines, {"ERROR: Could not connect to system via Relay Server"}));
}

} // namespace
} // namespace vortiq
