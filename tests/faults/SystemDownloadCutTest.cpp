// The download of a client program from the System against a System that hangs up or
// falls silent after every byte of its answers: the download fails, nothing is left at
// the target or beside it, and the next good download through the same server object
// stores the program whole and executable.

#include "clients/SystemDownload.h"
#include "core/KXMsg.h"
#include "local/KXServer.h"
#include "tests/clients/TempFolder.h"
#include "tests/faults/CutPeer.h"
#include "tests/faults/FileMode.h"
#include "tests/local/LocalFixtures.h"
#include "tests/local/RecordingStatusSink.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vortiq {
namespace {

using namespace test;

// Replays the System's side of a client download through a CutPeer that stops after a chosen
// number of answer bytes, either hanging up or falling silent. For each DownloadCase,
// AnswerMessages builds the answer frames, DownloadTurns puts them behind the raw opening turn and
// a framed request, and CutOffsets picks the byte counts to cut at. Every attempt opens a new
// session on the fixture's single CKXServer and closes it before the peer is joined, so a failed
// download and the good one after it share that server. CutClock::Install runs before each faulty
// attempt; SetTickSource(nullptr) runs before each good one and in TearDown. A second suite sends
// whole answers whose sizes contradict their bytes, then a good file.
constexpr size_t kOpeningLineSize = 21;
// Above the downloads' 15,000 ms of inactivity and the query's ten minutes.
constexpr uint32_t kLeapMs = 700000;
// Name of the stored program inside the temp folder; after a good download it must be the folder's
// only entry.
constexpr char kTargetName[] = "KXCONFIG.EXE";

// How the System answers: one whole-file message, a run of file pieces, or a query-file message in
// reply to the query request that DownloadByQuery sends.
enum class Way { kWholeFile, kPieces, kByQuery };

struct DownloadCase {
    const char* name;
    Way way;
    size_t fileSize;
    size_t pieceSize; // kPieces only
    // Whether the peer hangs up or falls silent once the cut is reached.
    CutMode mode;
    // False: every byte offset. True: the offsets around each message's start and end and
    // a few inside each body, for files too large to cut everywhere.
    bool sampled;
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const DownloadCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The System's answers, one message after another, for a file of these bytes.
std::vector<std::vector<uint8_t>> AnswerMessages(const DownloadCase& c, const std::string& file,
                                                 uint16_t queryId) {
    // Every message's size field carries the whole file size, not the size of its own part.
    const auto size = static_cast<uint32_t>(file.size());
    switch (c.way) {
    case Way::kWholeFile:
        // Whole-file answer: the 32-bit size, then every byte of the file, under the query id of
        // the request.
        return {MakeFrame(kMsgConfiguratorFile, Concat({Le32(size), Bytes(file)}), queryId)};
    case Way::kByQuery:
        return {MakeFrame(kMsgConfiguratorQueryFile, Concat({Le32(size), Bytes(file)}), queryId)};
    case Way::kPieces:
        break;
    }
    std::vector<std::vector<uint8_t>> pieces;
    // A 13-byte file with pieceSize 5 yields pieces of 5, 5 and 3 bytes; substr stops at the end
    // of the file, so the last piece takes what is left.
    for (size_t at = 0; at < file.size(); at += c.pieceSize) {
        std::vector<uint8_t> piece = Bytes(file.substr(at, c.pieceSize));
        const auto length = static_cast<uint32_t>(piece.size());
        // The length field keeps the real count, while the body is zero-filled out to Pad4 of it.
        piece.resize(CKXMSG::Pad4(length), 0);
        pieces.push_back(
            MakeFrame(kMsgFilePiece, Concat({Le32(size), Le32(length), piece}), queryId));
    }
    return pieces;
}

std::vector<Turn> DownloadTurns(const DownloadCase& c, const std::string& file) {
    // Only the by-query way expects a query request; the other two ways expect the configurator
    // request.
    const uint16_t request =
        c.way == Way::kByQuery ? kMsgConfiguratorQuery : kMsgConfiguratorRequest;
    // The answer is built when the request frame arrives, so every message echoes the query id the
    // client chose. All messages are joined into one byte run, so a cut can fall anywhere,
    // including across message boundaries.
    return {RawTurn(kOpeningLineSize), FrameTurn(request, [c, file](const Frame& frame) {
                std::vector<uint8_t> all;
                for (const auto& message : AnswerMessages(c, file, frame.queryId)) {
                    all.insert(all.end(), message.begin(), message.end());
                }
                return all;
            })};
}

// Returns ascending positions in the joined answers after which the peer cuts. The set drops the
// duplicates that the sampled ranges produce when a message is short.
std::vector<size_t> CutOffsets(const DownloadCase& c, const std::string& file) {
    std::set<size_t> offsets;
    size_t start = 0;
    // The total is summed first so that positions can be limited to the answers' real length.
    size_t total = 0;
    for (const auto& message : AnswerMessages(c, file, 1)) {
        total += message.size();
    }
    for (const auto& message : AnswerMessages(c, file, 1)) {
        const size_t end = start + message.size();
        if (!c.sampled) {
            for (size_t at = start; at < end; ++at) {
                offsets.insert(at);
            }
        } else {
            // Header and the size fields that follow it, the last bytes of the body, and
            // seven points inside.
            for (size_t at = start; at < std::min(end, start + 20); ++at) {
                offsets.insert(at);
            }
            // Takes up to four final bytes; the bound on the message size keeps end - back from
            // stepping before the start of the message.
            for (size_t back = 1; back <= 4 && back <= message.size(); ++back) {
                offsets.insert(end - back);
            }
            for (size_t part = 1; part < 8; ++part) {
                // Seven points, one at each eighth of the message; a 400,000-byte message gives
                // start + 50,000 through start + 350,000.
                offsets.insert(start + message.size() * part / 8);
            }
        }
        start = end;
    }
    std::vector<size_t> list;
    for (const size_t at : offsets) {
        // Only positions short of the total cut anything; a cut at the total would let the whole
        // answer through.
        if (at < total) {
            list.push_back(at);
        }
    }
    return list;
}

// Adds nothing to CDownloadTracker; DownloadClient is given one as its tracker.
class NeverCancelled : public CDownloadTracker {};

class SystemDownloadCutTest : public ::testing::TestWithParam<DownloadCase> {
protected:
    // Each test gets its own temp folder and its own server, with the target path inside that
    // folder.
    void SetUp() override {
        ASSERT_TRUE(folder.Ok());
        server = CKXServer::Create();
        ASSERT_NE(server, nullptr);
        target = folder / kTargetName;
    }
    void TearDown() override {
        // Puts back the real tick source so that a CutClock installed by the last cut does not
        // outlive the test.
        SetTickSource(nullptr);
        if (server) {
            server->DisconnectSession();
        }
    }

