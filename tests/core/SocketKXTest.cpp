/*
 * Tests the framed-message socket against a real loopback peer. Frames are laid out here by hand:
 * an 8-byte header, then the payload. Most tests connect in SetUp, write bytes from the peer side,
 * and poll ReceiveMessage or ReceiveRaw until a result stands. They then check the delivered
 * bytes, the buffered and queued counts, and the close reason. The tests that swap the tick source
 * for FakeClock must install it before they create the socket they time, and TearDown puts the
 * default source back.
 */
#include "core/SocketKX.h"

#include "platform/SocketError.h"
#include "tests/support/Isolation.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/TestClock.h"

#include <gtest/gtest.h>
#include <numeric>

namespace vortiq {
namespace {

using test::FakeClock;
using test::LoopbackPeer;
using test::PollUntil;

const uint8_t kLoopback[4] = {127, 0, 0, 1};

// Header layout is query id (LE16), code (LE16), payload length (LE32), so Frame(15, {1,2,3,4})
// yields 12 bytes with 15,0 at offset 2 and 4,0,0,0 at offset 4.
std::vector<uint8_t> Frame(uint16_t code, const std::vector<uint8_t>& payload, uint16_t qid = 0) {
    std::vector<uint8_t> bytes(8 + payload.size());
    WriteLE16(bytes.data(), qid);
    WriteLE16(bytes.data() + 2, code);
    WriteLE32(bytes.data() + 4, static_cast<uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), bytes.begin() + 8);
    return bytes;
}

// Copies out the last delivered message so that a later receive cannot change what the test
// compares.
std::vector<uint8_t> LastMessage(const CSocketKX& socket) {
    const uint8_t* p = socket.GetLastMessage();
    return std::vector<uint8_t>(p, p + socket.GetLastMessageSize());
}

// Keeps calling ReceiveMessage until a message stands or the socket closes.
bool AwaitMessage(CSocketKX& socket) {
    bool got = false;
    // ReceiveMessage is non-blocking, so it is retried until it delivers or the socket has closed
    // itself; a close ends the wait at once instead of waiting for the poll's limit.
    PollUntil([&] {
        got = socket.ReceiveMessage();
        return got || !socket.IsOpen();
    });
    return got;
}

class SocketKXTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 30000 is the inactivity time-out, which the clock tests show is measured against the
        // tick source in milliseconds.
        socket = std::make_unique<CSocketKX>(kLoopback, peer.Port(), 30000);
        ASSERT_TRUE(socket->IsConnected()) << socket->GetErrorText();
        ASSERT_TRUE(peer.Accept());
    }
    void TearDown() override {
        // Undoes any FakeClock installed by a test so that later tests run on the default ticks.
        SetTickSource(nullptr);
        socket->Close("Destructor");
    }

    LoopbackPeer peer;
    std::unique_ptr<CSocketKX> socket;
};

TEST_F(SocketKXTest, ConnectsNonBlockingWithNoDelayAndAddressTexts) {
    EXPECT_TRUE(socket->IsOpen());
    EXPECT_EQ(socket->GetAddressText(), "127.0.0.1");
    EXPECT_EQ(socket->GetAddressAndPortText(), "127.0.0.1:" + std::to_string(peer.Port()));
    EXPECT_TRUE(socket->GetErrorText().empty());
    // Non-blocking: a receive with nothing to read returns at once.
    EXPECT_FALSE(socket->ReceiveMessage());
    EXPECT_TRUE(socket->IsOpen());
}

TEST_F(SocketKXTest, SendPutsTheMessageBytesOnTheWire) {
    CKXMSG message(0, kMsgLogin, 256);
    message.WriteLong(344);
    message.WriteString("abc");
    ASSERT_TRUE(socket->Send(message));
    // Code 27 sits at offset 2 and payload length 12 at offset 4. The payload is 344 as LE32
    // (0x58,1,0,0), then the string's length 3 as LE32, then its three characters and a
    // terminating zero.
    const std::vector<uint8_t> expected = {0, 0, 27, 0, 12, 0, 0,   0,   0x58, 1,
                                           0, 0, 3,  0, 0,  0, 'a', 'b', 'c',  0};
    EXPECT_EQ(peer.Read(expected.size()), expected);
}

