// The login exchanges against a peer that hangs up or falls silent after every byte of
// its side: the local session (challenge, login, version query), the gateway session and
// the discovery request. Each fault must end in the error the interface gives, and the
// same process-wide objects must then carry a good attempt through.

#include "core/Endpoints.h"
#include "local/KXQuery.h"
#include "local/KXServer.h"
#include "remote/ConnectionGatewayMgr.h"
#include "remote/DiscoveryClient.h"
#include "tests/faults/CutPeer.h"
#include "tests/local/LocalFixtures.h"
#include "tests/local/RecordingStatusSink.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vortiq {
namespace {

using namespace test;
using Lines = std::vector<std::string>;

constexpr size_t kOpeningLineSize = 21;
// Larger than every time-out of these exchanges: after the fault the first look at the
// clock ends the wait, so a wait that ends at all ends by its time-out.
constexpr uint32_t kLeapMs = 700000;

const std::string kChallenge = "Zq81pLw";
const std::string kVersion = "4.0.1100.0";
const char* const kSystemName = "Villa Rosa";
const uint8_t kLoopbackBytes[4] = {127, 0, 0, 1};

Turn ChallengeTurn() {
    return FrameTurn(kMsgChallengeRequest, [](const Frame& request) {
        return MakeFrame(kMsgChallenge, TextField(kChallenge), request.queryId);
    });
}
Turn LoginTurn() {
    return FrameTurn(kMsgLogin, [](const Frame& request) {
        return MakeFrame(kMsgLoginAccepted, {}, request.queryId);
    });
}
Turn VersionTurn() {
    return FrameTurn(kMsgVersionQuery, [](const Frame& request) {
        return MakeFrame(kMsgVersionAnswer, Concat({TextField(kVersion), Le32(1100)}),
                         request.queryId);
    });
}

// The System of a session: opening line, challenge, login, version.
std::vector<Turn> SystemTurns() {
    return {RawTurn(kOpeningLineSize), ChallengeTurn(), LoginTurn(), VersionTurn()};
}
std::vector<Turn> LoginTurns() {
    return {RawTurn(kOpeningLineSize), ChallengeTurn(), LoginTurn()};
}

size_t ChallengeAnswerSize() {
    return AnswerBytes({ChallengeTurn()});
}
size_t LoginAnswersSize() {
    return AnswerBytes(LoginTurns());
}

std::string ModeName(const ::testing::TestParamInfo<CutMode>& info) {
    return CutModeName(info.param);
}

// ---------------------------------------------------------------------------------------
// Local session

class LocalSessionCutTest : public ::testing::TestWithParam<CutMode> {
protected:
    void SetUp() override {
        server = CKXServer::Create();
        ASSERT_NE(server, nullptr);
        server->SetPassword("pw");
        server->SetAdapterAddressText("00-1A-2B-3C-4D-5E");
    }
    void TearDown() override {
        SetTickSource(nullptr);
        server->DisconnectSession();
    }

    uint32_t Address() const { return Loopback(0).address; }

    // What the router holds once an exchange is over: itself, and nothing put aside.
    void ExpectRouterClean() {
        EXPECT_EQ(server->GetSinkCount(), 1);
        EXPECT_EQ(server->GetPendingCount(), 0);
    }

    // A well-behaved System, on the real clock: login and version query succeed.
    void ExpectGoodSession() {
        SetTickSource(nullptr);
        CutPeer system(SystemTurns(), CutPeer::kWhole, CutMode::kHangUp, false);
        ASSERT_TRUE(server->ConnectLocal(Address(), system.Port(), 0));
        CKXQuery query;
        CKXMSG request(0, kMsgVersionQuery);
        CKXMSG* answer = nullptr;
        ASSERT_TRUE(query.Ask(&answer, request));
        std::string version;
        EXPECT_TRUE(answer->ReadString(&version));
        EXPECT_EQ(version, kVersion);
        server->DisconnectSession();
        system.Join();
        EXPECT_TRUE(system.AnsweredAll());
    }

    std::unique_ptr<CKXServer> server;
};

TEST_P(LocalSessionCutTest, ConnectLocalFailsAtEveryCutOfTheSystemsAnswers) {
    const size_t total = LoginAnswersSize();
    for (size_t cut = 0; cut < total; ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(total));
        CutClock::Install(kLeapMs);
        CutPeer system(LoginTurns(), cut, GetParam(), true);
        EXPECT_FALSE(server->ConnectLocal(Address(), system.Port(), 0));
        // A cut in the challenge disconnects; a failed login leaves that to the caller.
        EXPECT_EQ(server->IsSessionConnected(), cut >= ChallengeAnswerSize());
        server->DisconnectSession();
        system.Join();
        EXPECT_TRUE(system.WasCut());
        ExpectRouterClean();
        ExpectGoodSession();
        ExpectRouterClean();
    }
}