    // The download of the case over a fresh session to `system`.
    bool Download(CutPeer& system, RecordingStatusSink& sink) {
        // Each download connects the server's session socket afresh to the peer's loopback port.
        if (!server->GetSessionSocket()->Connect(Loopback(system.Port()), kInvalidSocket,
                                                 nullptr)) {
            ADD_FAILURE() << "no session";
            return false;
        }
        NeverCancelled tracker;
        // By-query downloads report to the sink; the other ways go through DownloadClient with the
        // tracker.
        const bool stored = GetParam().way == Way::kByQuery
                                ? DownloadByQuery(target, &sink)
                                : DownloadClient(true, target, &tracker, false);
        // The session is closed before Join waits for the peer's script to end.
        server->DisconnectSession();
        system.Join();
        return stored;
    }

    // A full, uncut download under the real clock must store the file exactly, with mode 0755, as
    // the folder's only entry. Removing the file afterwards leaves the folder empty for the next
    // cut.
    void ExpectGoodDownload(const std::string& file) {
        SetTickSource(nullptr);
        CutPeer system(DownloadTurns(GetParam(), file), CutPeer::kWhole, CutMode::kHangUp, false);
        RecordingStatusSink sink;
        ASSERT_TRUE(Download(system, sink));
        EXPECT_TRUE(ReadFile(target) == file) << "the stored program differs";
        EXPECT_EQ(ModeOf(target), 0755u);
        EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{kTargetName});
        std::filesystem::remove(target);
    }

