/*
 * Exercises the session socket against a loopback peer: the opening line it sends on Connect,
 * receiving framed messages into its buffer, the size limit, discarding, disconnecting, adopting
 * an existing handle, and sending while the pipe is full. Receive reports kNothing, kProgress,
 * kComplete or kFailed. Bytes arrive asynchronously, so tests poll it until the answer changes.
 * Each frame starts with an 8-byte header of two 16-bit little-endian fields and a 32-bit payload
 * length. Tests that install a fake tick source restore the real one in TearDown so later tests
 * are not affected.
 */
#include "local/KXSocket.h"

#include "core/KXMsg.h"
#include "local/SocketHelpers.h"
#include "platform/Tick.h"
#include "tests/local/LocalFixtures.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TestClock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vortiq {
namespace {

using test::LoopbackPeer;
using test::MakeFrame;
using test::PollUntil;

// Connect sends this line first. SetUp reads exactly its bytes, so every later read on the peer
// starts at frame data.
const std::string kOpeningLine = "CONNECTSERVERHOST\r\n\r\n";

std::string AsText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The result of GetPendingBytes is ignored, so a failed query reads as 0. Tests use it to wait
// until the kernel holds a known number of bytes before calling Receive.
uint32_t Pending(SocketHandle s) {
    uint32_t count = 0;
    GetPendingBytes(s, &count);
    return count;
}

// Records each progress callback in order, so a test can count how often the socket looked at a
// buffered header and with which values.
class RecordingTracker : public CMessageTracker {
public:
    struct Call {
        uint16_t code, queryId;
        int32_t received, length;
    };
    void OnMessageProgress(uint16_t code, uint16_t queryId, int32_t received,
                           int32_t length) override {
        calls.push_back({code, queryId, received, length});
    }
    std::vector<Call> calls;
};

// A session socket connected to a peer that has taken the opening line.
class KXSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        // kInvalidSocket makes Connect open a new connection to the address; a null sink means no
        // status lines and no cancelling.
        ASSERT_TRUE(socket->Connect(test::Loopback(peer.Port()), kInvalidSocket, nullptr));
        ASSERT_TRUE(peer.Accept());
        ASSERT_EQ(AsText(peer.Read(kOpeningLine.size())), kOpeningLine);
    }
    void TearDown() override { SetTickSource(nullptr); }

    // Receive until it reports anything but "nothing to read".
    int ReceiveSomething() {
        // Starting at kNothing keeps the result meaningful if PollUntil gives up before Receive
        // reports anything else.
        int result = CKXSocket::kNothing;
        PollUntil([&] {
            result = socket->Receive();
            return result != CKXSocket::kNothing;
        });
        return result;
    }

    LoopbackPeer peer{4096};
    std::unique_ptr<CKXSocket> socket = std::make_unique<CKXSocket>();
};

