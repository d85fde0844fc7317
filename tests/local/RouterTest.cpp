/*
 * Tests how CKXServer routes framed messages between the session socket and registered sinks. The
 * server is a single process-wide instance and is sink 0. Each CSocketSink, such as a CKXQuery,
 * has an id, and Dispatch hands a message to the first registered sink with its query id.
 * Pump(wanted) delivers only messages for the wanted id: it first hands over one already held,
 * otherwise it reads the socket and puts aside frames for other ids as pending. CKXQuery sends a
 * request under its id, then pumps until the right answer, a wrong one, a timeout, a status sink's
 * stop or the end of the session.
 */
#include "local/KXQuery.h"
#include "local/KXServer.h"
#include "local/SocketHelpers.h"
#include "platform/Tick.h"
#include "tests/local/LocalFixtures.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TestClock.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace vortiq {
namespace {

using test::Frame;
using test::LoopbackPeer;
using test::MakeFrame;
using test::PollUntil;

// Every connection begins with this many bytes before the first frame, and peers read and drop
// them.
constexpr size_t kOpeningLineSize = 21;

class RecordingSink : public CSocketSink {
public:
    explicit RecordingSink(uint16_t id) : CSocketSink(id) {}
    void OnMessage(CKXMSG& message) override { codes.push_back(message.GetCode()); }
    std::vector<uint16_t> codes;
};

// A failed read leaves the text empty, so a wrong answer shows up as an unequal string instead of
// a crash.
std::string ReadText(CKXMSG* message) {
    std::string text;
    message->ReadString(&text);
    return text;
}

class RouterTest : public ::testing::Test {
protected:
    using Reply = std::function<std::vector<uint8_t>(const Frame&)>;

    void SetUp() override {
        server = CKXServer::Create();
        ASSERT_NE(server, nullptr);
    }
    void TearDown() override {
        SetTickSource(nullptr);
        Finish();
    }

    // A System on its own thread that answers every request with reply(request) until
    // the session ends.
    void StartSystem(Reply reply) {
        system = std::make_unique<test::ScriptedPeer>([this, reply](LoopbackPeer& peer) {
            if (peer.Read(kOpeningLineSize).size() != kOpeningLineSize) {
                return;
            }
            for (;;) {
                // An incomplete frame means the session closed or the read timed out, and it ends
                // the thread.
                const Frame request = test::ReadFrame(peer, 10000);
                if (!request.complete) {
                    return;
                }
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    requests.push_back(request);
                }
                const std::vector<uint8_t> bytes = reply(request);
                // An empty reply sends nothing, so a test can leave a request unanswered.
                if (!bytes.empty()) {
                    peer.Write(bytes);
                }
            }
        });
        ASSERT_TRUE(server->GetSessionSocket()->Connect(test::Loopback(system->Port()),
                                                        kInvalidSocket, nullptr));
    }

    // Ends the session and the System's thread; its requests may be read afterwards.
    void Finish() {
        // Disconnect comes first because the peer thread ends only when its read sees the session
        // close. Joining first would wait for that read to time out.
        if (server) {
            server->GetSessionSocket()->Disconnect();
        }
        if (system) {
            system->Join();
        }
    }

    // Connects the session to a peer driven by the test itself.
    void ConnectTo(LoopbackPeer& peer) {
        ASSERT_TRUE(server->GetSessionSocket()->Connect(test::Loopback(peer.Port()), kInvalidSocket,
                                                        nullptr));
        ASSERT_TRUE(peer.Accept());
        ASSERT_EQ(peer.Read(kOpeningLineSize).size(), kOpeningLineSize);
    }

    // Counts the bytes the server has not yet read from the session socket's kernel buffer; a
    // frame with an empty payload counts as 8.
    uint32_t PendingOnSocket() const {
        uint32_t count = 0;
        GetPendingBytes(server->GetSessionSocket()->GetHandle(), &count);
        return count;
    }

    std::mutex mutex;
    std::vector<Frame> requests;
    std::unique_ptr<test::ScriptedPeer> system;
    std::unique_ptr<CKXServer> server;
};