    TempFolder folder;
    std::string target;
    std::unique_ptr<CKXServer> server;
};

TEST_P(SystemDownloadCutTest, CutAnswerFailsLeavesNoFileAndTheNextDownloadSucceeds) {
    const DownloadCase& c = GetParam();
    const std::string file = PatternBytes(c.fileSize, 3);
    const std::vector<Turn> turns = DownloadTurns(c, file);
    // Small cases follow every cut with a good download, showing that the server recovers after
    // each one. Sampled cases check that only once, after the last cut.
    for (const size_t cut : CutOffsets(c, file)) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes of the answers");
        // Installed again for each cut because ExpectGoodDownload puts back the real clock.
        CutClock::Install(kLeapMs);
        CutPeer system(turns, cut, c.mode, true);
        RecordingStatusSink sink;
        EXPECT_FALSE(Download(system, sink));
        EXPECT_TRUE(system.WasCut());
        EXPECT_TRUE(FolderEntries(folder.Path()).empty()) << "a file was left behind";
        // gtest streams the message only when the check fails, so front() is read only when a line
        // exists.
        EXPECT_TRUE(sink.lines.empty()) << sink.lines.front();
        // The failed download must leave the server with one sink and nothing pending.
        EXPECT_EQ(server->GetSinkCount(), 1);
        EXPECT_EQ(server->GetPendingCount(), 0);
        if (!c.sampled) {
            ExpectGoodDownload(file);
        }
    }
    ExpectGoodDownload(file);
}

// The 13-byte files are cut at every offset, and in 5-byte pieces they give pieces of 5, 5 and 3
// bytes. The large cases are sampled; 1,200,003 bytes in pieces of 400,001 make exactly three
// pieces.
const DownloadCase kDownloadCases[] = {
    {"WholeFileHangUp", Way::kWholeFile, 13, 0, CutMode::kHangUp, false},
    {"WholeFileStall", Way::kWholeFile, 13, 0, CutMode::kStall, false},
    {"PiecesHangUp", Way::kPieces, 13, 5, CutMode::kHangUp, false},
    {"PiecesStall", Way::kPieces, 13, 5, CutMode::kStall, false},
    {"ByQueryHangUp", Way::kByQuery, 13, 0, CutMode::kHangUp, false},
    {"ByQueryStall", Way::kByQuery, 13, 0, CutMode::kStall, false},
    {"LargeWholeFileHangUp", Way::kWholeFile, 1500001, 0, CutMode::kHangUp, true},
    {"LargePiecesHangUp", Way::kPieces, 1200003, 400001, CutMode::kHangUp, true},
    {"LargePiecesStall", Way::kPieces, 1200003, 400001, CutMode::kStall, true},
    {"LargeByQueryHangUp", Way::kByQuery, 1500001, 0, CutMode::kHangUp, true},
};

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Faults, SystemDownloadCutTest, ::testing::ValuesIn(kDownloadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Answers that claim more than they hold or than any program needs

struct OversizedCase {
    const char* name;
    // Builds the full answer bytes for the query id of the request.
    std::function<std::vector<uint8_t>(uint16_t queryId)> answer;
};

void PrintTo(const OversizedCase& c, std::ostream* os) {
    *os << c.name;
}

// Unlike AnswerMessages, the total and length fields are taken as given, so they can contradict
// the bytes. The padding follows the bytes actually sent.
std::vector<uint8_t> Piece(uint32_t total, uint32_t length, const std::string& bytes,
                           uint16_t queryId) {
    std::vector<uint8_t> data = Bytes(bytes);
    data.resize(CKXMSG::Pad4(static_cast<uint32_t>(data.size())), 0);
    return MakeFrame(kMsgFilePiece, Concat({Le32(total), Le32(length), data}), queryId);
}

class OversizedAnswerTest : public ::testing::TestWithParam<OversizedCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.Ok());
        server = CKXServer::Create();
        ASSERT_NE(server, nullptr);
        target = folder / kTargetName;
    }
    void TearDown() override {
        SetTickSource(nullptr);
        server->DisconnectSession();
    }

    bool Download(const std::vector<Turn>& turns, bool faulty) {
        if (faulty) {
            // A faulty answer runs under CutClock, so a client still waiting for announced bytes
            // times out; the good download runs under the real clock.
            CutClock::Install(kLeapMs);
        } else {
            SetTickSource(nullptr);
        }
        CutPeer system(turns, CutPeer::kWhole, CutMode::kStall, faulty);
        if (!server->GetSessionSocket()->Connect(Loopback(system.Port()), kInvalidSocket,
                                                 nullptr)) {
            ADD_FAILURE() << "no session";
            return false;
        }
        NeverCancelled tracker;
        const bool stored = DownloadClient(true, target, &tracker, false);
        server->DisconnectSession();
        system.Join();
        return stored;
    }

    TempFolder folder;
    std::string target;
    std::unique_ptr<CKXServer> server;
};

