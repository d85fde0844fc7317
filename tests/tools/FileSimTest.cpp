/*
 * Checks how the simulator's gateway hands out a program file, byte for byte. Each case sends the
 * opening line and one or more request frames, then reads either until the simulator closes or
 * exactly the expected number of bytes. The stream is compared with frames assembled from Whole()
 * and Piece(), and the file content comes from SimFileBytes(), so both sides agree on every byte.
 * A log line then confirms how the request was judged, and for streams that stay open no close may
 * appear in the log.
 */
#include "tests/support/Simulator.h"
#include "tests/tools/WireClient.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vortiq::test {
namespace {

// Each value becomes four little-endian bytes, so {0, 2, 344} is a 12-byte payload.
Bytes Longs(std::initializer_list<uint32_t> values) {
    Bytes bytes;
    for (const uint32_t value : values) {
        PutLe32(bytes, value);
    }
    return bytes;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Half-open range [from, to); from and to must lie within the bytes.
Bytes Slice(const Bytes& bytes, size_t from, size_t to) {
    return Bytes(bytes.begin() + static_cast<ptrdiff_t>(from),
                 bytes.begin() + static_cast<ptrdiff_t>(to));
}

// Rounds up to a multiple of 4 with zero bytes: 10 becomes 12, 2 becomes 4, and 0 stays 0.
Bytes Padded(Bytes bytes) {
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    return bytes;
}

Bytes Opening() {
    return Bytes(kOpeningLine.begin(), kOpeningLine.end());
}

// Whole-file answer: long size word, the file bytes padded to 4.
Bytes Whole(uint16_t queryId, uint16_t code, uint32_t sizeWord, const Bytes& file) {
    // For 10 file bytes the frame is 8 header bytes, 4 for the size word and 12 padded file bytes,
    // 24 in all.
    return Frame(queryId, code, Cat({Longs({sizeWord}), Padded(file)}));
}

// One piece: long total, long piece length, the piece's bytes padded to 4.
Bytes Piece(uint16_t queryId, uint32_t total, uint32_t lengthWord, const Bytes& bytes) {
    return Frame(queryId, 8301, Cat({Longs({total, lengthWord}), Padded(bytes)}));
}

const Bytes kFile10 = SimFileBytes(10);
// A viewer request with query id 5; its third word 344 is the one the malformed case changes to
// 343.
const Bytes kViewerRequest = Frame(5, 8130, Longs({0, 2, 344}));
// The version query serves as a marker: when its answer is the only thing received, the file
// request before it was handled and left unanswered.
const Bytes kVersionRequest = Frame(6, 8120);
const Bytes kVersionAnswer = Frame(6, 8121, HexBytes("09000000352e322e3536322e3000000001000000"));

// Splits the 10-byte file into pieces of 4, 4 and 2, each announcing total 10. A nonzero override
// replaces only the length word while the bytes sent stay the same, and 0 means no override.
Bytes ThreePieces(uint32_t lengthWordOverride = 0) {
    const auto word = [&](uint32_t real) { return lengthWordOverride ? lengthWordOverride : real; };
    return Cat({Piece(5, 10, word(4), Slice(kFile10, 0, 4)),
                Piece(5, 10, word(4), Slice(kFile10, 4, 8)),
                Piece(5, 10, word(2), Slice(kFile10, 8, 10))});
}

// Three pieces of 1,000,000 bytes each, none of which needs padding.
Bytes LargeInPieces() {
    const Bytes file = SimFileBytes(3000000);
    return Cat({Piece(5, 3000000, 1000000, Slice(file, 0, 1000000)),
                Piece(5, 3000000, 1000000, Slice(file, 1000000, 2000000)),
                Piece(5, 3000000, 1000000, Slice(file, 2000000, 3000000))});
}

// Closed: the simulator is expected to end the connection, and everything up to then is compared.
// Open: exactly the expected number of bytes is read, and the log must show no close.
enum class Ending { Closed, Open };

struct FileCase {
    const char* name;
    std::vector<std::string> options;
    Bytes sent; // after the opening line
    Bytes expected;
    Ending ending;
    const char* expectedLog;
    friend void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }
};

// The first differing offset, or -1 when equal; a mismatch of megabytes stays readable.
long FirstDifference(const Bytes& a, const Bytes& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            return static_cast<long>(i);
        }
    }
    // When one side is a prefix of the other, the shorter length is the first difference: 17
    // received against 24 expected gives 17.
    return a.size() == b.size() ? -1 : static_cast<long>(common);
}