TEST_F(KXSocketTest, ConnectLeavesANonBlockingConnection) {
    EXPECT_TRUE(socket->IsConnected());
    // Connect leaves the handle non-blocking, so Receive with nothing sent returns kNothing at
    // once instead of waiting.
    EXPECT_NE(::fcntl(socket->GetHandle(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(socket->Receive(), CKXSocket::kNothing);
}

struct LimitCase {
    const char* name;
    uint32_t payloadLength;
    bool accepted;
};

class KXSocketLimitTest : public KXSocketTest, public ::testing::WithParamInterface<LimitCase> {};

// Only the header is sent, never the payload: the first Receive buffers the 8 bytes and the second
// decides on the announced length.
TEST_P(KXSocketLimitTest, HeaderAnnouncingMoreThanTheLimitClosesTheConnection) {
    std::vector<uint8_t> header(8);
    WriteLE16(header.data(), 3);
    WriteLE16(header.data() + 2, 8131);
    WriteLE32(header.data() + 4, GetParam().payloadLength);
    ASSERT_TRUE(peer.Write(header));
    ASSERT_EQ(ReceiveSomething(), CKXSocket::kProgress);

    const int next = socket->Receive();
    // An accepted length keeps the 8 header bytes and waits for the payload; a refused one closes
    // the connection and drops the buffer.
    EXPECT_EQ(next, GetParam().accepted ? CKXSocket::kNothing : CKXSocket::kFailed);
    EXPECT_EQ(socket->IsConnected(), GetParam().accepted);
    EXPECT_EQ(socket->GetBufferedCount(), GetParam().accepted ? 8u : 0u);
}

// Header and payload together must stay below 2000000 bytes: 8 + 1999991 = 1999999 passes, 8 +
// 1999992 = 2000000 fails. 0xFFFFFFF8 plus the 8 header bytes wraps to 0 in 32-bit arithmetic and
// must still be refused.
INSTANTIATE_TEST_SUITE_P(Limits, KXSocketLimitTest,
                         ::testing::Values(LimitCase{"Total1999999", 1999991, true},
                                           LimitCase{"Total2000000", 1999992, false},
                                           LimitCase{"NegativeLength", 0xFFFFFFF8u, false},
                                           LimitCase{"AllOnes", 0xFFFFFFFFu, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KXSocketTest, TakesAWholeMessageOfTheLargestSize) {
    const uint32_t payload = CKXSocket::kMaxMessageSize - 8;
    std::vector<uint8_t> bytes(8 + payload);
    WriteLE16(bytes.data(), 4);
    WriteLE16(bytes.data() + 2, 8131);
    WriteLE32(bytes.data() + 4, payload);
    bytes.back() = 0x5A;
    // The peer writes from its own thread, so Receive can drain the stream while the write is
    // still going; a single-threaded write this large could stall once the socket buffers are
    // full.
    std::thread writer([&] { peer.Write(bytes); });

    int result = CKXSocket::kNothing;
    const bool complete = PollUntil(
        [&] {
            // Waiting on the socket between reads keeps the loop from spinning, and the 20000
            // given to PollUntil leaves room for a message this large.
            socket->WaitForData(25);
            result = socket->Receive();
            return result == CKXSocket::kComplete || result == CKXSocket::kFailed;
        },
        20000);
    writer.join();
    ASSERT_TRUE(complete);
    ASSERT_EQ(result, CKXSocket::kComplete);
    EXPECT_EQ(socket->GetBufferedCount(), CKXSocket::kMaxMessageSize);
    // The last byte written is checked, so the whole payload must have been copied into the
    // buffer, not just its start.
    EXPECT_EQ(socket->TakeMessage()[CKXSocket::kMaxMessageSize - 1], 0x5A);
    // Discarding exactly the buffered size empties the buffer and leaves the connection up, unlike
    // the oversized discard tested further down.
    socket->DiscardMessage(socket->TakeMessage(), CKXSocket::kMaxMessageSize);
    EXPECT_EQ(socket->GetBufferedCount(), 0u);
    EXPECT_TRUE(socket->IsConnected());
}

TEST_F(KXSocketTest, TwoMessagesInOneReadAreTakenWithoutReadingAgain) {
    const std::vector<uint8_t> first = MakeFrame(15, {1, 2, 3, 4}, 2);
    const std::vector<uint8_t> second = MakeFrame(28, {}, 3);
    ASSERT_TRUE(peer.Write(test::Concat({first, second})));
    // The first frame is 8 + 4 = 12 bytes and the second 8, so waiting for 20 pending bytes makes
    // sure one read takes both.
    ASSERT_TRUE(PollUntil([&] { return Pending(socket->GetHandle()) == 20; }));

    // The first call only reads the bytes in; the second finds the first message whole.
    EXPECT_EQ(socket->Receive(), CKXSocket::kProgress);
    ASSERT_EQ(socket->Receive(), CKXSocket::kComplete);
    EXPECT_EQ(std::vector<uint8_t>(socket->TakeMessage(), socket->TakeMessage() + 12), first);

    // More bytes now wait in the socket; the second message must come from the buffer.
    ASSERT_TRUE(peer.Write(MakeFrame(99, {}, 4)));
    // With 8 more bytes pending, a Receive that read the socket would take them; the final check
    // shows it did not.
    ASSERT_TRUE(PollUntil([&] { return Pending(socket->GetHandle()) == 8; }));
    socket->DiscardMessage(socket->TakeMessage(), 12);
    ASSERT_EQ(socket->Receive(), CKXSocket::kComplete);
    EXPECT_EQ(std::vector<uint8_t>(socket->TakeMessage(), socket->TakeMessage() + 8), second);
    EXPECT_EQ(Pending(socket->GetHandle()), 8u);
}

// Five bytes are fewer than a header, so there is nothing to report and the tracker must stay
// silent.
TEST_F(KXSocketTest, FiveBufferedBytesAndNothingPendingCallNoTracker) {
    RecordingTracker tracker;
    socket->SetMessageTracker(&tracker);
    ASSERT_TRUE(peer.Write(std::vector<uint8_t>{1, 2, 3, 4, 5}));
    ASSERT_EQ(ReceiveSomething(), CKXSocket::kProgress);
    EXPECT_EQ(socket->Receive(), CKXSocket::kNothing);
    EXPECT_TRUE(tracker.calls.empty());
}

TEST_F(KXSocketTest, TrackerHearsOfEveryLookAtABufferedHeader) {
    RecordingTracker tracker;
    socket->SetMessageTracker(&tracker);
    // The header announces 100 payload bytes but only 40 follow, so 48 bytes end up buffered and
    // the message stays incomplete.
    std::vector<uint8_t> partial = MakeFrame(8131, std::vector<uint8_t>(100, 7), 9);
    partial.resize(8 + 40);
    ASSERT_TRUE(peer.Write(partial));
    ASSERT_TRUE(PollUntil([&] {
        socket->Receive();
        return socket->GetBufferedCount() == 48;
    }));
    // Calls made while the bytes were arriving are dropped, so the single Receive below must give
    // exactly one report: 40 of 100 bytes received.
    tracker.calls.clear();
    EXPECT_EQ(socket->Receive(), CKXSocket::kNothing);
    ASSERT_EQ(tracker.calls.size(), 1u);
    EXPECT_EQ(tracker.calls[0].code, 8131);
    EXPECT_EQ(tracker.calls[0].queryId, 9);
    EXPECT_EQ(tracker.calls[0].received, 40);
    EXPECT_EQ(tracker.calls[0].length, 100);
}

TEST_F(KXSocketTest, DiscardOfMoreThanIsBufferedDisconnects) {
    // An empty-payload frame is just its 8-byte header, so discarding 9 asks for more than is
    // buffered.
    ASSERT_TRUE(peer.Write(MakeFrame(15, {})));
    ASSERT_EQ(ReceiveSomething(), CKXSocket::kProgress);
    socket->DiscardMessage(socket->TakeMessage(), 9);
    EXPECT_FALSE(socket->IsConnected());
    EXPECT_EQ(socket->GetBufferedCount(), 0u);
    EXPECT_EQ(socket->Receive(), CKXSocket::kFailed);
    // The peer sees the end of the stream, so the discard closed the connection and did not just
    // mark it down.
    EXPECT_TRUE(test::SawEndOfStream(peer));
}

TEST_F(KXSocketTest, DisconnectDropsBufferedBytesAndEndsTheConnection) {
    ASSERT_TRUE(peer.Write(std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(ReceiveSomething(), CKXSocket::kProgress);
    socket->Disconnect();
    EXPECT_FALSE(socket->IsConnected());
    EXPECT_EQ(socket->GetBufferedCount(), 0u);
    // Once disconnected, SendBlock fails instead of writing to a closed handle.
    EXPECT_FALSE(socket->SendBlock(1, "x"));
    EXPECT_TRUE(test::SawEndOfStream(peer));
    // A second Disconnect must not touch the closed handle again or fail.
    socket->Disconnect(); // a second time is harmless
    EXPECT_EQ(socket->GetBufferedCount(), 0u);
}

// Adopting a handle closes the old connection and drops its buffered bytes. It sends no opening
// line and leaves the blocking mode as it was, unlike Connect with an existing handle below.
TEST_F(KXSocketTest, AdoptingClosesTheOldConnectionAndSendsNoOpeningLine) {
    ASSERT_TRUE(peer.Write(std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(ReceiveSomething(), CKXSocket::kProgress);

    LoopbackPeer other;
    const SocketHandle handle = SockCreateStream();
    ASSERT_TRUE(SockConnect(handle, test::Loopback(other.Port()).address, other.Port()));
    ASSERT_TRUE(other.Accept());
    socket->AdoptSocket(handle);

    EXPECT_TRUE(test::SawEndOfStream(peer));
    EXPECT_EQ(socket->GetHandle(), handle);
    EXPECT_EQ(socket->GetBufferedCount(), 0u);
    EXPECT_EQ(::fcntl(handle, F_GETFL) & O_NONBLOCK, 0); // left as it came
    const std::vector<uint8_t> frame = MakeFrame(8120, {});
    ASSERT_TRUE(socket->SendBlock(static_cast<uint32_t>(frame.size()), frame.data()));
    // The peer reads exactly the frame, so no opening line went out before it.
    EXPECT_EQ(other.Read(frame.size()), frame);
}

TEST_F(KXSocketTest, ClosingAfterHandOverLeavesTheSharedConnectionUp) {
    // The duplicate keeps the connection open in the kernel, so the test can tell whether
    // CloseAfterHandOver only released its handle or shut the connection down.
    const int clientCopy = ::dup(socket->GetHandle());
    ASSERT_GE(clientCopy, 0);
    socket->CloseAfterHandOver();
    EXPECT_FALSE(socket->IsConnected());

    const std::vector<uint8_t> frame = MakeFrame(8121, {}, 2);
    ASSERT_TRUE(peer.Write(frame));
    pollfd entry{clientCopy, POLLIN, 0};
    ASSERT_GT(::poll(&entry, 1, 5000), 0);
    uint8_t got[16] = {};
    // The frame reaches the copy, so CloseAfterHandOver did not shut down the shared connection as
    // Disconnect does.
    EXPECT_EQ(::recv(clientCopy, got, sizeof got, 0), static_cast<ssize_t>(frame.size()));
    ::close(clientCopy);
}

// A session over one end of a local stream pair whose other end reads only when told:
// once filled, the pipe stays full for as long as the test wants.
class KXSocketSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ends[1] is read only when a test drains it, so once the buffers fill, ends[0] stays
        // blocked.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        SockSetNonBlocking(ends[0], true);
        socket->AdoptSocket(ends[0]);
        std::vector<uint8_t> chunk(65536, 0x11);
        // Fill with 64 KiB chunks until a send fails, then with single bytes, so not even one more
        // byte fits.
        for (size_t size : {chunk.size(), size_t{1}}) {
            while (SockSend(ends[0], chunk.data(), size) > 0) {
            }
        }
    }
    void TearDown() override {
        SetTickSource(nullptr);
        ::close(ends[1]);
    }

    int ends[2] = {-1, -1};
    std::unique_ptr<CKXSocket> socket = std::make_unique<CKXSocket>();
};

TEST_F(KXSocketSendTest, SendStillBlockedAfterTheRetryTimeDisconnects) {
    // The leaping clock moves time on quickly, so the send retry time runs out without a real
    // wait.
    SetTickSource(&test::LeapingClock::Tick);
    const uint8_t block[100] = {};
    EXPECT_FALSE(socket->SendBlock(sizeof block, block));
    EXPECT_FALSE(socket->IsConnected());
}

TEST_F(KXSocketSendTest, BlockedSendGoesThroughOnceThePeerReads) {
    // The reader drains only after 120 ms, so SendBlock has to keep retrying until room appears,
    // still within its retry time.
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        std::vector<uint8_t> sink(1 << 20);
        // MSG_DONTWAIT makes the loop stop once the pipe is empty instead of blocking on ends[1].
        while (::recv(ends[1], sink.data(), sink.size(), MSG_DONTWAIT) > 0) {
        }
    });
    const std::vector<uint8_t> frame = MakeFrame(14, {});
    const bool sent = socket->SendBlock(static_cast<uint32_t>(frame.size()), frame.data());
    reader.join();
    EXPECT_TRUE(sent);
    EXPECT_TRUE(socket->IsConnected());
}

// Connections that never come up: the port refuses them, which only the time-out (or the
// status sink) ends.
class KXSocketConnectTest : public ::testing::Test {
protected:
    void TearDown() override { SetTickSource(nullptr); }
    // No SetUp connects anything: each test drives Connect itself against a port that refuses or
    // an existing handle.
    std::unique_ptr<CKXSocket> socket = std::make_unique<CKXSocket>();
};

TEST_F(KXSocketConnectTest, GivesUpAfterTheConnectTimeOut) {
    // The port refuses every attempt, so only the connect time-out can end the wait, and the
    // leaping clock reaches it at once.
    SetTickSource(&test::LeapingClock::Tick);
    EXPECT_FALSE(
        socket->Connect(test::Loopback(test::UnusedLoopbackPort()), kInvalidSocket, nullptr));
    EXPECT_FALSE(socket->IsConnected());
}

TEST_F(KXSocketConnectTest, StatusSinkCanAbandonTheWait) {
    test::CountingStatusSink sink(2);
    EXPECT_FALSE(
        socket->Connect(test::Loopback(test::UnusedLoopbackPort()), kInvalidSocket, &sink));
    // Three sink calls are made before Connect gives up, and no connection is left behind.
    EXPECT_EQ(sink.Calls(), 3);
    EXPECT_FALSE(socket->IsConnected());
}

TEST_F(KXSocketConnectTest, ExistingSocketGetsTheOpeningLineAtOnce) {
    LoopbackPeer peer;
    const SocketHandle handle = SockCreateStream();
    ASSERT_TRUE(SockConnect(handle, test::Loopback(peer.Port()).address, peer.Port()));
    ASSERT_TRUE(peer.Accept());
    // The address is not used: nothing is connected anew.
    test::CountingStatusSink sink(0);
    // With an existing handle the address is ignored and the sink is never called. The handle is
    // made non-blocking and the opening line is sent at once, as the checks below show.
    ASSERT_TRUE(socket->Connect(test::Loopback(1), handle, &sink));
    EXPECT_EQ(sink.Calls(), 0);
    EXPECT_EQ(socket->GetHandle(), handle);
    EXPECT_NE(::fcntl(handle, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(AsText(peer.Read(kOpeningLine.size())), kOpeningLine);
}

} // namespace
} // namespace vortiq