TEST_P(OversizedAnswerTest, DownloadFailsLeavesNoFileAndTheNextOneSucceeds) {
    const auto answer = GetParam().answer;
    EXPECT_FALSE(Download({RawTurn(kOpeningLineSize), FrameTurn(kMsgConfiguratorRequest,
                                                                [answer](const Frame& request) {
                                                                    return answer(request.queryId);
                                                                })},
                          true));
    EXPECT_TRUE(FolderEntries(folder.Path()).empty()) << "a file was left behind";
    // The rejected answer must leave the server's sink count at one.
    EXPECT_EQ(server->GetSinkCount(), 1);

    // A good 4,000-byte whole file through the same server must then be stored exactly and be
    // executable.
    const std::string file = PatternBytes(4000, 9);
    ASSERT_TRUE(Download({RawTurn(kOpeningLineSize),
                          FrameTurn(kMsgConfiguratorRequest,
                                    [&file](const Frame& request) {
                                        return MakeFrame(kMsgConfiguratorFile,
                                                         Concat({Le32(4000), Bytes(file)}),
                                                         request.queryId);
                                    })},
                         false));
    EXPECT_TRUE(ReadFile(target) == file) << "the stored program differs";
    EXPECT_EQ(ModeOf(target), 0755u);
}

// 0x7FFFFFF0 is 2,147,483,632, while 0xFFFFFFFF and 0x80000000 have the top bit set and read as -1
// and -2,147,483,648 when signed. Two 8-byte pieces give 16 bytes against a total of 10. One piece
// claims 1,000 bytes but carries 4, and one whole file claims 1,000,000 bytes but carries 10.
const OversizedCase kOversizedCases[] = {
    {"PieceTotalFarAboveAnyProgram", [](uint16_t id) { return Piece(0x7FFFFFF0u, 4, "abcd", id); }},
    {"NegativePieceTotal", [](uint16_t id) { return Piece(0xFFFFFFFFu, 4, "abcd", id); }},
    {"PiecesRunPastTheirTotal",
     [](uint16_t id) {
         return Concat({Piece(10, 8, "abcdefgh", id), Piece(10, 8, "ijklmnop", id)});
     }},
    {"PieceLongerThanItsMessage", [](uint16_t id) { return Piece(100, 1000, "abcd", id); }},
    {"WholeFileSizeAboveItsMessage",
     [](uint16_t id) {
         return MakeFrame(kMsgConfiguratorFile, Concat({Le32(1000000), Bytes("0123456789")}), id);
     }},
    {"NegativeWholeFileSize",
     [](uint16_t id) {
         return MakeFrame(kMsgConfiguratorFile, Concat({Le32(0x80000000u), Bytes("0123")}), id);
     }},
    {"MessageAboveTheSessionLimit",
     [](uint16_t id) {
         // A header announcing one byte more than the session takes, and a first stretch
         // of its payload.
         return Concat({Le16(id), Le16(kMsgConfiguratorFile), Le32(1999992),
                        std::vector<uint8_t>(4096, 0x5A)});
     }},
};

INSTANTIATE_TEST_SUITE_P(Faults, OversizedAnswerTest, ::testing::ValuesIn(kOversizedCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vortiq