TEST_F(RouterTest, ServerIsTheSingleInstanceAndSinkZero) {
    EXPECT_EQ(CKXServer::GetInstance(), server.get());
    // Only one server may exist, so a second Create returns null while the first lives.
    EXPECT_EQ(CKXServer::Create(), nullptr);
    EXPECT_EQ(server->GetSinkId(), 0);
    EXPECT_EQ(server->GetSinkCount(), 1);
    {
        RecordingSink sink(9);
        EXPECT_TRUE(server->RegisterSink(&sink));
        EXPECT_FALSE(server->RegisterSink(&sink));
        EXPECT_EQ(server->GetSinkCount(), 2);
    }
    // Leaving the block destroys the sink, which drops it from the registry.
    EXPECT_EQ(server->GetSinkCount(), 1); // a destroyed sink is never called again
    server.reset();
    EXPECT_EQ(CKXServer::GetInstance(), nullptr);

    CKXQuery orphan;
    CKXMSG request(0, kMsgVersionQuery);
    CKXMSG* answer = nullptr;
    // With no server left, a query cannot ask and fails.
    EXPECT_FALSE(orphan.Ask(&answer, request));
}

TEST_F(RouterTest, DispatchGoesToTheFirstSinkWithTheQueryId) {
    RecordingSink first(9), second(9), other(10);
    server->RegisterSink(&other);
    server->RegisterSink(&first);
    server->RegisterSink(&second);
    CKXMSG message(9, 500);
    // first and second share id 9, and only first, registered before second, gets the message;
    // other, with id 10, gets nothing.
    server->Dispatch(message);
    EXPECT_EQ(first.codes, std::vector<uint16_t>{500});
    EXPECT_TRUE(second.codes.empty());
    EXPECT_TRUE(other.codes.empty());

    server->UnregisterSink(&first);
    server->UnregisterSink(&second);
    server->Dispatch(message);
    EXPECT_EQ(first.codes.size(), 1u);
    EXPECT_FALSE(server->SendMessage(nullptr));
}

TEST_F(RouterTest, IdentifiersRunUpTo7FFEThenStartAgainAt1) {
    // Here 2 is the first id handed out. Ids then grow by one up to kLastSinkId and wrap to 1, so
    // the next sink gets 2.
    uint16_t last = server->NextSinkId();
    EXPECT_EQ(last, 2);
    while (last != CKXServer::kLastSinkId) {
        const uint16_t id = server->NextSinkId();
        ASSERT_EQ(id, last + 1);
        last = id;
    }
    EXPECT_EQ(server->NextSinkId(), 1);
    CKXQuery query; // a sink takes the next identifier
    EXPECT_EQ(query.GetSinkId(), 2);
}

TEST_F(RouterTest, MessagesForNoWaitingExchangeAreKeptAsideAndNeverDelivered) {
    LoopbackPeer peer;
    ConnectTo(peer);
    RecordingSink waiting(5);
    server->RegisterSink(&waiting);

    // No sink has id 0 or 0x7FFF. Each such frame is put aside by whichever pump reads it, and
    // that pump reports progress.
    for (uint16_t queryId : {uint16_t{0}, uint16_t{0x7FFF}}) {
        const int before = server->GetPendingCount();
        ASSERT_TRUE(peer.Write(MakeFrame(700, {}, queryId)));
        ASSERT_TRUE(PollUntil([&] {
            const int pumped = server->Pump(5);
            if (server->GetPendingCount() == before + 1) {
                EXPECT_EQ(pumped, CKXServer::kPumpProgress);
                return true;
            }
            return false;
        })) << queryId;
    }
    // Pumps for any id, including 5 with a sink waiting, find nothing and never hand over the
    // frames put aside.
    for (uint16_t wanted : {5, 1, 0x7FFE}) {
        EXPECT_EQ(server->Pump(wanted), CKXServer::kPumpIdle);
    }
    EXPECT_TRUE(waiting.codes.empty());
    EXPECT_EQ(server->GetPendingCount(), 2);
}