class FileTransfer : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileTransfer, AnswersTheProgramRequestByteForByte) {
    const FileCase& c = GetParam();
    std::vector<std::string> options = c.options;
    options.push_back("--gateway=0");
    Simulator sim(options);
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    WireClient client(sim.GatewayPort());
    ASSERT_TRUE(client.Send(Cat({Opening(), c.sent})));
    Bytes received;
    if (c.ending == Ending::Closed) {
        ASSERT_TRUE(client.ReadUntilClosed(&received));
    } else {
        // Reads exactly the expected size, so bytes sent after that are not seen here; the log
        // check below covers the close.
        received = client.Read(c.expected.size());
    }
    EXPECT_EQ(received.size(), c.expected.size());
    EXPECT_EQ(FirstDifference(received, c.expected), -1);
    EXPECT_TRUE(sim.WaitForLog(c.expectedLog)) << c.expectedLog;
    if (c.ending == Ending::Open) {
        for (const std::string& line : sim.Log()) {
            EXPECT_EQ(line.find("gateway close"), std::string::npos) << line;
        }
    }
}

// CutMidFile keeps 12 + 5 bytes, the header and size word plus five file bytes, hence
// stream-bytes=17. StallInsideTheSecondPiece keeps the 20-byte first piece (8 header, 8 for total
// and length, 4 bytes), then the second piece's 16 header-and-word bytes and 2 file bytes: 6 file
// bytes and 38 stream bytes. The paced last piece logs len=12, which is two words plus bytes 8 and
// 9 padded to 4.
const FileCase kFileCases[] = {
    {"ViewerWhole",
     {"--file-size=10"},
     kViewerRequest,
     Whole(5, 8131, 10, kFile10),
     Ending::Open,
     "gateway file-request conn=1 code=8130 qid=5 ok=1 answer=8131 size=10 messages=1"},
    {"AlternateViewerWhole",
     {"--file-size=10"},
     Frame(7, 8152, Longs({0, 2, 344})),
     Whole(7, 8132, 10, kFile10),
     Ending::Open,
     "code=8152 qid=7 ok=1 answer=8132"},
    {"ConfiguratorWhole",
     {"--file-size=10"},
     Frame(0x7FFE, 8148, Longs({3, 344})),
     Whole(0x7FFE, 8149, 10, kFile10),
     Ending::Open,
     "code=8148 qid=32766 ok=1 answer=8149"},
    {"ConfiguratorByQuery",
     {"--file-size=10"},
     Frame(1, 8246, Longs({3})),
     Whole(1, 8247, 10, kFile10),
     Ending::Open,
     "code=8246 qid=1 ok=1 answer=8247"},
    {"InPieces",
     {"--file-size=10", "--piece-size=4"},
     kViewerRequest,
     ThreePieces(),
     Ending::Open,
     "answer=8301 size=10 messages=3"},
    {"InPacedPieces",
     {"--file-size=10", "--piece-size=4", "--piece-interval=20"},
     kViewerRequest,
     ThreePieces(),
     Ending::Open,
     "gateway send code=8301 qid=5 len=12 conn=1 hex=05006d200c0000000a0000000200000008090000"},
    {"EmptyFileAsOnePiece",
     {"--file-size=0", "--piece-size=4"},
     kViewerRequest,
     Piece(5, 0, 0, {}),
     Ending::Open,
     "size=0 messages=1"},
    {"WholeAnnouncedLarger",
     {"--file-size=10", "--file-announce=20"},
     kViewerRequest,
     Whole(5, 8131, 20, kFile10),
     Ending::Open,
     "answer=8131"},
    {"WholeAnnouncedNegative",
     {"--file-size=10", "--file-announce=-1"},
     kViewerRequest,
     Whole(5, 8131, 0xFFFFFFFF, kFile10),
     Ending::Open,
     "answer=8131"},
    {"PiecesAnnounceASmallerTotal",
     {"--file-size=10", "--piece-size=4", "--file-announce=6"},
     kViewerRequest,
     Cat({Piece(5, 6, 4, Slice(kFile10, 0, 4)), Piece(5, 6, 4, Slice(kFile10, 4, 8)),
          Piece(5, 6, 2, Slice(kFile10, 8, 10))}),
     Ending::Open,
     "messages=3"},
    {"PieceLengthAnnouncedWrong",
     {"--file-size=10", "--piece-size=4", "--piece-announce=100"},
     kViewerRequest,
     ThreePieces(100),
     Ending::Open,
     "messages=3"},
    {"AnswerCodeOverridden",
     {"--file-size=10", "--file-answer-code=8150"},
     kViewerRequest,
     Whole(5, 8150, 10, kFile10),
     Ending::Open,
     "answer=8150"},
    {"CutMidFile",
     {"--file-size=10", "--file-cut-after=5"},
     kViewerRequest,
     Slice(Whole(5, 8131, 10, kFile10), 0, 12 + 5),
     Ending::Closed,
     "gateway cut conn=1 file-bytes=5 stream-bytes=17"},
    {"CutOnAPieceBoundary",
     {"--file-size=10", "--piece-size=4", "--file-cut-after=4"},
     kViewerRequest,
     Piece(5, 10, 4, Slice(kFile10, 0, 4)),
     Ending::Closed,
     "gateway close conn=1 reason=file-cut"},
    {"StallInsideTheSecondPiece",
     {"--file-size=10", "--piece-size=4", "--file-stall-after=6"},
     kViewerRequest,
     Slice(ThreePieces(), 0, 20 + 16 + 2),
     Ending::Open,
     "gateway stall conn=1 file-bytes=6 stream-bytes=38"},
    {"StallHoldsBackLaterAnswers",
     {"--file-size=10", "--file-stall-after=0"},
     Cat({kViewerRequest, kVersionRequest}),
     Slice(Whole(5, 8131, 10, kFile10), 0, 12),
     Ending::Open,
     "gateway recv code=8120 qid=6"},
    {"LaterAnswerFollowsTheFile",
     {"--file-size=10", "--piece-size=4"},
     Cat({kViewerRequest, kVersionRequest}),
     Cat({ThreePieces(), kVersionAnswer}),
     Ending::Open,
     "gateway send code=8121 qid=6"},
    {"StrayBeforeTheFile",
     {"--file-size=10", "--stray=8130:8121"},
     kViewerRequest,
     Cat({Frame(5, 8121), Whole(5, 8131, 10, kFile10)}),
     Ending::Open,
     "answer=8131"},
    {"MalformedRequestNotAnswered",
     {"--file-size=10"},
     Cat({Frame(5, 8130, Longs({0, 2, 343})), kVersionRequest}),
     kVersionAnswer,
     Ending::Open,
     "code=8130 qid=5 ok=0 answer=none reason=malformed"},
    {"RequestWithExtraFieldNotAnswered",
     {"--file-size=10"},
     Cat({Frame(5, 8148, Longs({3, 344, 0})), kVersionRequest}),
     kVersionAnswer,
     Ending::Open,
     "reason=malformed"},
    {"WithoutAFileNotAnswered",
     {},
     Cat({kViewerRequest, kVersionRequest}),
     kVersionAnswer,
     Ending::Open,
     "reason=no-file"},
    {"SilentCodeNotAnswered",
     {"--file-size=10", "--silent=8130"},
     Cat({kViewerRequest, kVersionRequest}),
     kVersionAnswer,
     Ending::Open,
     "reason=silent"},
    // 4 + 1,999,988 payload bytes: 2,000,000 in all, one above what a session accepts.
    {"WholeAnswerAboveTheSessionLimit",
     {"--file-size=1999985"},
     kViewerRequest,
     Whole(5, 8131, 1999985, SimFileBytes(1999985)),
     Ending::Open,
     "gateway send code=8131 qid=5 len=1999992"},
    {"LargeFileInLargePieces",
     {"--file-size=3000000", "--piece-size=1000000"},
     kViewerRequest,
     LargeInPieces(),
     Ending::Open,
     "messages=3"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FileTransfer, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileTransferSource, HandsOutTheGivenFile) {
    char path[] = "/tmp/vortiq-sim-file-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    const Bytes content = HexBytes("4d5a900003000000ff");
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
    // The file is written and closed before the simulator starts, so all nine bytes are in it by
    // then.
    Simulator sim({"--gateway=0", std::string("--file=") + path});
    ::unlink(path);
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    WireClient client(sim.GatewayPort());
    ASSERT_TRUE(client.Send(Cat({Opening(), Frame(3, 8148, Longs({3, 344}))})));
    // Nine bytes padded to 12, after a size word of 9.
    const Bytes expected = Whole(3, 8149, 9, content);
    EXPECT_EQ(client.Read(expected.size()), expected);
}

} // namespace
} // namespace vortiq::test