TEST_P(LocalSessionCutTest, VersionQueryFailsAtEveryCutOfItsAnswer) {
    const size_t first = LoginAnswersSize();
    const size_t total = AnswerBytes(SystemTurns());
    for (size_t cut = first; cut < total; ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut - first) + " of the version answer");
        CutClock::Install(kLeapMs);
        CutPeer system(SystemTurns(), cut, GetParam(), true);
        ASSERT_TRUE(server->ConnectLocal(Address(), system.Port(), 0));
        CKXQuery query;
        CKXMSG request(0, kMsgVersionQuery);
        CKXMSG* answer = nullptr;
        EXPECT_FALSE(query.Ask(&answer, request));
        server->DisconnectSession();
        system.Join();
        EXPECT_TRUE(system.WasCut());
        ExpectRouterClean();
        ExpectGoodSession();
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, LocalSessionCutTest,
                         ::testing::Values(CutMode::kHangUp, CutMode::kStall), ModeName);

// ---------------------------------------------------------------------------------------
// Gateway session

struct GatewayCase {
    const char* name;
    CutMode mode;
    bool throughRelay; // the relay's reply comes first, then the System on the same stream
};

void PrintTo(const GatewayCase& c, std::ostream* os) {
    *os << c.name;
}

// Any bytes from the relay mean it joined the connection.
const std::vector<uint8_t> kRelayReply = {'J', 'O', 'I', 'N'};
constexpr size_t kRelayRequestSize = 38;

class GatewayCutTest : public ::testing::TestWithParam<GatewayCase> {
protected:
    void SetUp() override { saved = GetEndpoints(); }
    void TearDown() override {
        CConnectionGatewayMgr::Dispose(true);
        SetEndpoints(saved);
        SetTickSource(nullptr);
    }

    std::vector<Turn> GatewayTurns() const {
        std::vector<Turn> turns = SystemTurns();
        if (GetParam().throughRelay) {
            turns.insert(turns.begin(), RawTurn(kRelayRequestSize, kRelayReply));
        }
        return turns;
    }
    size_t RelayBytes() const { return GetParam().throughRelay ? kRelayReply.size() : 0; }

    // Starts the attempt against `peer`: through it as the relay (the direct way refused),
    // or directly.
    bool Connect(const CutPeer& peer, RecordingStatusSink& sink) {
        uint16_t direct = peer.Port();
        if (GetParam().throughRelay) {
            Endpoints endpoints = saved;
            endpoints.relayHost = "127.0.0.1";
            endpoints.relayPort = peer.Port();
            SetEndpoints(endpoints);
            direct = refusedPort;
        }
        return CConnectionGatewayMgr::ConnectToGateway(kSystemName, "pw", "127.0.0.1", direct,
                                                       GetParam().throughRelay, 0, &sink);
    }

    Lines ReachedLines(uint16_t port) const {
        if (GetParam().throughRelay) {
            return {"Connecting to Relay Server at 127.0.0.1:" + std::to_string(port) + "...",
                    "Connected to Relay Server.", "Requesting Gateway connection..."};
        }
        return {"Connecting to System at 127.0.0.1:" + std::to_string(port) + "..."};
    }

    void ExpectGoodSession() {
        SetTickSource(nullptr);
        CutPeer system(GatewayTurns(), CutPeer::kWhole, CutMode::kHangUp, false);
        RecordingStatusSink sink;
        ASSERT_TRUE(Connect(system, sink));
        ASSERT_FALSE(sink.lines.empty());
        EXPECT_EQ(sink.lines.back(), "Remote System Version is: " + kVersion + ".");
        EXPECT_EQ(CConnectionGatewayMgr::GetVersionNumber(), 1100);
        CConnectionGatewayMgr::Dispose(true);
        system.Join();
        EXPECT_TRUE(system.AnsweredAll());
    }

    Endpoints saved;
    const uint16_t refusedPort = UnusedLoopbackPort();
};

