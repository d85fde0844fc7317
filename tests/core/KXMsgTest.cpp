/*
 * Tests CKXMSG, a message made of an 8-byte little-endian header (query ID, code, 32-bit payload
 * length) followed by a payload. A built message owns a buffer that grows as fields are written at
 * a cursor. A view reads a received block in place without owning it. Writes pad fields to 4
 * bytes, set the length to the cursor, and refuse to push the payload past 2,000,000 bytes. Reads
 * stop at the payload length and set an error flag that stays set; while it is set, ReadString
 * refuses. ExactBlock keeps received blocks in exact-size allocations for the sanitizer, and
 * ReadModel restates the read rules for the random tests.
 */
#include "core/KXMsg.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace vortiq {
namespace {

using Bytes = std::vector<uint8_t>;

// The payload size limit the message enforces; builds, writes, reserves and views are all tested
// at it and one byte past it.
constexpr uint32_t kLimit = 2000000;

// A received block held in a heap allocation of exactly its size, so that the address
// sanitizer reports any read past its end.
class ExactBlock {
public:
    // The payload is copied into a fresh allocation of exactly the block's size. For an empty
    // block the memcpy is skipped, because bytes.data() may be null.
    explicit ExactBlock(const Bytes& bytes)
        : m_size(static_cast<uint32_t>(bytes.size())), m_data(new uint8_t[bytes.size()]) {
        if (!bytes.empty()) {
            std::memcpy(m_data.get(), bytes.data(), bytes.size());
        }
    }
    const uint8_t* Data() const { return m_data.get(); }
    uint32_t Size() const { return m_size; }

private:
    uint32_t m_size;
    std::unique_ptr<uint8_t[]> m_data;
};

// Low byte first: 0x0102 is stored as 02 01.
void PutLE16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Low byte first: 0x11223344 is stored as 44 33 22 11.
void PutLE32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// Reads the little-endian word at p; the tests use it on the header's length field at offset 4.
uint32_t LE32At(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Header (query ID, code, length field) followed by the payload.
Bytes MakeBlock(uint16_t queryId, uint16_t code, const Bytes& payload) {
    // The length field always equals the payload size, e.g. 4 payload bytes give 00 00 .. 04 00 00
    // 00 followed by those bytes, 12 in all.
    Bytes block;
    PutLE16(block, queryId);
    PutLE16(block, code);
    PutLE32(block, static_cast<uint32_t>(payload.size()));
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
}

// Unlike MakeBlock, the length is given separately, so broken headers can be built and expected
// headers compared.
Bytes HeaderBytes(uint16_t queryId, uint16_t code, uint32_t length) {
    Bytes header;
    PutLE16(header, queryId);
    PutLE16(header, code);
    PutLE32(header, length);
    return header;
}

// A null pointer gives an empty vector, so a message without a buffer can be compared without a
// null dereference.
Bytes Copy(const uint8_t* p, uint32_t n) {
    return p == nullptr ? Bytes{} : Bytes(p, p + n);
}

// The length is signed, so it is cast before copying that many payload bytes.
Bytes Payload(const CKXMSG& msg) {
    return Copy(msg.GetData(), static_cast<uint32_t>(msg.GetLength()));
}

// The header plus payload, GetTotalSize bytes in all: what the message would put on the wire.
Bytes SentBytes(CKXMSG& msg) {
    return Copy(msg.GetHeader(), msg.GetTotalSize());
}

// ---------------------------------------------------------------------------------------
// Build constructor: the initial length reserves a buffer in 64-byte steps strictly above
// length + 8, and the header of the buffer carries query ID, code and initial length.

struct BuildCase {
    // Size hint passed to the build constructor.
    uint32_t initialLength;
    // Expected buffer size: the smallest multiple of 64 strictly above initialLength + 8, or 0
    // above the limit.
    uint32_t capacity;
    // Expected length before any write: the size hint, or 0 above the limit.
    int32_t length;
};

// Gives each instance a readable name in gtest output.
void PrintTo(const BuildCase& c, std::ostream* os) {
    *os << "initial length " << c.initialLength;
}

class BuildConstructorTest : public ::testing::TestWithParam<BuildCase> {};

// For example, 55 + 8 = 63 gives 64, while 56 + 8 = 64 is not strictly below 64 and gives 128. The
// limit case, 2000008, rounds up to 2000064.
TEST_P(BuildConstructorTest, ReservesBufferAndWritesHeader) {
    const BuildCase& c = GetParam();
    // The last argument is the queue-if-blocked flag; false here, so the default case is visible.
    CKXMSG msg(0x1234, 0xABCD, c.initialLength, false);
    EXPECT_EQ(msg.GetQueryId(), 0x1234);
    EXPECT_EQ(msg.GetCode(), 0xABCD);
    EXPECT_EQ(msg.GetLength(), c.length);
    EXPECT_EQ(msg.GetCapacity(), c.capacity);
    EXPECT_EQ(msg.GetTotalSize(), static_cast<uint32_t>(c.length) + 8u);
    EXPECT_EQ(msg.GetCursor(), 0u);
    EXPECT_FALSE(msg.HasError());
    EXPECT_FALSE(msg.GetQueueIfBlocked());
    // The data pointer is null exactly when no buffer was reserved.
    EXPECT_EQ(msg.GetData() == nullptr, c.capacity == 0);
    const uint8_t* header = msg.GetHeader();
    ASSERT_NE(header, nullptr);
    // Before any write, the header carries the size hint as its length.
    EXPECT_EQ(Copy(header, 8), HeaderBytes(0x1234, 0xABCD, static_cast<uint32_t>(c.length)));
    if (c.capacity != 0) {
        // The payload sits right after the header in the same buffer.
        EXPECT_EQ(msg.GetData(), header + 8);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BuildConstructorTest,
    ::testing::Values(BuildCase{0, 64, 0}, BuildCase{55, 64, 55}, BuildCase{56, 128, 56},
                      BuildCase{57, 128, 57}, BuildCase{119, 128, 119}, BuildCase{120, 192, 120},
                      BuildCase{256, 320, 256}, BuildCase{kLimit, 2000064, 2000000},
                      // Above the limit: no buffer, length 0.
                      BuildCase{kLimit + 1, 0, 0}, BuildCase{0xFFFFFFFFu, 0, 0}));

TEST(KXMsgBuild, QueueFlagIsKeptWhenTrue) {
    CKXMSG msg(1, 2, 0, true);
    EXPECT_TRUE(msg.GetQueueIfBlocked());
}

TEST(KXMsgBuild, FirstWriteSetsLengthToWritePosition) {
    CKXMSG msg(1, 2, 56);
    EXPECT_EQ(msg.GetLength(), 56);
    // Before any write, the total size follows the hint: 56 + 8 = 64 bytes.
    EXPECT_EQ(SentBytes(msg).size(), 64u);
    ASSERT_TRUE(msg.WriteLong(5));
    // The first write replaces the hint with the cursor, so the length drops from 56 to 4.
    EXPECT_EQ(msg.GetLength(), 4);
    EXPECT_EQ(msg.GetTotalSize(), 12u);
    EXPECT_EQ(SentBytes(msg), (Bytes{1, 0, 2, 0, 4, 0, 0, 0, 5, 0, 0, 0}));
}

TEST(KXMsgBuild, TwoLongsGiveLittleEndianPayload) {
    CKXMSG msg(0, 27, 0);
    ASSERT_TRUE(msg.WriteLong(3));
    ASSERT_TRUE(msg.WriteLong(344));
    EXPECT_EQ(msg.GetLength(), 8);
    EXPECT_EQ(msg.GetCursor(), 8u);
    // 344 is 0x158, so it is stored as 58 01 00 00.
    EXPECT_EQ(Payload(msg), (Bytes{0x03, 0, 0, 0, 0x58, 0x01, 0, 0}));
    EXPECT_EQ(SentBytes(msg), (Bytes{0, 0, 27, 0, 8, 0, 0, 0, 0x03, 0, 0, 0, 0x58, 0x01, 0, 0}));
}

TEST(KXMsgBuild, HeaderCarriesCurrentLengthAfterEachWrite) {
    CKXMSG msg(7, 8, 0);
    for (uint32_t i = 1; i <= 20; ++i) {
        ASSERT_TRUE(msg.WriteLong(i));
        // The header's length field is rewritten on every write, so 4 × i after the i-th long.
        EXPECT_EQ(LE32At(msg.GetHeader() + 4), 4 * i);
    }
}

// The login message is built with a size hint so that filling it never reallocates; it
// must still go out with exactly the bytes written.
TEST(KXMsgBuild, LoginMessageFillsSizeHintWithoutGrowing) {
    CKXMSG msg(0, kMsgLogin, 256);
    const uint32_t capacity = msg.GetCapacity();
    const uint8_t* data = msg.GetData();
    // 256 + 8 = 264, and the next multiple of 64 above that is 320.
    EXPECT_EQ(capacity, 320u);
    const uint8_t challenge[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                   0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
    ASSERT_TRUE(msg.WriteLong(344));
    ASSERT_TRUE(msg.WriteLong(0));
    ASSERT_TRUE(msg.WriteString("admin"));
    ASSERT_TRUE(msg.WriteLong(16));
    ASSERT_TRUE(msg.WriteBytes(challenge, 16));
    ASSERT_TRUE(msg.WriteLong(2));
    ASSERT_TRUE(msg.WriteString("00-1A-2B-3C-4D-5E"));
    // An empty text writes only its zero length word.
    ASSERT_TRUE(msg.WriteString(""));
    // The fields total 72 bytes, well inside 320, so neither the capacity nor the data pointer may
    // change.
    EXPECT_EQ(msg.GetCapacity(), capacity);
    EXPECT_EQ(msg.GetData(), data);

    Bytes expected;
    PutLE32(expected, 344);
    PutLE32(expected, 0);
    PutLE32(expected, 5);
    // "admin" has 5 bytes and is zero-padded to 8.
    for (char ch : std::string("admin\0\0\0", 8)) {
        expected.push_back(static_cast<uint8_t>(ch));
    }
    PutLE32(expected, 16);
    expected.insert(expected.end(), challenge, challenge + 16);
    PutLE32(expected, 2);
    // The 17-byte MAC text is zero-padded to 20.
    PutLE32(expected, 17);
    for (char ch : std::string("00-1A-2B-3C-4D-5E\0\0\0", 20)) {
        expected.push_back(static_cast<uint8_t>(ch));
    }
    PutLE32(expected, 0);
    EXPECT_EQ(msg.GetLength(), static_cast<int32_t>(expected.size()));
    Bytes sent = HeaderBytes(0, kMsgLogin, static_cast<uint32_t>(expected.size()));
    sent.insert(sent.end(), expected.begin(), expected.end());
    EXPECT_EQ(SentBytes(msg), sent);
}

// A message built above the limit has no buffer; its header block is still the 8 bytes of
// the header copy, and the first write gives it a buffer starting with that header.
TEST(KXMsgBuild, MessageWithoutBufferGetsOneOnFirstWrite) {
    CKXMSG msg(0x0102, 0x0304, kLimit + 1);
    EXPECT_EQ(SentBytes(msg), HeaderBytes(0x0102, 0x0304, 0));
    // The first write needs 4 bytes and reserves a 64-byte buffer. The header copy, with its
    // length now 4, is carried into the buffer ahead of the payload.
    ASSERT_TRUE(msg.WriteLong(0xA1B2C3D4));
    EXPECT_EQ(msg.GetCapacity(), 64u);
    ASSERT_NE(msg.GetData(), nullptr);
    EXPECT_EQ(SentBytes(msg), (Bytes{2, 1, 4, 3, 4, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1}));
}

// ---------------------------------------------------------------------------------------
// Writing texts and byte blocks.

struct WriteStringCase {
    // Instance name.
    const char* name;
    // The text to write.
    std::string text;
    // Expected payload: a 32-bit byte count, the bytes, and zero padding to a multiple of 4.
    Bytes payload;
};

void PrintTo(const WriteStringCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteStringTest : public ::testing::TestWithParam<WriteStringCase> {};

// Counts are raw byte counts: an embedded zero and high bytes are written as they are, and only
// 4-byte padding is added.
TEST_P(WriteStringTest, WritesLengthWordBytesAndZeroPadding) {
    const WriteStringCase& c = GetParam();
    CKXMSG msg(0, 1, 0);
    ASSERT_TRUE(msg.WriteString(c.text));
    EXPECT_EQ(Payload(msg), c.payload);
    // The cursor ends on the padded end, e.g. 12 for the five-letter text.
    EXPECT_EQ(msg.GetCursor(), static_cast<uint32_t>(c.payload.size()));

    // The pointer-and-length form must write the same bytes.
    CKXMSG raw(0, 1, 0);
    // The pointer-and-length overload.
    ASSERT_TRUE(raw.WriteString(c.text.data(), static_cast<uint32_t>(c.text.size())));
    EXPECT_EQ(Payload(raw), c.payload);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WriteStringTest,
    ::testing::Values(
        WriteStringCase{"Empty", "", {0, 0, 0, 0}},
        WriteStringCase{"One", "a", {1, 0, 0, 0, 'a', 0, 0, 0}},
        WriteStringCase{"Two", "ab", {2, 0, 0, 0, 'a', 'b', 0, 0}},
        WriteStringCase{"Three", "abc", {3, 0, 0, 0, 'a', 'b', 'c', 0}},
        WriteStringCase{"Four", "abcd", {4, 0, 0, 0, 'a', 'b', 'c', 'd'}},
        WriteStringCase{"Five", "abcde", {5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0}},
        WriteStringCase{"EmbeddedZero", std::string("a\0b", 3), {3, 0, 0, 0, 'a', 0, 'b', 0}},
        WriteStringCase{"HighBytes", "\xE9\xFF", {2, 0, 0, 0, 0xE9, 0xFF, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Writing at a rewound cursor over non-zero bytes shows that the padding is really zeroed and
// that the length follows the cursor rather than the largest position ever written.
TEST(KXMsgWrite, StringPaddingIsZeroAndLengthFollowsCursor) {
    // Prefills 12 bytes of 0xFF, then rewinds and writes "abc" over the first 8.
    CKXMSG msg(0, 1, 0);
    ASSERT_TRUE(msg.WriteLong(0xFFFFFFFF));
    ASSERT_TRUE(msg.WriteLong(0xFFFFFFFF));
    ASSERT_TRUE(msg.WriteLong(0xFFFFFFFF));
    msg.Rewind();
    ASSERT_TRUE(msg.WriteString("abc"));
    // The length is 8, the cursor, not 12; the third 0xFF word is outside the payload now.
    EXPECT_EQ(msg.GetLength(), 8);
    EXPECT_EQ(Payload(msg), (Bytes{3, 0, 0, 0, 'a', 'b', 'c', 0}));
    EXPECT_EQ(LE32At(msg.GetHeader() + 4), 8u);
}

struct WriteBytesCase {
    uint32_t count;
    // Expected cursor advance, count rounded up to a multiple of 4.
    uint32_t advance;
};

void PrintTo(const WriteBytesCase& c, std::ostream* os) {
    *os << "count " << c.count;
}

class WriteBytesTest : public ::testing::TestWithParam<WriteBytesCase> {};

// A long is written before and after the block, so the test shows where the block starts, that
// padding is added, and where the next field lands.
TEST_P(WriteBytesTest, CopiesBytesAndAdvancesByPaddedSize) {
    const WriteBytesCase& c = GetParam();
    // One spare byte keeps the source pointer valid even for a zero count.
    Bytes source(c.count + 1);
    for (uint32_t i = 0; i < c.count + 1; ++i) {
        source[i] = static_cast<uint8_t>(0xA0 + i);
    }
    CKXMSG msg(0, 1, 0);
    ASSERT_TRUE(msg.WriteLong(0x11111111));
    ASSERT_TRUE(msg.WriteBytes(source.data(), c.count));
    // The spare byte is dropped so the comparison covers exactly `count` bytes.
    source.pop_back();
    EXPECT_EQ(msg.GetCursor(), 4 + c.advance);
    EXPECT_EQ(msg.GetLength(), static_cast<int32_t>(4 + c.advance));
    ASSERT_TRUE(msg.WriteLong(0x22222222));
    const uint8_t* data = msg.GetData();
    EXPECT_EQ(Copy(data + 4, c.count), source);
    // The next long starts at 4 + Pad4(count), e.g. at 8 after a 3-byte block.
    EXPECT_EQ(LE32At(data + 4 + c.advance), 0x22222222u);
}

// Counts 0, 1, 3, 4, 5, 16 and 61, which advance by 0, 4, 4, 4, 8, 16 and 64.
INSTANTIATE_TEST_SUITE_P(Counts, WriteBytesTest,
                         ::testing::Values(WriteBytesCase{0, 0}, WriteBytesCase{1, 4},
                                           WriteBytesCase{3, 4}, WriteBytesCase{4, 4},
                                           WriteBytesCase{5, 8}, WriteBytesCase{16, 16},
                                           WriteBytesCase{61, 64}));

// ---------------------------------------------------------------------------------------
// Reserve: growth in 64-byte steps strictly above n + 8, nothing lost, limit respected.

struct ReserveCase {
    // Argument to Reserve.
    uint32_t payloadSize;
    // Expected return of Reserve.
    bool ok;
    // Expected capacity after the call; 64 means the buffer was left as it was.
    uint32_t capacity;
};

void PrintTo(const ReserveCase& c, std::ostream* os) {
    *os << "Reserve(" << c.payloadSize << ")";
}

class ReserveTest : public ::testing::TestWithParam<ReserveCase> {};

// Reserve either keeps a 64-byte buffer that already fits or grows it. Either way the 12 written
// bytes, the header, the length and the cursor must be unchanged.
TEST_P(ReserveTest, GrowsToNextStepAndKeepsContents) {
    const ReserveCase& c = GetParam();
    CKXMSG msg(0x0A0B, 0x0C0D, 0);
    ASSERT_EQ(msg.GetCapacity(), 64u);
    ASSERT_TRUE(msg.WriteLong(0x01020304));
    // The prefill is a 4-byte long plus a "keep" text of 4 + 4 bytes: 12 bytes in all.
    ASSERT_TRUE(msg.WriteString("keep"));
    const Bytes before = SentBytes(msg);
    const uint8_t* oldData = msg.GetData();

    EXPECT_EQ(msg.Reserve(c.payloadSize), c.ok);
    EXPECT_EQ(msg.GetCapacity(), c.capacity);
    // Only when the capacity stays at 64 must the data pointer stay put; growth may move the
    // buffer.
    if (c.capacity == 64) {
        // No growth needed or growth refused: the buffer stays where it was.
        EXPECT_EQ(msg.GetData(), oldData);
    }
    EXPECT_EQ(msg.GetLength(), 12);
    EXPECT_EQ(msg.GetCursor(), 12u);
    EXPECT_EQ(SentBytes(msg), before);
    // A write after Reserve still goes to the cursor at 12.
    ASSERT_TRUE(msg.WriteLong(0x55667788));
    EXPECT_EQ(LE32At(msg.GetData() + 12), 0x55667788u);
}

// Reserve grows only when n + 8 exceeds the capacity, and then to the next multiple of 64 strictly
// above n + 8. For example, 57 + 8 = 65 gives 128 and 1000 + 8 = 1008 gives 1024. Above the limit
// it is refused, including 0xFFFFFFF8, where n + 8 would wrap to 0 in 32 bits.
INSTANTIATE_TEST_SUITE_P(Sizes, ReserveTest,
                         ::testing::Values(ReserveCase{0, true, 64}, ReserveCase{55, true, 64},
                                           // n + 8 = 64 fits the 64-byte buffer exactly.
                                           ReserveCase{56, true, 64}, ReserveCase{57, true, 128},
                                           ReserveCase{119, true, 128}, ReserveCase{120, true, 192},
                                           ReserveCase{1000, true, 1024},
                                           ReserveCase{kLimit, true, 2000064},
                                           ReserveCase{kLimit + 1, false, 64},
                                           ReserveCase{0xFFFFFFF8u, false, 64},
                                           ReserveCase{0xFFFFFFFFu, false, 64}));

TEST(KXMsgReserve, GrowingWhileWritingKeepsEveryByte) {
    CKXMSG msg(0x4321, 0x8765, 0);
    Bytes expected;
    for (uint32_t i = 0; i < 100; ++i) {
        // Each value is distinct and spreads across the high byte, so a lost or shifted word would
        // show.
        const uint32_t value = 0x01000000u * (i % 251) + i;
        ASSERT_TRUE(msg.WriteLong(value));
        PutLE32(expected, value);
    }
    // Growth happens on demand during the writes: 400 bytes + 8 = 408, and the next multiple of 64
    // is 448.
    EXPECT_EQ(msg.GetCapacity(), 448u);
    Bytes sent = HeaderBytes(0x4321, 0x8765, 400);
    sent.insert(sent.end(), expected.begin(), expected.end());
    EXPECT_EQ(SentBytes(msg), sent);
}

// Reserve on a message without a buffer gives it 64 bytes headed by the header copy, with length
// 0.
TEST(KXMsgReserve, FromNoBufferWritesHeaderCopy) {
    CKXMSG msg(0x0506, 0x0708, kLimit + 1);
    ASSERT_TRUE(msg.Reserve(10));
    EXPECT_EQ(msg.GetCapacity(), 64u);
    ASSERT_NE(msg.GetData(), nullptr);
    EXPECT_EQ(Copy(msg.GetHeader(), 8), HeaderBytes(0x0506, 0x0708, 0));
}

// ---------------------------------------------------------------------------------------
// The size limit on writes: a write that would take the payload above 2,000,000 bytes
// fails and leaves everything as it was.

struct LimitWriteCase {
    const char* name;
    // The prefill uses byte 0x5A, so its last word can be recognised after a failed write.
    uint32_t prefill; // bytes written with WriteBytes first
    // Selects WriteLong, WriteBytes or WriteString as the write under test.
    enum Kind { Long, Block, Text } kind;
    uint32_t size; // byte count for WriteBytes / text length for WriteString
    // Expected result of that write.
    bool ok;
};

void PrintTo(const LimitWriteCase& c, std::ostream* os) {
    *os << c.name;
}

class LimitWriteTest : public ::testing::TestWithParam<LimitWriteCase> {};

TEST_P(LimitWriteTest, WritesBeyondLimitFailAndChangeNothing) {
    const LimitWriteCase& c = GetParam();
    // Each case starts from an empty built message, optionally filled to `prefill` bytes.
    CKXMSG msg(3, 4, 0);
    if (c.prefill != 0) {
        Bytes fill(c.prefill, 0x5A);
        ASSERT_TRUE(msg.WriteBytes(fill.data(), c.prefill));
    }
    // A snapshot of the message state, so a refused write can be shown to change nothing.
    const int32_t length = msg.GetLength();
    const uint32_t cursor = msg.GetCursor();
    const uint32_t capacity = msg.GetCapacity();
    const uint8_t* data = msg.GetData();

    bool result = false;
    // Allocated for every kind; it is empty for the Long cases.
    Bytes field(c.size, 'x');
    switch (c.kind) {
    case LimitWriteCase::Long:
        result = msg.WriteLong(0xDEADBEEF);
        break;
    case LimitWriteCase::Block:
        result = msg.WriteBytes(field.data(), c.size);
        break;
    case LimitWriteCase::Text:
        result = msg.WriteString(std::string(field.begin(), field.end()));
        break;
    }
    EXPECT_EQ(result, c.ok);
    // Whether the write succeeds or not, the length may never exceed the limit.
    EXPECT_LE(msg.GetLength(), static_cast<int32_t>(kLimit));
    if (!c.ok) {
        EXPECT_EQ(msg.GetLength(), length);
        EXPECT_EQ(msg.GetCursor(), cursor);
        EXPECT_EQ(msg.GetCapacity(), capacity);
        EXPECT_EQ(msg.GetData(), data);
        EXPECT_EQ(LE32At(msg.GetHeader() + 4), static_cast<uint32_t>(length));
        // The last prefilled word still reads 0x5A5A5A5A, so a refused write did not scribble into
        // the buffer.
        if (length >= 4) {
            EXPECT_EQ(LE32At(msg.GetData() + length - 4), 0x5A5A5A5Au);
        }
    }
}

// The limit applies to the padded field. A text of kLimit - 4 bytes plus its word is exactly
// kLimit. A text of kLimit - 3 bytes needs 4 + Pad4(kLimit - 3) = kLimit + 4 bytes and is refused.
// Even an empty text needs its 4-byte word, so it fails on a full payload.
INSTANTIATE_TEST_SUITE_P(
    Limit, LimitWriteTest,
    ::testing::Values(
        LimitWriteCase{"BlockUpToLimit", 0, LimitWriteCase::Block, kLimit, true},
        LimitWriteCase{"BlockAboveLimit", 0, LimitWriteCase::Block, kLimit + 1, false},
        LimitWriteCase{"LongAtLimit", kLimit, LimitWriteCase::Long, 0, false},
        LimitWriteCase{"LongEndingAtLimit", kLimit - 4, LimitWriteCase::Long, 0, true},
        LimitWriteCase{"ByteAfterFullPayload", kLimit, LimitWriteCase::Block, 1, false},
        LimitWriteCase{"TextUpToLimit", 0, LimitWriteCase::Text, kLimit - 4, true},
        LimitWriteCase{"TextAboveLimit", 0, LimitWriteCase::Text, kLimit - 3, false},
        LimitWriteCase{"EmptyTextAtLimit", kLimit, LimitWriteCase::Text, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Reading: each scenario is a received payload and a sequence of reads with the expected
// result, value, cursor and error flag after each one.

enum class Op { Byte, Short, ShortSkip, Long, LongSigned, LongSkip, Block, String };

struct Step {
    // The read to perform.
    Op op;
    // Expected return of the read.
    bool ok;
    // Expected cursor after the read.
    uint32_t cursor;
    // Expected error flag after the read; once set, it stays set in every later step.
    bool error;
    uint32_t number = 0; // value of a numeric read
    std::string text{};  // value of ReadString, or the bytes of ReadBytes
    uint32_t count = 0;  // byte count of ReadBytes
};

struct ReadScenario {
    const char* name;
    Bytes payload;
    std::vector<Step> steps;
};

void PrintTo(const ReadScenario& c, std::ostream* os) {
    *os << c.name;
}

class ReadSequenceTest : public ::testing::TestWithParam<ReadScenario> {};

// A failed read must leave its destination as it was; these sentinels detect a write.
constexpr uint8_t kSentinel8 = 0xEE;
constexpr uint16_t kSentinel16 = 0xEEEE;
constexpr uint32_t kSentinel32 = 0xEEEEEEEE;
const std::string kSentinelText = "untouched";

// Runs each scenario's reads in order against a view over an exact-size block. Each read is
// checked for its return, its value, the cursor and the error flag.
TEST_P(ReadSequenceTest, ReadsFieldsInOrder) {
    const ReadScenario& s = GetParam();
    ExactBlock block(MakeBlock(0x1111, 0x2222, s.payload));
    CKXMSG msg(block.Data(), block.Size());
    ASSERT_EQ(msg.GetLength(), static_cast<int32_t>(s.payload.size()));
    for (size_t i = 0; i < s.steps.size(); ++i) {
        const Step& st = s.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        bool ok = false;
        switch (st.op) {
        case Op::Byte: {
            uint8_t v = kSentinel8;
            ok = msg.ReadByte(&v);
            // On success the value must match; on failure the destination must still hold its
            // sentinel.
            EXPECT_EQ(v, ok ? st.number : kSentinel8);
            break;
        }
        case Op::Short: {
            uint16_t v = kSentinel16;
            ok = msg.ReadShort(&v);
            EXPECT_EQ(v, ok ? st.number : kSentinel16);
            break;
        }
        case Op::ShortSkip:
            ok = msg.ReadShort();
            break;
        case Op::Long: {
            uint32_t v = kSentinel32;
            ok = msg.ReadLong(&v);
            EXPECT_EQ(v, ok ? st.number : kSentinel32);
            break;
        }
        case Op::LongSigned: {
            // A positive sentinel for the signed overload, distinct from every value the scenarios
            // read.
            int32_t v = 0x5EEEEEEE;
            ok = msg.ReadLong(&v);
            EXPECT_EQ(v, ok ? static_cast<int32_t>(st.number) : 0x5EEEEEEE);
            break;
        }
        case Op::LongSkip:
            ok = msg.ReadLong();
            break;
        case Op::Block: {
            // Four extra sentinel bytes past `count` catch a copy that runs long.
            std::string v(st.count + 4, static_cast<char>(kSentinel8));
            ok = msg.ReadBytes(v.data(), st.count);
            const std::string untouched(st.count + 4, static_cast<char>(kSentinel8));
            // Exactly count bytes are copied, nothing after them.
            EXPECT_EQ(v, ok ? st.text + std::string(4, static_cast<char>(kSentinel8)) : untouched);
            break;
        }
        case Op::String: {
            std::string v = kSentinelText;
            ok = msg.ReadString(&v);
            EXPECT_EQ(v, ok ? st.text : kSentinelText);
            break;
        }
        }
        EXPECT_EQ(ok, st.ok);
        EXPECT_EQ(msg.GetCursor(), st.cursor);
        EXPECT_EQ(msg.HasError(), st.error);
    }
}

// Joins byte pieces into one payload.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// One little-endian 32-bit word as bytes.
Bytes Word(uint32_t v) {
    Bytes b;
    PutLE32(b, v);
    return b;
}

// Five bytes used as a block whose padding runs to 8.
const std::string kBlockAB = "\xAA\xBB\xCC\xDD\xEE";

// The scenarios establish these rules. Numeric reads are unaligned and advance by their size. A
// failed numeric or block read keeps the cursor and sets the error flag, which stays set. Numeric
// and block reads still work while the flag is set, but ReadString refuses. Blocks and texts
// advance by the padded size, even past the payload end. A failed ReadString has consumed its
// length word whenever the word itself could be read. A word with bit 31 set describes a wide
// text: its low bits count bytes, units 1..255 become characters, and zero or above 255 ends the
// text.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, ReadSequenceTest,
    ::testing::Values(
        ReadScenario{"ShortAfterByteIsUnaligned",
                     {0x01, 0x02, 0x03, 0x04},
                     {{Op::Byte, true, 1, false, 0x01},
                      {Op::Short, true, 3, false, 0x0302},
                      {Op::Byte, true, 4, false, 0x04},
                      {Op::Byte, false, 4, true}}},
        ReadScenario{"LongAfterByteAndShortIsUnaligned",
                     {0x01, 0x02, 0x03, 0x44, 0x33, 0x22, 0x11},
                     {{Op::Byte, true, 1, false, 0x01},
                      {Op::Short, true, 3, false, 0x0302},
                      {Op::Long, true, 7, false, 0x11223344}}},
        ReadScenario{"LongWithThreeBytesLeftFails",
                     {0x44, 0x33, 0x22, 0x11, 0xAA, 0xBB, 0xCC},
                     {{Op::Long, true, 4, false, 0x11223344},
                      {Op::Long, false, 4, true},
                      {Op::String, false, 4, true},
                      {Op::Byte, true, 5, true, 0xAA},
                      {Op::Short, true, 7, true, 0xCCBB},
                      {Op::Short, false, 7, true}}},
        // The text is well formed, so only the earlier failure can make ReadString refuse.
        ReadScenario{"StringRefusedAfterFailedBlockRead",
                     Cat({Word(2), {'h', 'i', 0, 0}}),
                     {{Op::Block, false, 0, true, 0, "", 9},
                      {Op::String, false, 0, true},
                      {Op::Long, true, 4, true, 2},
                      {Op::Byte, true, 5, true, 'h'}}},
        ReadScenario{"StringRefusedAfterFailedShortRead",
                     Cat({Word(1), {'z', 0, 0, 0}, {0x07}}),
                     {{Op::LongSkip, true, 4, false},
                      {Op::LongSkip, true, 8, false},
                      {Op::Short, false, 8, true},
                      {Op::Byte, true, 9, true, 0x07}}},
        ReadScenario{"SkipsWithoutDestination",
                     {1, 2, 3, 4, 5, 6, 7, 8, 9},
                     {{Op::ShortSkip, true, 2, false},
                      {Op::LongSkip, true, 6, false},
                      {Op::ShortSkip, true, 8, false},
                      {Op::ShortSkip, false, 8, true},
                      {Op::LongSkip, false, 8, true},
                      {Op::Byte, true, 9, true, 9}}},
        ReadScenario{"SignedLong",
                     {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80},
                     {{Op::LongSigned, true, 4, false, 0xFFFFFFFF},
                      {Op::LongSigned, true, 8, false, 0x80000000},
                      {Op::LongSigned, false, 8, true}}},
        ReadScenario{"BlockAdvancesByPaddedSize",
                     Cat({{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0, 0, 0}, Word(7)}),
                     {{Op::Block, true, 8, false, 0, kBlockAB, 5}, {Op::Long, true, 12, false, 7}}},
        ReadScenario{"EmptyBlockDoesNotMove",
                     Word(9),
                     {{Op::Block, true, 0, false, 0, "", 0}, {Op::Long, true, 4, false, 9}}},
        // The last block's padding is not in the payload; once past the end every read fails.
        ReadScenario{"BlockEndingWithoutPaddingLeavesNothing",
                     {0xAA, 0xBB, 0xCC, 0xDD, 0xEE},
                     {{Op::Block, true, 8, false, 0, kBlockAB, 5},
                      {Op::Byte, false, 8, true},
                      {Op::ShortSkip, false, 8, true},
                      {Op::LongSkip, false, 8, true},
                      {Op::Block, false, 8, true, 0, "", 1},
                      {Op::String, false, 8, true}}},
        ReadScenario{"BlockLongerThanPayloadFails",
                     {1, 2, 3, 4, 5, 6},
                     {{Op::Block, false, 0, true, 0, "", 7},
                      {Op::Block, true, 8, true, 0, "\x01\x02\x03\x04\x05\x06", 6}}},
        ReadScenario{"TwoTextsBackToBack",
                     Cat({Word(3),
                          {'a', 'b', 'c', 0},
                          Word(5),
                          {'d', 'e', 'f', 'g', 'h', 0, 0, 0},
                          Word(0),
                          Word(42)}),
                     {{Op::String, true, 8, false, 0, "abc"},
                      {Op::String, true, 20, false, 0, "defgh"},
                      {Op::String, true, 24, false, 0, ""},
                      {Op::Long, true, 28, false, 42}}},
        ReadScenario{"TextWithEmbeddedZeroIsKept",
                     Cat({Word(3), {'a', 0, 'b', 0}}),
                     {{Op::String, true, 8, false, 0, std::string("a\0b", 3)}}},
        ReadScenario{"TextWithHighBytesIsKept",
                     Cat({Word(2), {0xE9, 0xFF, 0, 0}}),
                     {{Op::String, true, 8, false, 0, "\xE9\xFF"}}},
        ReadScenario{"TextFillingPayloadWithoutPadding",
                     Cat({Word(3), {'a', 'b', 'c'}}),
                     {{Op::String, true, 8, false, 0, "abc"}, {Op::Byte, false, 8, true}}},
        ReadScenario{"TextLongerThanPayloadFails",
                     Cat({Word(5), {'a', 'b', 'c'}}),
                     {{Op::String, false, 4, true},
                      {Op::String, false, 4, true},
                      {Op::Byte, true, 5, true, 'a'}}},
        ReadScenario{"TextLengthWordHugeFails",
                     Cat({Word(0x7FFFFFFF), {'a', 'b', 'c', 'd'}}),
                     {{Op::String, false, 4, true}}},
        ReadScenario{"WideTextLengthWordHugeFails",
                     Cat({Word(0xFFFFFFFF), {'a', 0, 'b', 0}}),
                     {{Op::String, false, 4, true}}},
        ReadScenario{"WideTextLongerThanPayloadFails",
                     Cat({Word(0x80000008), {'A', 0, 'B', 0}}),
                     {{Op::String, false, 4, true}}},
        ReadScenario{"TextLengthWordCutShortFails",
                     {0x01, 0x00, 0x00},
                     {{Op::String, false, 0, true}, {Op::Short, true, 2, true, 1}}},
        ReadScenario{"TextOnEmptyPayloadFails", {}, {{Op::String, false, 0, true}}},
        ReadScenario{"WideTextStopsAtZeroUnit",
                     Cat({Word(0x80000006), {0x41, 0, 0, 0, 0x42, 0, 0, 0}, Word(9)}),
                     {{Op::String, true, 12, false, 0, "A"}, {Op::Long, true, 16, false, 9}}},
        ReadScenario{"WideTextOddByteIsNoCharacter",
                     Cat({Word(0x80000005), {0x41, 0, 0x42, 0, 0x43, 0, 0, 0}}),
                     {{Op::String, true, 12, false, 0, "AB"}}},
        ReadScenario{"WideTextOfOneByteIsEmpty",
                     Cat({Word(0x80000001), {0x41, 0, 0, 0}}),
                     {{Op::String, true, 8, false, 0, ""}}},
        ReadScenario{"WideTextOfNoBytesIsEmpty",
                     Cat({Word(0x80000000), Word(5)}),
                     {{Op::String, true, 4, false, 0, ""}, {Op::Long, true, 8, false, 5}}},
        ReadScenario{"WideTextKeepsUnit255",
                     Cat({Word(0x80000004), {0xFF, 0x00, 0xE9, 0x00}}),
                     {{Op::String, true, 8, false, 0, "\xFF\xE9"}}},
        // A unit above 255 ends the text even when its low byte is a plain letter.
        ReadScenario{"WideTextEndsAtUnitAbove255",
                     Cat({Word(0x80000006), {0x41, 0x00, 0x41, 0x01, 0x42, 0x00, 0, 0}, Word(3)}),
                     {{Op::String, true, 12, false, 0, "A"}, {Op::Long, true, 16, false, 3}}},
        ReadScenario{"WideTextEndsAtUnit256",
                     Cat({Word(0x80000004), {0x00, 0x01, 0x43, 0x00}}),
                     {{Op::String, true, 8, false, 0, ""}}},
        ReadScenario{"WideTextFillingPayloadWithoutPadding",
                     Cat({Word(0x80000002), {0x5A, 0x00}}),
                     {{Op::String, true, 8, false, 0, "Z"}, {Op::Byte, false, 8, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KXMsgRead, WideTextNarrowsUnits1To255) {
    // 510 bytes hold the 255 wide units, with bit 31 marking them as 16-bit.
    Bytes payload = Word(0x80000000u | 510u);
    std::string expected;
    for (uint32_t unit = 1; unit <= 255; ++unit) {
        PutLE16(payload, static_cast<uint16_t>(unit));
        expected.push_back(static_cast<char>(unit));
    }
    // 510 bytes are padded to 512, so the next long starts at 4 + 512.
    PutLE16(payload, 0); // padding to a multiple of 4
    PutLE32(payload, 0x600DF00D);
    ExactBlock block(MakeBlock(0, 1, payload));
    CKXMSG msg(block.Data(), block.Size());
    std::string text;
    ASSERT_TRUE(msg.ReadString(&text));
    EXPECT_EQ(text, expected);
    // The cursor is 516, past the length word and the padded 512 bytes.
    EXPECT_EQ(msg.GetCursor(), 4u + 512u);
    uint32_t tail = 0;
    ASSERT_TRUE(msg.ReadLong(&tail));
    EXPECT_EQ(tail, 0x600DF00Du);
}

// Rewind resets only the cursor; the error from the failed 100-byte read survives it. ReadString
// is still refused, while ReadLong works from position 0.
TEST(KXMsgRead, RewindKeepsErrorFlag) {
    ExactBlock block(MakeBlock(0, 1, Cat({Word(1), {'q', 0, 0, 0}})));
    CKXMSG msg(block.Data(), block.Size());
    uint8_t scratch[100] = {};
    // The 100-byte read fails against an 8-byte payload and sets the error flag.
    ASSERT_FALSE(msg.ReadBytes(scratch, sizeof scratch));
    msg.Rewind();
    EXPECT_EQ(msg.GetCursor(), 0u);
    EXPECT_TRUE(msg.HasError());
    std::string text;
    EXPECT_FALSE(msg.ReadString(&text));
    uint32_t word = 0;
    EXPECT_TRUE(msg.ReadLong(&word));
    EXPECT_EQ(word, 1u);
}

// A built message can be read back after Rewind, and reads stop at its written length.
TEST(KXMsgRead, BuiltMessageReadsBackAfterRewind) {
    CKXMSG msg(0, 1, 0);
    ASSERT_TRUE(msg.WriteLong(0xCAFEBABE));
    ASSERT_TRUE(msg.WriteString("hello"));
    msg.Rewind();
    uint32_t word = 0;
    std::string text;
    ASSERT_TRUE(msg.ReadLong(&word));
    ASSERT_TRUE(msg.ReadString(&text));
    EXPECT_EQ(word, 0xCAFEBABEu);
    EXPECT_EQ(text, "hello");
    uint8_t extra = 0;
    // Nothing follows the written 12 bytes, so the read fails.
    EXPECT_FALSE(msg.ReadByte(&extra));
}

// ---------------------------------------------------------------------------------------
// Views over received blocks.

struct ViewCase {
    const char* name;
    // Size of the block given to the view.
    uint32_t blockSize;   // bytes handed to the view, allocated exactly
    // The value put in the header's length field, when the block is long enough to hold a header.
    uint32_t lengthField; // written when the block holds a header
    // Whether the view should accept the block.
    bool valid;
};

void PrintTo(const ViewCase& c, std::ostream* os) {
    *os << c.name;
}

class ViewTest : public ::testing::TestWithParam<ViewCase> {};

// A view accepts the block only when it holds the full header, the stated payload fits in the
// bytes after it, and the length is at most the limit. Otherwise it reports an empty message with
// no data.
TEST_P(ViewTest, AcceptsOnlyLengthsTheBlockHolds) {
    const ViewCase& c = GetParam();
    Bytes bytes(c.blockSize);
    for (uint32_t i = 0; i < c.blockSize; ++i) {
        // Non-zero bytes that differ between nearby positions, so a payload read from the wrong
        // offset would not match.
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    if (c.blockSize >= 8) {
        Bytes header = HeaderBytes(0x3344, 0x5566, c.lengthField);
        std::copy(header.begin(), header.end(), bytes.begin());
    }
    ExactBlock block(bytes);
    CKXMSG msg(block.Data(), block.Size());
    EXPECT_EQ(msg.GetCursor(), 0u);
    // A view reports queue-if-blocked as true.
    EXPECT_TRUE(msg.GetQueueIfBlocked());
    if (c.valid) {
        EXPECT_EQ(msg.GetQueryId(), 0x3344);
        EXPECT_EQ(msg.GetCode(), 0x5566);
        EXPECT_EQ(msg.GetLength(), static_cast<int32_t>(c.lengthField));
        // A view's capacity is exactly the header plus the stated length; spare bytes at the end
        // of the block are not counted.
        EXPECT_EQ(msg.GetCapacity(), c.lengthField + 8);
        EXPECT_EQ(msg.GetTotalSize(), c.lengthField + 8);
        EXPECT_FALSE(msg.HasError());
        // Read in place: the payload is the block itself.
        EXPECT_EQ(msg.GetData(), block.Data() + 8);
        // One extra byte keeps data() valid when the length is 0.
        Bytes payload(c.lengthField + 1);
        EXPECT_TRUE(msg.ReadBytes(payload.data(), c.lengthField));
        payload.pop_back();
        // The cursor lands on the padded end, e.g. 8 after a 5-byte payload, beyond the payload
        // itself.
        EXPECT_EQ(msg.GetCursor(), CKXMSG::Pad4(c.lengthField));
        EXPECT_EQ(payload, Bytes(bytes.begin() + 8, bytes.begin() + 8 + c.lengthField));
    } else {
        // A refused block gives 0xFFFF for the query ID and code, length 0, and an 8-byte header
        // block of its own.
        EXPECT_EQ(msg.GetQueryId(), 0xFFFF);
        EXPECT_EQ(msg.GetCode(), 0xFFFF);
        EXPECT_EQ(msg.GetLength(), 0);
        EXPECT_EQ(msg.GetCapacity(), 0u);
        EXPECT_EQ(msg.GetTotalSize(), 8u);
        EXPECT_EQ(msg.GetData(), nullptr);
        EXPECT_EQ(SentBytes(msg), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
    }
    // Whatever the block, no read may go beyond the payload length the view reports.
    uint8_t byte = 0;
    // At the end of the payload, every read must fail without moving the cursor.
    const uint32_t start = msg.GetCursor();
    EXPECT_FALSE(msg.ReadByte(&byte));
    EXPECT_FALSE(msg.ReadLong());
    std::string text;
    EXPECT_FALSE(msg.ReadString(&text));
    EXPECT_EQ(msg.GetCursor(), start);
    EXPECT_TRUE(msg.HasError());
}

// Bit 31 and all-ones lengths exceed the limit. The BeyondBlock cases state one more byte than the
// block holds. Blocks shorter than 8 bytes cannot hold a header.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ViewTest,
    ::testing::Values(ViewCase{"EmptyPayload", 8, 0, true}, ViewCase{"ExactFit", 20, 12, true},
                      ViewCase{"OddLengthExactFit", 13, 5, true},
                      ViewCase{"BlockLargerThanMessage", 100, 4, true},
                      ViewCase{"LengthAtLimit", 8 + kLimit, kLimit, true},
                      ViewCase{"LengthJustAboveLimit", 8 + kLimit + 1, kLimit + 1, false},
                      ViewCase{"LengthBit31", 16, 0x80000000u, false},
                      ViewCase{"LengthAllOnes", 16, 0xFFFFFFFFu, false},
                      ViewCase{"LengthBeyondBlockByOne", 20, 13, false},
                      ViewCase{"LengthBeyondSmallBlock", 8, 1, false},
                      ViewCase{"NoBlock", 0, 0, false}, ViewCase{"HalfHeader", 4, 0, false},
                      ViewCase{"HeaderShortByOne", 7, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The view must neither free nor write the borrowed block; a block on the stack makes a
// stray free fail under the address sanitizer.
TEST(KXMsgView, LeavesBorrowedBlockAlone) {
    // Header: query ID 9, code 15, length 8. Then a 3-byte text: word 3, "xyz" and one zero of
    // padding.
    uint8_t block[16] = {9, 0, 15, 0, 8, 0, 0, 0, 3, 0, 0, 0, 'x', 'y', 'z', 0};
    uint8_t copy[16];
    std::memcpy(copy, block, sizeof block);
    {
        // The inner scope destroys the view before the bytes are compared, so its destructor is
        // covered too.
        CKXMSG msg(block, sizeof block);
        EXPECT_EQ(msg.GetCode(), kMsgChallenge);
        std::string text;
        ASSERT_TRUE(msg.ReadString(&text));
        EXPECT_EQ(text, "xyz");
    }
    EXPECT_EQ(std::memcmp(block, copy, sizeof block), 0);
}

// ---------------------------------------------------------------------------------------
// Query ID changes.

TEST(KXMsgQueryId, SetQueryIdUpdatesHeaderAndSurvivesGrowth) {
    // SetQueryId rewrites the header in the buffer, and the new ID survives the reallocation
    // caused by 40 more longs (4 + 160 = 164 bytes).
    CKXMSG msg(0, 8120, 0);
    ASSERT_TRUE(msg.WriteLong(1));
    msg.SetQueryId(0x7FFE);
    EXPECT_EQ(msg.GetQueryId(), 0x7FFE);
    EXPECT_EQ(Copy(msg.GetHeader(), 8), HeaderBytes(0x7FFE, 8120, 4));
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(msg.WriteLong(2));
    }
    ASSERT_GT(msg.GetCapacity(), 64u);
    EXPECT_EQ(Copy(msg.GetHeader(), 8), HeaderBytes(0x7FFE, 8120, 164));
}

// Without a buffer, SetQueryId changes the header copy, which the first write then carries into
// the new buffer.
TEST(KXMsgQueryId, SetQueryIdWithoutBufferChangesHeaderBlock) {
    CKXMSG msg(1, 2, kLimit + 1);
    msg.SetQueryId(0xBEEF);
    EXPECT_EQ(SentBytes(msg), HeaderBytes(0xBEEF, 2, 0));
    ASSERT_TRUE(msg.WriteLong(0));
    EXPECT_EQ(Copy(msg.GetHeader(), 8), HeaderBytes(0xBEEF, 2, 4));
}

// ---------------------------------------------------------------------------------------
// Clone.

TEST(KXMsgClone, CopiesBuiltMessageIntoOwnBuffer) {
    // The original is built with queue-if-blocked false; the clone still reports true below.
    auto original = std::make_unique<CKXMSG>(0x0101, 0x0202, 0, false);
    ASSERT_TRUE(original->WriteLong(77));
    ASSERT_TRUE(original->WriteString("clone"));
    original->Rewind();
    // The reads leave the original with the cursor moved and the error flag set, and the clone
    // must not inherit either.
    ASSERT_TRUE(original->ReadLong());
    uint8_t scratch[1000] = {};
    // The 1000-byte read fails and sets the error flag.
    ASSERT_FALSE(original->ReadBytes(scratch, sizeof scratch));
    const Bytes sent = SentBytes(*original);

    std::unique_ptr<CKXMSG> clone = original->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetQueryId(), 0x0101);
    EXPECT_EQ(clone->GetCode(), 0x0202);
    EXPECT_EQ(clone->GetLength(), original->GetLength());
    EXPECT_TRUE(clone->GetQueueIfBlocked());
    EXPECT_EQ(clone->GetCursor(), 0u);
    EXPECT_FALSE(clone->HasError());
    // The clone has its own buffer, not the original's.
    EXPECT_NE(clone->GetData(), original->GetData());
    EXPECT_EQ(SentBytes(*clone), sent);

    // Later changes to the original must not show in the clone, and the clone must outlive it.
    original->SetQueryId(0x0909);
    ASSERT_TRUE(original->WriteLong(0xFFFFFFFF));
    // The original is destroyed, so the clone's buffer must not depend on it.
    original.reset();
    EXPECT_EQ(SentBytes(*clone), sent);
    uint32_t word = 0;
    std::string text;
    ASSERT_TRUE(clone->ReadLong(&word));
    ASSERT_TRUE(clone->ReadString(&text));
    EXPECT_EQ(word, 77u);
    EXPECT_EQ(text, "clone");
    // An owned copy can be written to, which a view must never be.
    ASSERT_TRUE(clone->WriteLong(5));
}

// Cloning a view copies the borrowed bytes, so the clone stays readable after the block is freed.
TEST(KXMsgClone, CopiesViewSoItOutlivesBlock) {
    const Bytes payload = Cat({Word(0x80000004), {'O', 0, 'K', 0}});
    auto block = std::make_unique<ExactBlock>(MakeBlock(0x0033, 15, payload));
    std::unique_ptr<CKXMSG> clone;
    {
        CKXMSG view(block->Data(), block->Size());
        clone = view.Clone();
        ASSERT_NE(clone, nullptr);
        EXPECT_NE(clone->GetData(), view.GetData());
        // The clone compares equal to the view it came from.
        EXPECT_TRUE(clone->IsSameAs(view));
    }
    // The block is freed; everything below reads only the clone.
    block.reset();
    EXPECT_EQ(clone->GetQueryId(), 0x0033);
    EXPECT_EQ(clone->GetCode(), 15);
    EXPECT_EQ(Payload(*clone), payload);
    std::string text;
    ASSERT_TRUE(clone->ReadString(&text));
    EXPECT_EQ(text, "OK");
}

// ---------------------------------------------------------------------------------------
// IsSameAs: code, length and payload bytes count; the query ID does not.

struct SameCase {
    const char* name;
    // Query ID and code of the first message.
    uint16_t queryA, codeA;
    // Payload of the first message.
    Bytes payloadA;
    uint16_t queryB, codeB;
    Bytes payloadB;
    // Expected IsSameAs result, checked in both directions.
    bool same;
};

void PrintTo(const SameCase& c, std::ostream* os) {
    *os << c.name;
}

class IsSameAsTest : public ::testing::TestWithParam<SameCase> {};

// IsSameAs must give the same answer both ways round.
TEST_P(IsSameAsTest, ComparesCodeAndPayload) {
    const SameCase& c = GetParam();
    ExactBlock blockA(MakeBlock(c.queryA, c.codeA, c.payloadA));
    ExactBlock blockB(MakeBlock(c.queryB, c.codeB, c.payloadB));
    CKXMSG a(blockA.Data(), blockA.Size());
    CKXMSG b(blockB.Data(), blockB.Size());
    EXPECT_EQ(a.IsSameAs(b), c.same);
    EXPECT_EQ(b.IsSameAs(a), c.same);

    // A built message with the same fields compares the same way as the received one.
    CKXMSG built(c.queryA, c.codeA, 0);
    // A non-null pointer for the empty payload, since WriteBytes is given a pointer even with
    // count 0.
    const uint8_t none = 0;
    ASSERT_TRUE(built.WriteBytes(c.payloadA.empty() ? &none : c.payloadA.data(),
                                 static_cast<uint32_t>(c.payloadA.size())));
    // WriteBytes pads the built length to a multiple of 4, so only payloads already at such a size
    // give a matching length.
    if (c.payloadA.size() % 4 == 0) {
        EXPECT_EQ(built.IsSameAs(b), c.same);
    }
}

// The query ID is ignored; the code (both bytes), the length and every payload byte count. A
// shared prefix with a different length still differs.
INSTANTIATE_TEST_SUITE_P(
    Pairs, IsSameAsTest,
    ::testing::Values(
        SameCase{"Identical", 1, 8120, {1, 2, 3, 4}, 1, 8120, {1, 2, 3, 4}, true},
        SameCase{"QueryIdIgnored", 1, 8120, {1, 2, 3, 4}, 0x7FFE, 8120, {1, 2, 3, 4}, true},
        SameCase{"BothEmpty", 3, 14, {}, 4, 14, {}, true},
        SameCase{"CodeDiffers", 1, 8130, {1, 2, 3, 4}, 1, 8131, {1, 2, 3, 4}, false},
        SameCase{"CodeDiffersInHighByte", 1, 0x0114, {}, 1, 0x0214, {}, false},
        SameCase{"FirstByteDiffers", 1, 27, {1, 2, 3, 4}, 1, 27, {9, 2, 3, 4}, false},
        SameCase{"LastByteDiffers",
                 1,
                 27,
                 {1, 2, 3, 4, 5, 6, 7, 8},
                 1,
                 27,
                 {1, 2, 3, 4, 5, 6, 7, 9},
                 false},
        SameCase{"LengthDiffersWithCommonPrefix",
                 1,
                 27,
                 {1, 2, 3, 4},
                 1,
                 27,
                 {1, 2, 3, 4, 0, 0, 0, 0},
                 false},
        SameCase{"EmptyAgainstNonEmpty", 1, 27, {}, 1, 27, {0, 0, 0, 0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Random robustness: random blocks, many with broken length fields and length words, read
// with random sequences. Each read is checked against a small independent model of the
// cursor and error rules, so a read can never succeed past the payload.

class ReadModel {
public:
    // Restates the read rules over a payload of a given length; a null payload with length 0
    // stands for a refused view.
    ReadModel(const uint8_t* payload, uint32_t length) : m_payload(payload), m_length(length) {}

    // Blocks can advance the cursor past the end by their padding, so Remaining clamps to 0 rather
    // than wrapping.
    uint32_t Remaining() const { return m_cursor >= m_length ? 0 : m_length - m_cursor; }

    // Like the message's numeric reads: a short payload sets the error and keeps the cursor, and
    // success leaves an earlier error set.
    bool Number(uint32_t size, uint32_t* value) {
        if (Remaining() < size) {
            m_error = true;
            return false;
        }
        uint32_t v = 0;
        for (uint32_t i = 0; i < size; ++i) {
            v |= static_cast<uint32_t>(m_payload[m_cursor + i]) << (8 * i);
        }
        *value = v;
        m_cursor += size;
        return true;
    }

    // Checks only the unpadded count against what remains, then advances by the padded count. For
    // example, 5 bytes with 5 remaining succeed and move the cursor 8.
    bool Block(uint32_t count, std::string* out) {
        if (Remaining() < count) {
            m_error = true;
            return false;
        }
        out->assign(reinterpret_cast<const char*>(m_payload + m_cursor), count);
        m_cursor += CKXMSG::Pad4(count);
        return true;
    }

    // Refuses while the error is set. It sets the error up front so that any failure below leaves
    // it set, and clears it only on success, which restores its value on entry. Number advances
    // past the length word even when the count check then fails, so the cursor ends 4 bytes on.
    bool Text(std::string* out) {
        if (m_error) {
            return false;
        }
        m_error = true;
        uint32_t word = 0;
        if (!Number(4, &word)) {
            return false;
        }
        // Bit 31 marks a wide text; the low 31 bits count bytes in both forms.
        const uint32_t count = word & 0x7FFFFFFF;
        if (count > Remaining()) {
            return false;
        }
        const uint8_t* p = m_payload + m_cursor;
        out->clear();
        if ((word & 0x80000000u) == 0) {
            out->assign(reinterpret_cast<const char*>(p), count);
        } else {
            // Wide text: byte pairs become characters until a zero unit or one above 255. An odd
            // trailing byte is no character, so a count of 5 reads at most two units.
            for (uint32_t i = 0; i + 1 < count; i += 2) {
                const uint32_t unit = p[i] | static_cast<uint32_t>(p[i + 1]) << 8;
                if (unit == 0 || unit > 255) {
                    break;
                }
                out->push_back(static_cast<char>(unit));
            }
        }
        // The cursor moves by the padded count, whatever the loop stopped at.
        m_cursor += CKXMSG::Pad4(count);
        m_error = false;
        return true;
    }

    uint32_t Cursor() const { return m_cursor; }
    bool Error() const { return m_error; }

private:
    const uint8_t* m_payload;
    uint32_t m_length;
    uint32_t m_cursor = 0;
    bool m_error = false;
};

// Distribution: 40% zero, 30% in 1..12, 10% 0x80, and 20% any byte.
uint8_t RandomPayloadByte(std::mt19937& rng) {
    // Mostly small values and 0x80, so that length words are often plausible texts.
    const uint32_t pick = rng() % 10;
    if (pick < 4) {
        return 0;
    }
    if (pick < 7) {
        return static_cast<uint8_t>(1 + rng() % 12);
    }
    if (pick < 8) {
        return 0x80;
    }
    return static_cast<uint8_t>(rng());
}

// 4000 random blocks of 0 to 71 bytes are each read with up to 24 random reads. Every read is
// checked against ReadModel for its result, value, cursor and error flag.
TEST(KXMsgRandom, RandomReadSequencesFollowCursorRules) {
    std::mt19937 rng(20240611);
    int successfulTexts = 0;
    for (int round = 0; round < 4000; ++round) {
        const uint32_t size = rng() % 72;
        Bytes bytes(size);
        for (uint8_t& b : bytes) {
            b = RandomPayloadByte(rng);
        }
        // Plant length words that often fit what follows them, to reach the text paths.
        for (uint32_t at = 8; at + 4 <= size; at += 4) {
            if (rng() % 2 == 0) {
                uint32_t word = rng() % (size - at + 2);
                if (rng() % 2 == 0) {
                    word |= 0x80000000u;
                }
                for (int i = 0; i < 4; ++i) {
                    bytes[at + i] = static_cast<uint8_t>(word >> (8 * i));
                }
            }
        }
        // The mix is: 40% exact length, 30% shorter, 10% one to four bytes too long, 10% with bit
        // 31 set, and 10% fully random.
        uint32_t lengthField = 0;
        if (size >= 8) {
            const uint32_t kind = rng() % 10;
            if (kind < 4) {
                lengthField = size - 8;
            } else if (kind < 7) {
                // rng() % (size - 7) yields 0..size - 8, always within the block.
                lengthField = rng() % (size - 7);
            } else if (kind < 8) {
                lengthField = size - 8 + 1 + rng() % 4;
            } else if (kind < 9) {
                lengthField = 0x80000000u | (rng() % 64);
            } else {
                lengthField = static_cast<uint32_t>(rng());
            }
            bytes[4] = static_cast<uint8_t>(lengthField);
            bytes[5] = static_cast<uint8_t>(lengthField >> 8);
            bytes[6] = static_cast<uint8_t>(lengthField >> 16);
            bytes[7] = static_cast<uint8_t>(lengthField >> 24);
        }
        ExactBlock block(bytes);
        CKXMSG msg(block.Data(), block.Size());
        // The same acceptance rule as ViewTest. Random lengths above the limit cannot arise, since
        // blocks are at most 71 bytes.
        const bool valid = size >= 8 && lengthField <= size - 8;
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(msg.GetLength(), valid ? static_cast<int32_t>(lengthField) : 0);
        ASSERT_EQ(msg.GetData(), valid ? block.Data() + 8 : nullptr);
        ReadModel model(valid ? block.Data() + 8 : nullptr, valid ? lengthField : 0);

        const int reads = 1 + static_cast<int>(rng() % 24);
        for (int r = 0; r < reads; ++r) {
            bool ok = false;
            bool expectedOk = false;
            // Cases 5 to 8 all fall to the default, so ReadString gets four chances in nine.
            switch (rng() % 9) {
            case 0: {
                uint8_t v = 0;
                uint32_t e = 0;
                ok = msg.ReadByte(&v);
                expectedOk = model.Number(1, &e);
                if (ok && expectedOk) {
                    ASSERT_EQ(v, e);
                }
                break;
            }
            case 1: {
                uint16_t v = 0;
                uint32_t e = 0;
                ok = msg.ReadShort(&v);
                expectedOk = model.Number(2, &e);
                if (ok && expectedOk) {
                    ASSERT_EQ(v, e);
                }
                break;
            }
            case 2: {
                uint32_t v = 0;
                uint32_t e = 0;
                ok = msg.ReadLong(&v);
                expectedOk = model.Number(4, &e);
                if (ok && expectedOk) {
                    ASSERT_EQ(v, e);
                }
                break;
            }
            case 3: {
                uint32_t e = 0;
                if (rng() % 2 == 0) {
                    ok = msg.ReadShort();
                    expectedOk = model.Number(2, &e);
                } else {
                    ok = msg.ReadLong();
                    expectedOk = model.Number(4, &e);
                }
                break;
            }
            case 4: {
                const uint32_t count = rng() % 20;
                std::string v(count, '\0');
                std::string e;
                ok = msg.ReadBytes(v.data(), count);
                expectedOk = model.Block(count, &e);
                if (ok && expectedOk) {
                    ASSERT_EQ(v, e);
                }
                break;
            }
            default: {
                std::string v;
                std::string e;
                ok = msg.ReadString(&v);
                expectedOk = model.Text(&e);
                if (ok && expectedOk) {
                    ASSERT_EQ(v, e);
                    ++successfulTexts;
                }
                break;
            }
            }
            // The result must agree whether or not the read succeeded; values were compared above
            // only when both succeeded.
            ASSERT_EQ(ok, expectedOk) << "read " << r;
            ASSERT_EQ(msg.GetCursor(), model.Cursor()) << "read " << r;
            ASSERT_EQ(msg.HasError(), model.Error()) << "read " << r;
        }
    }
    // The generator must actually reach the successful text paths.
    EXPECT_GT(successfulTexts, 300);
}

// Random messages written field by field must read back field by field through a view over
// the bytes that would be sent.
TEST(KXMsgRandom, WrittenFieldsReadBackThroughView) {
    // 500 random messages are written field by field, then read back field by field through a view
    // over their sent bytes.
    std::mt19937 rng(7);
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A size hint of 0..299; when fields are written, the length follows the cursor instead.
        CKXMSG msg(static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng()), rng() % 300);
        std::vector<std::variant<uint32_t, std::string, Bytes>> fields;
        const int count = static_cast<int>(rng() % 30);
        for (int i = 0; i < count; ++i) {
            switch (rng() % 3) {
            case 0: {
                const uint32_t v = static_cast<uint32_t>(rng());
                ASSERT_TRUE(msg.WriteLong(v));
                fields.emplace_back(v);
                break;
            }
            case 1: {
                std::string text(rng() % 40, '\0');
                for (char& ch : text) {
                    ch = static_cast<char>(rng());
                }
                ASSERT_TRUE(msg.WriteString(text));
                fields.emplace_back(text);
                break;
            }
            default: {
                Bytes block(rng() % 40);
                for (uint8_t& b : block) {
                    b = static_cast<uint8_t>(rng());
                }
                ASSERT_TRUE(msg.WriteBytes(block.data(), static_cast<uint32_t>(block.size())));
                fields.emplace_back(block);
                break;
            }
            }
        }
        if (count == 0) {
            continue; // the size hint alone is not a written payload
        }
        // The sent bytes are copied into an exact-size block, as a received block would be.
        ExactBlock sent(SentBytes(msg));
        CKXMSG view(sent.Data(), sent.Size());
        ASSERT_EQ(view.GetQueryId(), msg.GetQueryId());
        ASSERT_EQ(view.GetCode(), msg.GetCode());
        // The view and the built message must agree on code, length and payload.
        ASSERT_TRUE(view.IsSameAs(msg));
        for (const auto& field : fields) {
            if (const auto* v = std::get_if<uint32_t>(&field)) {
                uint32_t got = 0;
                ASSERT_TRUE(view.ReadLong(&got));
                ASSERT_EQ(got, *v);
            } else if (const auto* t = std::get_if<std::string>(&field)) {
                std::string got;
                ASSERT_TRUE(view.ReadString(&got));
                ASSERT_EQ(got, *t);
            } else {
                const Bytes& b = std::get<Bytes>(field);
                Bytes got(b.size());
                ASSERT_TRUE(view.ReadBytes(got.data(), static_cast<uint32_t>(got.size())));
                ASSERT_EQ(got, b);
            }
        }
        uint8_t extra = 0;
        // The fields fill the payload exactly, so nothing is left to read.
        EXPECT_FALSE(view.ReadByte(&extra));
    }
}

} // namespace
} // namespace vortiq