TEST_F(SocketKXTest, TwoMessagesInOneReadAreDeliveredOneByOne) {
    std::vector<uint8_t> both = Frame(15, {1, 2, 3, 4});
    const std::vector<uint8_t> second = Frame(28, {});
    both.insert(both.end(), second.begin(), second.end());
    ASSERT_TRUE(peer.Write(both));
    ASSERT_TRUE(AwaitMessage(*socket));
    EXPECT_EQ(LastMessage(*socket), Frame(15, {1, 2, 3, 4}));
    // The second one is already buffered: delivered even with the peer gone quiet.
    EXPECT_EQ(socket->GetBufferedCount(), 8u);
    ASSERT_TRUE(socket->ReceiveMessage());
    EXPECT_EQ(LastMessage(*socket), second);
    CKXMSG view = socket->LastMessageView();
    EXPECT_EQ(view.GetCode(), 28);
}

TEST_F(SocketKXTest, MessageSplitAcrossSegmentsIsDeliveredWhenItsLastByteArrives) {
    const std::vector<uint8_t> frame = Frame(15, {9, 9, 9});
    // Header cut in the middle of its length field, then payload a byte at a time.
    size_t written = 0;
    // The frame is 11 bytes. Cutting at 6 splits the length field (offsets 4-7), at 9 the header
    // is complete with one payload byte, and at 10 one byte is still missing. Each stage must
    // buffer everything and deliver nothing.
    for (size_t cut : {size_t{6}, size_t{9}, size_t{10}}) {
        ASSERT_TRUE(peer.Write(frame.data() + written, cut - written));
        written = cut;
        ASSERT_TRUE(PollUntil([&] {
            EXPECT_FALSE(socket->ReceiveMessage());
            return socket->GetBufferedCount() == cut;
        }));
    }
    // The eleventh and last byte completes the frame, so it is delivered and the buffer empties.
    ASSERT_TRUE(peer.Write(frame.data() + 10, 1));
    ASSERT_TRUE(AwaitMessage(*socket));
    EXPECT_EQ(LastMessage(*socket), frame);
    EXPECT_EQ(socket->GetBufferedCount(), 0u);
}

struct LengthCase {
    const char* name;
    uint32_t length;
    bool accepted;
};

class SocketKXLengthTest : public SocketKXTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(SocketKXLengthTest, IncomingLengthLimit) {
    const LengthCase& c = GetParam();
    std::vector<uint8_t> header = Frame(8121, {});
    // Overwrites only the length field, so the header announces c.length bytes that the peer may
    // never send.
    WriteLE32(header.data() + 4, c.length);
    ASSERT_TRUE(peer.Write(header));
    if (c.accepted) {
        std::vector<uint8_t> payload(c.length, 0x5A);
        // A payload of up to 500000 bytes can exceed what the socket buffers hold. Writing it on
        // another thread lets AwaitMessage drain the socket meanwhile, so neither side stalls.
        std::thread writer([&] { peer.Write(payload); });
        const bool got = AwaitMessage(*socket);
        writer.join();
        ASSERT_TRUE(got);
        EXPECT_EQ(socket->GetLastMessageSize(), c.length + 8);
        CKXMSG view = socket->LastMessageView();
        EXPECT_EQ(view.GetLength(), static_cast<int32_t>(c.length));
    } else {
        EXPECT_FALSE(AwaitMessage(*socket));
        EXPECT_FALSE(socket->IsOpen());
        // Refused lengths close the socket as soon as the header is read, without waiting for any
        // payload.
        EXPECT_EQ(socket->GetCloseReason(), "Input Message too big");
    }
}