TEST_F(RouterTest, MessageForAnotherExchangeIsDeliveredByItsPumpBeforeTheSocketIsRead) {
    LoopbackPeer peer;
    ConnectTo(peer);
    RecordingSink five(5), seven(7);
    server->RegisterSink(&five);
    server->RegisterSink(&seven);

    ASSERT_TRUE(peer.Write(MakeFrame(701, {}, 7)));
    // Pumping for 5 reads the frame for 7 and puts it aside without calling sink 7.
    ASSERT_TRUE(PollUntil([&] {
        server->Pump(5);
        return server->GetPendingCount() == 1;
    }));
    EXPECT_TRUE(seven.codes.empty());

    ASSERT_TRUE(peer.Write(MakeFrame(702, {}, 7)));
    // The second frame, 8 bytes long, sits unread in the socket before the next pump.
    ASSERT_TRUE(PollUntil([&] { return PendingOnSocket() == 8; }));
    // Pump(7) hands over the held 701 and returns without reading the socket, which still holds
    // 702.
    EXPECT_EQ(server->Pump(7), CKXServer::kPumpProgress);
    EXPECT_EQ(seven.codes, std::vector<uint16_t>{701});
    EXPECT_EQ(server->GetPendingCount(), 0);
    EXPECT_EQ(PendingOnSocket(), 8u);

    ASSERT_TRUE(PollUntil([&] {
        server->Pump(7);
        return seven.codes.size() == 2;
    }));
    EXPECT_EQ(seven.codes.back(), 702);
    EXPECT_TRUE(five.codes.empty());
}

TEST_F(RouterTest, AnswerIsRoutedBackToItsQueryByQueryId) {
    // The reply code is the request code plus one, with the same query id, so the answer finds its
    // query.
    StartSystem([](const Frame& request) {
        return MakeFrame(static_cast<uint16_t>(request.code + 1), test::TextField("4.0.1059.0"),
                         request.queryId);
    });
    CKXQuery query;
    CKXMSG request(0, kMsgVersionQuery);
    CKXMSG* answer = nullptr;
    ASSERT_TRUE(query.Ask(&answer, request));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->GetCode(), kMsgVersionAnswer);
    EXPECT_EQ(ReadText(answer), "4.0.1059.0");
    // Once Ask returns, the query is no longer registered, which leaves only the server.
    EXPECT_EQ(server->GetSinkCount(), 1);

    // The same query may ask again.
    CKXMSG again(0, kMsgVersionQuery);
    ASSERT_TRUE(query.Ask(&answer, again));
    EXPECT_EQ(ReadText(answer), "4.0.1059.0");

    Finish();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].queryId, query.GetSinkId());
    EXPECT_EQ(requests[0].code, kMsgVersionQuery);
    EXPECT_TRUE(requests[0].payload.empty());
}

TEST_F(RouterTest, WrongAnswerCodeFailsAsSoonAsItArrives) {
    // The clock stands still: only the answer itself can end this wait.
    SetTickSource(&test::FakeClock::Tick);
    StartSystem([](const Frame& request) {
        // Code plus two is not the expected answer. With a frozen clock and a long timeout, only
        // its arrival can end Ask.
        return MakeFrame(static_cast<uint16_t>(request.code + 2), {}, request.queryId);
    });
    CKXQuery query;
    query.SetTimeout(3600000);
    CKXMSG request(0, kMsgChallengeRequest);
    CKXMSG* answer = nullptr;
    EXPECT_FALSE(query.Ask(&answer, request));
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(server->GetSinkCount(), 1);
    // The wrong answer stays held, and a second wait must not pass it either.
    EXPECT_FALSE(query.Wait(&answer));
    EXPECT_EQ(answer, nullptr);
}