TEST_P(GatewayCutTest, ConnectToGatewayReportsTheLostGatewayAtEveryCut) {
    const GatewayCase& c = GetParam();
    const size_t total = AnswerBytes(GatewayTurns());
    const size_t loggedIn = RelayBytes() + LoginAnswersSize();
    for (size_t cut = 0; cut < total; ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(total));
        // Any first byte from the relay joins; without one its wait runs out.
        const bool relayFailed = c.throughRelay && cut == 0;
        // A hang-up shows at once on this socket, except in the relay's wait for its
        // first bytes; silence always needs its time-out.
        const bool needsClock = c.mode == CutMode::kStall || relayFailed;
        if (needsClock) {
            CutClock::Install(kLeapMs);
        }
        CutPeer system(GatewayTurns(), cut, c.mode, needsClock);
        RecordingStatusSink sink;
        EXPECT_FALSE(Connect(system, sink));
        Lines expected = ReachedLines(system.Port());
        if (relayFailed) {
            // The relay gave nothing: its wait ran out, and the direct way is refused.
            expected.push_back("Relay connection failed.");
            expected.push_back("Connecting to System at 127.0.0.1:" + std::to_string(refusedPort) +
                               "...");
            ASSERT_EQ(sink.lines.size(), expected.size() + 1);
            EXPECT_EQ(sink.lines.back().rfind("ERROR: Cannot connect. ", 0), 0u)
                << sink.lines.back();
            sink.lines.pop_back();
            EXPECT_EQ(sink.lines, expected);
        } else {
            expected.push_back("Connected to System, logging in...");
            if (cut >= loggedIn) {
                expected.insert(expected.end(),
                                {"Connection to System OK.", "Getting Version Information..."});
            }
            std::string error = "Communication to Gateway failed";
            // A relay that hangs up inside its reply has not read what followed it: the
            // launcher's next send may meet the reset before its wait meets the close. The
            // socket keeps no text of its own for that.
            const bool sendMayFail =
                c.throughRelay && c.mode == CutMode::kHangUp && cut < RelayBytes();
            if (sendMayFail && CConnectionGatewayMgr::GetErrorText() == "Send failed. ") {
                error = "Send failed. ";
            }
            expected.push_back("ERROR: " + error);
            EXPECT_EQ(sink.lines, expected);
            EXPECT_EQ(CConnectionGatewayMgr::GetErrorText(), error);
        }
        EXPECT_EQ(CConnectionGatewayMgr::GetVersionText(), "");
        EXPECT_EQ(CConnectionGatewayMgr::GetVersionNumber(), -1);
        CConnectionGatewayMgr::Dispose(true);
        system.Join();
        EXPECT_TRUE(system.WasCut());
        ExpectGoodSession();
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, GatewayCutTest,
                         ::testing::Values(GatewayCase{"DirectHangUp", CutMode::kHangUp, false},
                                           GatewayCase{"DirectStall", CutMode::kStall, false},
                                           GatewayCase{"RelayHangUp", CutMode::kHangUp, true},
                                           GatewayCase{"RelayStall", CutMode::kStall, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Discovery service

// Found, open port, no relay: the answer of a System that can be reached directly.
Turn GatewayAnswerTurn() {
    return FrameTurn(kMsgGatewayRequest, [](const Frame&) {
        return MakeFrame(kMsgGatewayAnswer,
                         Concat({std::vector<uint8_t>{1, 0}, TextField("203.0.113.7"), Le16(5000),
                                 std::vector<uint8_t>{1, 0}}));
    });
}

const Lines kDiscoveryOpening = {"Connecting to Discovery Service...", "Connected.",
                                 "Sending GATEWAY remote connection request..."};

class DiscoveryCutTest : public ::testing::TestWithParam<CutMode> {
protected:
    void TearDown() override {
        CDiscoveryClient::Dispose();
        SetTickSource(nullptr);
    }

    void ExpectGoodRequest() {
        SetTickSource(nullptr);
        CutPeer service({GatewayAnswerTurn()}, CutPeer::kWhole, CutMode::kHangUp, false);
        RecordingStatusSink sink;
        ASSERT_TRUE(CDiscoveryClient::RequestGateway(kSystemName, kSystemName, kLoopbackBytes,
                                                     service.Port(), &sink));
        ASSERT_FALSE(sink.lines.empty());
        EXPECT_EQ(sink.lines.back(), "Found system at 203.0.113.7:5000.");
        EXPECT_EQ(CDiscoveryClient::GetFoundPort(), 5000);
        CDiscoveryClient::Dispose();
        service.Join();
    }
};

TEST_P(DiscoveryCutTest, RequestGatewayReportsTheLostServiceAtEveryCut) {
    const bool stall = GetParam() == CutMode::kStall;
    const size_t total = AnswerBytes({GatewayAnswerTurn()});
    for (size_t cut = 0; cut < total; ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(total));
        if (stall) {
            CutClock::Install(kLeapMs);
        }
        CutPeer service({GatewayAnswerTurn()}, cut, GetParam(), stall);
        RecordingStatusSink sink;
        EXPECT_FALSE(CDiscoveryClient::RequestGateway(kSystemName, kSystemName, kLoopbackBytes,
                                                      service.Port(), &sink));
        Lines expected = kDiscoveryOpening;
        expected.push_back("ERROR: Communication to Discovery Service failed");
        EXPECT_EQ(sink.lines, expected);
        EXPECT_EQ(CDiscoveryClient::GetFoundPort(), CDiscoveryClient::kNoPort);
        CDiscoveryClient::Dispose();
        service.Join();
        EXPECT_TRUE(service.WasCut());
        ExpectGoodRequest();
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, DiscoveryCutTest,
                         ::testing::Values(CutMode::kHangUp, CutMode::kStall), ModeName);

} // namespace
} // namespace vortiq