// 500000 is the largest accepted payload. The Bit31 case checks that a length with the top bit set
// is refused as well.
INSTANTIATE_TEST_SUITE_P(Limits, SocketKXLengthTest,
                         ::testing::Values(LengthCase{"Empty", 0, true},
                                           LengthCase{"AtLimit", 500000, true},
                                           LengthCase{"OneOver", 500001, false},
                                           LengthCase{"Bit31", 0x80000004u, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Five bytes are under a header's eight, so ReceiveMessage keeps them buffered without delivering
// anything.
TEST_F(SocketKXTest, ReceiveRawTakesOlderBufferedBytesFirst) {
    const std::vector<uint8_t> first = {1, 2, 3, 4, 5};
    ASSERT_TRUE(peer.Write(first));
    // Five bytes buffered by ReceiveMessage (no whole header yet).
    ASSERT_TRUE(PollUntil([&] {
        socket->ReceiveMessage();
        return socket->GetBufferedCount() == 5;
    }));
    ASSERT_TRUE(peer.Write(std::vector<uint8_t>{6, 7, 8}));
    // ReceiveRaw(0) reads what has arrived (3 bytes) but hands out that many from the front of the
    // buffer. It returns 1,2,3 and leaves 4,5,6,7,8 buffered, which keeps the count at 5.
    ASSERT_TRUE(PollUntil([&] { return socket->ReceiveRaw(0); }));
    EXPECT_EQ(socket->GetLastReceivedCount(), 3u);
    EXPECT_EQ(LastMessage(*socket), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(socket->GetBufferedCount(), 5u);
}

TEST_F(SocketKXTest, ReceiveRawWaitsForTheWantedCount) {
    ASSERT_TRUE(peer.Write(std::vector<uint8_t>{1, 2, 3}));
    ASSERT_TRUE(socket->WaitForData(5000));
    // Only 3 of the 4 wanted bytes are there, so nothing is delivered; the 3 stay buffered for the
    // next call.
    EXPECT_FALSE(socket->ReceiveRaw(4));
    ASSERT_TRUE(peer.Write(std::vector<uint8_t>{4, 5}));
    ASSERT_TRUE(PollUntil([&] { return socket->ReceiveRaw(4); }));
    EXPECT_EQ(LastMessage(*socket), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Byte 5 is left over from the previous read and is served from the buffer without a new read.
    EXPECT_TRUE(socket->ReceiveRaw(1));
    EXPECT_EQ(LastMessage(*socket), (std::vector<uint8_t>{5}));
    // With an empty buffer and nothing new, a zero count does not succeed.
    EXPECT_FALSE(socket->ReceiveRaw(0));
}

TEST_F(SocketKXTest, PeerCloseClosesTheSocket) {
    peer.CloseConnection();
    EXPECT_FALSE(AwaitMessage(*socket));
    EXPECT_FALSE(socket->IsOpen());
    // A read of end-of-stream is what closes the socket here, and once closed, Send fails.
    EXPECT_EQ(socket->GetCloseReason(), "Assume socket is closed");
    EXPECT_FALSE(socket->Send(3, "abc", true));
}

TEST_F(SocketKXTest, InactivityTimeoutWithASubstitutedClock) {
    // A fresh socket so that its last activity is taken from the fake clock.
    SetTickSource(&FakeClock::Tick);
    LoopbackPeer quiet;
    CSocketKX timed(kLoopback, quiet.Port(), 30000);
    ASSERT_TRUE(timed.IsOpen());
    ASSERT_TRUE(quiet.Accept());

    // The elapsed time equals the time-out exactly, which is not enough. Only elapsed time
    // strictly greater than the time-out closes.
    FakeClock::now += 30000;
    EXPECT_FALSE(timed.ReceiveMessage());
    EXPECT_TRUE(timed.IsOpen()) << "exactly the time-out is not yet past it";

    // A byte arriving renews the activity time.
    ASSERT_TRUE(quiet.Write(std::vector<uint8_t>{1}));
    ASSERT_TRUE(PollUntil([&] {
        timed.ReceiveMessage();
        return timed.GetBufferedCount() == 1;
    }));
    // Counted from the byte's arrival, not from the connect: 30000 keeps the socket open and 30001
    // closes it.
    FakeClock::now += 30000;
    EXPECT_FALSE(timed.ReceiveMessage());
    EXPECT_TRUE(timed.IsOpen());
    FakeClock::now += 1;
    EXPECT_FALSE(timed.ReceiveMessage());
    EXPECT_FALSE(timed.IsOpen());
    EXPECT_EQ(timed.GetCloseReason(), "Timeout");
}

TEST_F(SocketKXTest, NegativeTimeoutNeverExpiresAndTheClockMayWrap) {
    SetTickSource(&FakeClock::Tick);
    LoopbackPeer quiet;
    // 256 ticks below the counter's wrap-around, so adding 1000 wraps to 744. Unsigned subtraction
    // still gives an elapsed time of 1000.
    FakeClock::now = 0xFFFFFF00u;
    // A negative time-out disables the inactivity check altogether.
    CSocketKX forever(kLoopback, quiet.Port(), -1);
    CSocketKX wrapping(kLoopback, quiet.Port(), 30000);
    ASSERT_TRUE(quiet.Accept());
    FakeClock::now += 1000; // wraps past zero: 1000 ms elapsed, not four billion
    EXPECT_FALSE(wrapping.ReceiveMessage());
    EXPECT_TRUE(wrapping.IsOpen());
    // Far past any time-out, yet the socket with -1 stays open.
    FakeClock::now += 100000000;
    EXPECT_FALSE(forever.ReceiveMessage());
    EXPECT_TRUE(forever.IsOpen());
    forever.Close("Destructor");
    wrapping.Close("Destructor");
}

TEST(SocketKXQueue, BlockedSendIsQueuedFlushedInPiecesAndOverflowCloses) {
    // The peer and the socket both get small buffers, so the path fills after few blocks and a
    // send has to block.
    LoopbackPeer peer(4096);
    CSocketKX socket(kLoopback, peer.Port(), 30000);
    ASSERT_TRUE(socket.IsOpen());
    ASSERT_TRUE(peer.Accept());
    const int small = 4096;
    setsockopt(socket.GetSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

    // Fill the path until the system would block; the block is then queued whole.
    std::vector<uint8_t> block(1000);
    std::vector<uint8_t> sent;
    uint8_t counter = 0;
    // Stops at the first send that could not go out at once. That block, or its unsent remainder,
    // is then queued, hence at most 1000.
    for (int i = 0; i < 10000 && socket.GetQueuedCount() == 0; ++i) {
        for (uint8_t& b : block) {
            b = counter++;
        }
        ASSERT_TRUE(socket.Send(static_cast<uint32_t>(block.size()), block.data(), true));
        sent.insert(sent.end(), block.begin(), block.end());
    }
    ASSERT_GT(socket.GetQueuedCount(), 0u);
    EXPECT_LE(socket.GetQueuedCount(), 1000u);

    // Nothing is received while bytes wait in the queue.
    const uint32_t queued = socket.GetQueuedCount();
    EXPECT_FALSE(socket.ReceiveMessage());
    // A ReceiveMessage with bytes queued only flushes at most kFlushChunk of them and delivers
    // nothing.
    EXPECT_LE(queued - socket.GetQueuedCount(), CSocketKX::kFlushChunk);

    // The peer reads everything: the stream arrives whole and in order.
    std::vector<uint8_t> received;
    // The reader runs on its own thread so that the socket's flushes have somewhere to drain while
    // the main thread polls.
    std::thread reader([&] { received = peer.Read(sent.size(), 10000); });
    ASSERT_TRUE(PollUntil([&] {
        const uint32_t before = socket.GetQueuedCount();
        socket.ReceiveMessage();
        EXPECT_LE(before - socket.GetQueuedCount(), CSocketKX::kFlushChunk);
        return socket.GetQueuedCount() == 0;
    }));
    reader.join();
    // The counter pattern makes any lost, duplicated or reordered byte show up in this comparison.
    EXPECT_EQ(received, sent);
    socket.Close("Destructor");
}

TEST(SocketKXQueue, OverflowClosesWithCannotSendAndDropWhenNotQueued) {
    LoopbackPeer peer(4096);
    CSocketKX socket(kLoopback, peer.Port(), 30000);
    ASSERT_TRUE(peer.Accept());
    const int small = 4096;
    setsockopt(socket.GetSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::vector<uint8_t> block(1000, 0x11);
    for (int i = 0; i < 10000 && socket.GetQueuedCount() == 0; ++i) {
        ASSERT_TRUE(socket.Send(1000, block.data(), true));
    }
    ASSERT_GT(socket.GetQueuedCount(), 0u);

    // Without the queue flag a blocked send drops its bytes and still reports success.
    const uint32_t queued = socket.GetQueuedCount();
    // The dropped bytes never reach the queue, so its count is unchanged.
    EXPECT_TRUE(socket.Send(1000, block.data(), false));
    EXPECT_EQ(socket.GetQueuedCount(), queued);

    // Up to 20,000 bytes fit; the next block that would not fit closes the socket.
    while (socket.GetQueuedCount() + 1000 <= CSocketKX::kSendQueueSize) {
        ASSERT_TRUE(socket.Send(1000, block.data(), true));
    }
    // Worked through with queued = 700 and a queue size of 20000, the loop stops at 19700, which
    // is 20000 - (19300 % 1000) = 20000 - 300.
    EXPECT_EQ(socket.GetQueuedCount(),
              CSocketKX::kSendQueueSize - (CSocketKX::kSendQueueSize - queued) % 1000);
    // One more block would not fit, so Send fails and closes the socket instead of queueing part
    // of it.
    EXPECT_FALSE(socket.Send(1000, block.data(), true));
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_EQ(socket.GetCloseReason(), "Cannot Send");
}

TEST(SocketKXConnect, RefusedConnectionReportsTheCodeAndText) {
    uint16_t port;
    {
        LoopbackPeer gone;
        port = gone.Port();
    }
    CSocketKX socket(kLoopback, port, 30000);
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_EQ(socket.GetErrorText(), "Error #10061 in connect(): Connection refused.");
    EXPECT_EQ(socket.GetSocket(), kInvalidSocket);
    // Closing a socket that never connected changes nothing.
    socket.Close("Destructor");
    EXPECT_EQ(socket.GetErrorText(), "Error #10061 in connect(): Connection refused.");
    EXPECT_FALSE(socket.ReceiveMessage());
    EXPECT_FALSE(socket.ReceiveRaw(0));
}

struct AddressCase {
    const char* name;
    const char* text;
    bool valid;
    uint8_t octets[4];
};

class SocketKXAddressTest : public ::testing::TestWithParam<AddressCase> {};

// Each dotted part is read as a number and reduced to a byte: 257 and -255 both become 1. Leading
// blanks, a sign and trailing text are accepted, while fewer than four parts is invalid.
// GetAddressText keeps the text as given, but GetAddressAndPortText shows the parsed octets.
TEST_P(SocketKXAddressTest, AddressTextIsParsedToOctets) {
    const AddressCase& c = GetParam();
    LoopbackPeer peer;
    CSocketKX socket(std::string(c.text), peer.Port(), 30000);
    EXPECT_EQ(socket.GetAddressText(), c.text);
    if (!c.valid) {
        EXPECT_EQ(socket.GetErrorText(), "Address invalid");
        EXPECT_EQ(socket.GetSocket(), kInvalidSocket);
        EXPECT_FALSE(socket.IsConnected());
        return;
    }
    uint32_t expected;
    std::memcpy(&expected, c.octets, 4);
    EXPECT_EQ(socket.GetAddress(), expected);
    char port[16];
    std::snprintf(port, sizeof port, ":%d", peer.Port());
    char octets[20];
    std::snprintf(octets, sizeof octets, "%d.%d.%d.%d", c.octets[0], c.octets[1], c.octets[2],
                  c.octets[3]);
    EXPECT_EQ(socket.GetAddressAndPortText(), std::string(octets) + port);
    EXPECT_TRUE(socket.IsConnected()) << socket.GetErrorText();
    socket.Close("Destructor");
}

// Every valid case lands on loopback, so the connect stays on this machine.
INSTANTIATE_TEST_SUITE_P(
    Texts, SocketKXAddressTest,
    ::testing::Values(AddressCase{"Plain", "127.0.0.1", true, {127, 0, 0, 1}},
                      AddressCase{"LeadingBlank", " 127.0.0.1", true, {127, 0, 0, 1}},
                      AddressCase{"OctetModulo", "127.0.0.257", true, {127, 0, 0, 1}},
                      AddressCase{"SignAndTrailingText", "+127.0.0.1xyz", true, {127, 0, 0, 1}},
                      AddressCase{"NegativeWraps", "127.0.0.-255", true, {127, 0, 0, 1}},
                      AddressCase{"ThreeParts", "10.0.5", false, {}},
                      AddressCase{"NoDots", "localhost", false, {}},
                      AddressCase{"Empty", "", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SocketKXConnect, UnroutedAddressReportsConnectError) {
    // This connect would leave the machine, so it runs only inside the isolated private network.
    if (!test::InPrivateNetwork()) {
        GTEST_SKIP() << "reaches beyond loopback: runs only in the private namespace";
    }
    // The 300 reduces to 44, as the expected octets and address text show.
    CSocketKX socket(std::string(" 192.168.1.300"), 500, 30000);
    const uint8_t octets[4] = {192, 168, 1, 44};
    uint32_t expected;
    std::memcpy(&expected, octets, 4);
    EXPECT_EQ(socket.GetAddress(), expected);
    EXPECT_EQ(socket.GetAddressAndPortText(), "192.168.1.44:500");
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_EQ(socket.GetErrorText(), "Error #10051 in connect(): Network is unreachable.");
}

} // namespace
} // namespace vortiq
