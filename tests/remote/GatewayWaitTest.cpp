// The waits of the gateway exchanges: which messages end them, and that the relay wait
// keeps its full time on the tick counter even when the peer has gone.

#include "remote/GatewayWait.h"

#include "tests/remote/RemoteTestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace vortiq {
namespace {

using namespace test;

const uint8_t kLoopback[4] = {127, 0, 0, 1};

class GatewayWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        socket = std::make_unique<CSocketKX>(kLoopback, peer.Port(), 30000);
        ASSERT_TRUE(socket->IsConnected());
        ASSERT_TRUE(peer.Accept());
    }
    void TearDown() override { socket->Close("Destructor"); }

    EndpointsGuard guard; // restores the clock
    LoopbackPeer peer;
    std::unique_ptr<CSocketKX> socket;
};

TEST_F(GatewayWaitTest, MessageWaitDropsOtherCodesAndStopsAtAnAwaitedOne) {
    ASSERT_TRUE(peer.Write(Concat({MakeFrame(8121, TextField("4.0")), MakeFrame(15, {}),
                                   MakeFrame(13, {1, 2, 3, 4}), MakeFrame(28, {})})));
    ASSERT_TRUE(WaitForMessage(*socket, {28, 13}));
    EXPECT_EQ(socket->LastMessageView().GetCode(), 13);
    // The message after it is left for the next wait.
    ASSERT_TRUE(WaitForMessage(*socket, {28}));
    EXPECT_EQ(socket->LastMessageView().GetCode(), 28);
}

TEST_F(GatewayWaitTest, MessageWaitEndsWhenThePeerHangsUp) {
    ASSERT_TRUE(peer.Write(MakeFrame(8121, {})));
    peer.CloseConnection();
    EXPECT_FALSE(WaitForMessage(*socket, {15}));
    EXPECT_FALSE(socket->IsOpen());
}

TEST_F(GatewayWaitTest, MessageWaitEndsWithTheSocketsSilenceTimeout) {
    SteppingClock::Install(1000, 0xFFFFFFFFu);
    socket->Close("Destructor");
    socket = std::make_unique<CSocketKX>(kLoopback, peer.Port(), 30000);
    EXPECT_FALSE(WaitForMessage(*socket, {15}));
    EXPECT_EQ(socket->GetCloseReason(), "Timeout");
}

TEST_F(GatewayWaitTest, RawWaitTakesWhateverArrivesFirst) {
    ASSERT_TRUE(peer.Write("\x01\x02\x03", 3));
    ASSERT_TRUE(WaitForRawReply(*socket, 30000));
    EXPECT_EQ(socket->GetLastReceivedCount(), 3u);
    EXPECT_EQ(socket->GetLastMessage()[2], 3);
}

struct SilentRelayCase {
    const char* name;
    bool peerHangsUp;
    bool socketClosed;
};

void PrintTo(const SilentRelayCase& c, std::ostream* os) {
    *os << c.name;
}

class RawWaitRunsItsFullTimeTest : public GatewayWaitTest,
                                   public ::testing::WithParamInterface<SilentRelayCase> {};

TEST_P(RawWaitRunsItsFullTimeTest, FailsOnlyOnce30000msHavePassed) {
    if (GetParam().peerHangsUp) {
        peer.CloseConnection();
    }
    if (GetParam().socketClosed) {
        socket->Close("test");
    }
    SteppingClock::Install(1000, 0xFFFFFFFFu);
    const uint32_t before = SteppingClock::now;
    EXPECT_FALSE(WaitForRawReply(*socket, 30000));
    // The first read starts the wait; it ends at the first read 30000 ms later.
    EXPECT_EQ(SteppingClock::now - before, 31000u);
}

const SilentRelayCase kSilentRelayCases[] = {
    {"PeerSilent", false, false},
    {"PeerHungUp", true, false},
    {"SocketClosed", false, true},
};

INSTANTIATE_TEST_SUITE_P(Relay, RawWaitRunsItsFullTimeTest, ::testing::ValuesIn(kSilentRelayCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vortiq