TEST_F(RouterTest, SecondAnswerInTheSameReadIsPutAsideByTheNextPump) {
    StartSystem([](const Frame& request) {
        const uint16_t code = static_cast<uint16_t>(request.code + 1);
        // Both answers arrive in one write. Ask takes the first, and the second is left to be
        // read.
        return test::Concat({MakeFrame(code, test::TextField("first"), request.queryId),
                             MakeFrame(code, test::TextField("second"), request.queryId)});
    });
    CKXQuery query;
    CKXMSG request(0, kMsgChallengeRequest);
    CKXMSG* answer = nullptr;
    ASSERT_TRUE(query.Ask(&answer, request));
    EXPECT_EQ(ReadText(answer), "first");
    EXPECT_EQ(server->GetSinkCount(), 1);

    ASSERT_TRUE(PollUntil([&] {
        // No sink has id 0x1234, so this pump only moves the second answer aside.
        server->Pump(0x1234);
        return server->GetPendingCount() == 1;
    }));
    answer->Rewind();
    EXPECT_EQ(ReadText(answer), "first"); // the second never reached the query
}

TEST_F(RouterTest, QueryOnADisconnectedSessionFailsAndSendsNothing) {
    CKXQuery query;
    CKXMSG request(0, kMsgChallengeRequest);
    CKXMSG* answer = nullptr;
    EXPECT_FALSE(query.Ask(&answer, request)); // never connected

    LoopbackPeer peer;
    ConnectTo(peer);
    server->GetSessionSocket()->Disconnect();
    // After Disconnect, Ask fails before sending anything, so the peer sees the stream end with no
    // frame.
    EXPECT_FALSE(query.Ask(&answer, request));
    EXPECT_EQ(server->GetSinkCount(), 1);
    EXPECT_TRUE(test::SawEndOfStream(peer)); // nothing after the opening line
}

TEST_F(RouterTest, TimeOutEndsTheWaitAndTheLateAnswerIsPutAside) {
    LoopbackPeer peer;
    ConnectTo(peer);
    // Set after connecting, the leaping clock runs the query's wait out in a few turns.
    SetTickSource(&test::LeapingClock::Tick);
    CKXQuery query;
    CKXMSG request(0, kMsgVersionQuery);
    CKXMSG* answer = nullptr;
    EXPECT_FALSE(query.Ask(&answer, request));
    EXPECT_EQ(server->GetSinkCount(), 1);

    const Frame sent = test::ReadFrame(peer);
    ASSERT_TRUE(sent.complete);
    // The late answer carries the query id of the timed-out request, which is no longer
    // registered.
    ASSERT_TRUE(peer.Write(MakeFrame(kMsgVersionAnswer, {}, sent.queryId)));
    ASSERT_TRUE(PollUntil([&] {
        server->Pump(0x1234);
        return server->GetPendingCount() == 1;
    }));
}

TEST_F(RouterTest, StatusSinkCanStopTheWait) {
    LoopbackPeer peer;
    ConnectTo(peer);
    CKXQuery query;
    CKXMSG request(0, kMsgVersionQuery);
    // Send alone registers the query until Wait ends, which makes the count 2.
    ASSERT_TRUE(query.Send(request));
    EXPECT_EQ(server->GetSinkCount(), 2);
    test::CountingStatusSink sink(2);
    CKXMSG* answer = nullptr;
    // The sink allows two calls. Its third call returns false, which ends the wait and unregisters
    // the query.
    EXPECT_FALSE(query.Wait(&answer, &sink));
    EXPECT_EQ(sink.Calls(), 3);
    EXPECT_EQ(server->GetSinkCount(), 1);
}

TEST_F(RouterTest, SessionEndedByAnOversizedHeaderFailsTheWaitAtOnce) {
    SetTickSource(&test::FakeClock::Tick);
    StartSystem([](const Frame& request) {
        std::vector<uint8_t> header =
            MakeFrame(static_cast<uint16_t>(request.code + 1), {}, request.queryId);
        // Bytes 4 to 7 of the header are overwritten with a length of 2,000,000, and the server
        // then drops the session.
        WriteLE32(header.data() + 4, 2000000);
        return header;
    });
    CKXQuery query;
    query.SetTimeout(3600000);
    CKXMSG request(0, kMsgVersionQuery);
    CKXMSG* answer = nullptr;
    // Despite the frozen clock and the long timeout, Ask fails as soon as the session ends.
    EXPECT_FALSE(query.Ask(&answer, request));
    EXPECT_FALSE(server->IsSessionConnected());
    EXPECT_EQ(server->GetSinkCount(), 1);
}

} // namespace
} // namespace vortiq
