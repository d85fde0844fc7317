/*
 * Tests program downloads end to end. A scripted System peer on a thread, or a simulator logged in
 * over the local session, answers the download request, and DownloadClient, DownloadByQuery or
 * RunDownload drive the transfer. Other tests feed frames straight into CFileDownloader::OnMessage
 * without a session, to check piece handling and size checks in isolation. RecordingTracker and
 * RecordingStatus stand in for the window: they record progress and status, and they can leap the
 * fake clock or cancel after a set number of looks. That lets a test force the 15-second stall
 * rule without real waiting. Every test ends by checking either that the target holds the new
 * program with mode 0755, or that it is byte-for-byte as before with nothing left beside it.
 */
#include "clients/SystemDownload.h"

#include "clients/FileDownloader.h"
#include "local/KXServer.h"
#include "platform/Tick.h"
#include "tests/clients/TempFolder.h"
#include "tests/local/LocalFixtures.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestClock.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace vortiq {
namespace {

using test::Concat;
using test::Frame;
using test::Le32;
using test::LoopbackPeer;
using test::MakeFrame;

// The peer reads this many bytes before it expects any frame; if fewer arrive, it stops without
// answering.
constexpr size_t kOpeningLineSize = 21;
constexpr char kTargetName[] = "LUMIPANEL.EXE";
constexpr char kOldProgram[] = "the program that stood here before";
// The largest payload the session socket takes: 8 + payload is at most 1,999,999.
constexpr uint32_t kLargestPayload = 1999991;

// Copies a string's bytes unchanged, with no terminator.
std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Padded(std::vector<uint8_t> bytes) {
    // Grows the buffer to the length CKXMSG::Pad4 gives and fills the added bytes with zeros.
    bytes.resize(CKXMSG::Pad4(static_cast<uint32_t>(bytes.size())), 0);
    return bytes;
}

std::vector<uint8_t> WholeFilePayload(const std::string& file) {
    // A whole-file payload is the Le32 of the file size followed by the file bytes, with no
    // padding added here.
    return Concat({Le32(static_cast<uint32_t>(file.size())), Bytes(file)});
}

std::vector<uint8_t> PiecePayload(uint32_t total, const std::string& piece) {
    // A piece payload is the announced total, then the piece length, then the piece bytes padded
    // as Padded does.
    return Concat({Le32(total), Le32(static_cast<uint32_t>(piece.size())), Padded(Bytes(piece))});
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    // Masks off the file-type bits, so 0755 can be compared directly. A missing file yields 0,
    // which fails any mode check.
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Progress as the main window would see it, with a clock that may leap at every look
// and a Cancel that may come after a number of looks.
class RecordingTracker : public CDownloadTracker {
public:
    void OnProgress(int32_t done, int32_t total) override { progress.emplace_back(done, total); }
    // Each call counts as one look. The clock leaps by leapMs on every look once at least
    // leapAfterProgress reports have arrived, so a value of 0 makes it leap from the very first
    // look. Cancellation sticks once cancelAtLook is reached, and cancelAtLook 0 never cancels.
    bool IsCancelled() override {
        ++looks;
        if (leapMs > 0 && progress.size() >= leapAfterProgress) {
            test::FakeClock::now += leapMs;
        }
        if (cancelAtLook > 0 && looks >= cancelAtLook) {
            cancelled = true;
        }
        return cancelled;
    }

    std::vector<std::pair<int32_t, int32_t>> progress;
    int looks = 0;
    int cancelAtLook = 0;
    bool cancelled = false;
    uint32_t leapMs = 0;
    size_t leapAfterProgress = 0;
};

class RecordingStatus : public CStatusSink {
public:
    void OnStatus(std::string text) override { lines.push_back(std::move(text)); }
    // Allows exactly `allowed` calls. With allowed 3, the first three calls return true and the
    // fourth returns false.
    bool CanContinue() override { return ++calls <= allowed; }
    std::vector<std::string> lines;
    int calls = 0;
    int allowed = 1 << 30;
};

class SystemDownloadTest : public ::testing::Test {
protected:
    // What the System sends for one request; empty sends nothing.
    using Reply = std::function<std::vector<uint8_t>(const Frame&)>;

    void SetUp() override {
        ASSERT_TRUE(folder.Ok());
        server = CKXServer::Create();
        ASSERT_NE(server, nullptr);
        target = folder / kTargetName;
    }
    void TearDown() override {
        // Undoes the fake clock and the window pump so later tests see the normal sources again.
        SetTickSource(nullptr);
        SetWindowMessagePump(nullptr);
        if (server) {
            // The peer loop ends only when ReadFrame returns an incomplete frame, so the session
            // must be cut before Join, or Join would block.
            server->DisconnectSession();
        }
        if (system) {
            system->Join();
        }
        server.reset();
    }

    // A System on its own thread: it answers every request with reply(request) and keeps
    // the connection open until the session ends.
    void StartSystem(Reply reply) {
        system = std::make_unique<test::ScriptedPeer>([this, reply](LoopbackPeer& peer) {
            // The opening line is read and discarded before the first frame is expected.
            if (peer.Read(kOpeningLineSize).size() != kOpeningLineSize) {
                return;
            }
            for (;;) {
                const Frame request = test::ReadFrame(peer, 20000);
                if (!request.complete) {
                    return;
                }
                {
                    // The peer thread writes this list while the test thread reads it in
                    // SeenRequests, so both sides take the mutex.
                    std::lock_guard<std::mutex> lock(mutex);
                    requests.push_back(request);
                }
                const std::vector<uint8_t> bytes = reply(request);
                // An empty reply sends nothing, and the peer keeps waiting for the next request.
                // That is how the stall and sink tests get a silent System.
                if (!bytes.empty() && !peer.Write(bytes)) {
                    return;
                }
            }
        });
        ASSERT_TRUE(server->GetSessionSocket()->Connect(test::Loopback(system->Port()),
                                                        kInvalidSocket, nullptr));
    }

    // The requests the System saw, once the session is over.
    std::vector<Frame> SeenRequests() {
        // Cutting the session and joining the peer first guarantees that every request has been
        // recorded before the list is copied.
        server->DisconnectSession();
        system->Join();
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }

    void PutOldProgram() { ASSERT_TRUE(test::WriteFile(target, kOldProgram)); }
    // The target as it was before a failed download, and nothing else beside it.
    void ExpectOldProgramUntouched() {
        EXPECT_EQ(test::ReadFile(target), kOldProgram);
        // Requiring the target to be the only entry also catches a temporary file left behind by
        // the failed download.
        EXPECT_EQ(test::FolderEntries(folder.Path()), std::vector<std::string>{kTargetName});
    }
    void ExpectStoredProgram(const std::string& bytes) {
        EXPECT_TRUE(test::ReadFile(target) == bytes) << "the stored program differs";
        // The stored program must be executable.
        EXPECT_EQ(ModeOf(target), 0755u);
        EXPECT_EQ(test::FolderEntries(folder.Path()), std::vector<std::string>{kTargetName});
    }

    void UseFakeClock() {
        // The clock starts at 1000 rather than 0, and the value is set before the tick source
        // switches to it.
        test::FakeClock::now = 1000;
        SetTickSource(&test::FakeClock::Tick);
    }

    test::TempFolder folder;
    std::string target;
    std::unique_ptr<CKXServer> server;
    std::unique_ptr<test::ScriptedPeer> system;
    std::mutex mutex;
    std::vector<Frame> requests;
};

// ---------------------------------------------------------------------------------------
// Whole-file answers over the session

struct WholeFileCase {
    const char* name;
    bool configurator;
    bool altViewer;
    uint16_t requestCode;
    std::vector<uint32_t> requestFields;
    uint16_t answerCode;
};

class WholeFileTest : public SystemDownloadTest,
                      public ::testing::WithParamInterface<WholeFileCase> {};

TEST_P(WholeFileTest, AnswerAtTheSessionLimitReplacesTheTargetAndIsExecutable) {
    const WholeFileCase& c = GetParam();
    // The file is 1,999,987 bytes. With its 4-byte size field in front, the answer payload is
    // exactly kLargestPayload, the largest the session socket takes.
    const std::string file = test::PatternBytes(kLargestPayload - 4, 7);
    PutOldProgram();
    StartSystem([&](const Frame& request) {
        return MakeFrame(c.answerCode, WholeFilePayload(file), request.queryId);
    });
    RecordingTracker tracker;

    ASSERT_TRUE(DownloadClient(c.configurator, target, &tracker, c.altViewer));

    ExpectStoredProgram(file);
    ASSERT_FALSE(tracker.progress.empty());
    int32_t previous = 0;
    for (const auto& [done, total] : tracker.progress) {
        // The reported total is the size of the answer payload, which includes the 4-byte size
        // field, not the size of the file alone.
        EXPECT_EQ(total, static_cast<int32_t>(kLargestPayload));
        EXPECT_GE(done, previous);
        EXPECT_LE(done, total);
        previous = done;
    }
    // After the download ends, the downloader must have detached from the session socket's message
    // tracker and left the router, leaving only the one sink that was there before.
    EXPECT_EQ(server->GetSessionSocket()->GetMessageTracker(), nullptr);
    EXPECT_EQ(server->GetSinkCount(), 1); // the downloader has left the router

    const std::vector<Frame> seen = SeenRequests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, c.requestCode);
    std::vector<uint8_t> fields;
    // The expected request payload is each field as Le32, in order.
    for (const uint32_t field : c.requestFields) {
        fields = Concat({fields, Le32(field)});
    }
    EXPECT_EQ(seen[0].payload, fields);
    EXPECT_NE(seen[0].queryId, 0);
    EXPECT_NE(seen[0].queryId, CSocketSink::kNoSinkId);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WholeFileTest,
    ::testing::Values(WholeFileCase{"Viewer", false, false, 8130, {0, 2, 344}, 8131},
                      WholeFileCase{"AltViewer", false, true, 8152, {0, 2, 344}, 8132},
                      WholeFileCase{"Configurator", true, false, 8148, {3, 344}, 8149},
                      WholeFileCase{
                          "ConfiguratorIgnoresAltViewer", true, true, 8148, {3, 344}, 8149}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Pieces

TEST_F(SystemDownloadTest, PieceSeriesReportsProgressBeforeEachPieceAndWritesAfterTheLast) {
    const std::string file = test::PatternBytes(10000, 3);
    RecordingTracker tracker;
    // No session is used: frames go straight to OnMessage, tagged with the downloader's own sink
    // ID so it accepts them.
    CFileDownloader downloader(&tracker, target);
    const uint16_t id = downloader.GetSinkId();
    const size_t pieces[][2] = {{0, 4000}, {4000, 4000}, {8000, 2000}};

    for (int i = 0; i < 3; ++i) {
        // The folder stays empty until the last piece arrives, which shows that pieces are held in
        // memory and the target is written only once.
        EXPECT_TRUE(test::FolderEntries(folder.Path()).empty()) << "written before piece " << i;
        const std::vector<uint8_t> frame =
            MakeFrame(8301, PiecePayload(10000, file.substr(pieces[i][0], pieces[i][1])), id);
        CKXMSG piece(frame.data(), static_cast<uint32_t>(frame.size()));
        downloader.OnMessage(piece);
    }

    EXPECT_EQ(downloader.GetState(), CFileDownloader::kDone);
    // Each report gives the bytes held before that piece: 0, then 4000, then 8000. No report of
    // 10000 follows the last piece.
    const std::vector<std::pair<int32_t, int32_t>> expected{
        {0, 10000}, {4000, 10000}, {8000, 10000}};
    EXPECT_EQ(tracker.progress, expected);
    ExpectStoredProgram(file);
}

TEST_F(SystemDownloadTest, PieceSeriesOverTheSessionIsStored) {
    const std::string file = test::PatternBytes(10000, 4);
    StartSystem([&](const Frame& request) {
        // All three pieces go out in one write, so the downloader has to split them from a single
        // read.
        return Concat(
            {MakeFrame(8301, PiecePayload(10000, file.substr(0, 4000)), request.queryId),
             MakeFrame(8301, PiecePayload(10000, file.substr(4000, 4000)), request.queryId),
             MakeFrame(8301, PiecePayload(10000, file.substr(8000)), request.queryId)});
    });
    RecordingTracker tracker;

    ASSERT_TRUE(DownloadClient(false, target, &tracker, false));

    const std::vector<std::pair<int32_t, int32_t>> expected{
        {0, 10000}, {4000, 10000}, {8000, 10000}};
    EXPECT_EQ(tracker.progress, expected);
    ExpectStoredProgram(file);
}

TEST_F(SystemDownloadTest, MessageForAnotherQueryIdIsIgnored) {
    CFileDownloader downloader(nullptr, target);
    const std::vector<uint8_t> frame =
        MakeFrame(8150, {}, static_cast<uint16_t>(downloader.GetSinkId() + 1));
    CKXMSG other(frame.data(), static_cast<uint32_t>(frame.size()));

    downloader.OnMessage(other);

    EXPECT_EQ(downloader.GetState(), CFileDownloader::kRunning);
}

// ---------------------------------------------------------------------------------------
// Sizes from the System that the message or the buffer cannot back

struct BadSizeCase {
    const char* name;
    uint16_t code;
    std::vector<std::vector<uint8_t>> payloads; // sent in this order
};

class BadSizeTest : public SystemDownloadTest, public ::testing::WithParamInterface<BadSizeCase> {};

TEST_P(BadSizeTest, FailsAndLeavesTheTargetAsItWas) {
    const BadSizeCase& c = GetParam();
    PutOldProgram();
    RecordingTracker tracker;
    CFileDownloader downloader(&tracker, target);

    for (const std::vector<uint8_t>& payload : c.payloads) {
        // Each payload in the case goes to the same downloader in order, so a later message can
        // fail after an earlier one was accepted.
        const std::vector<uint8_t> frame = MakeFrame(c.code, payload, downloader.GetSinkId());
        CKXMSG message(frame.data(), static_cast<uint32_t>(frame.size()));
        downloader.OnMessage(message);
    }

    EXPECT_EQ(downloader.GetState(), CFileDownloader::kFailed);
    ExpectOldProgramUntouched();
}

// Ten bytes, used as a small file or piece body.
const std::string kTen = "0123456789";

INSTANTIATE_TEST_SUITE_P(
    Sizes, BadSizeTest,
    ::testing::Values(
        BadSizeCase{"WholeSizeBeyondPayload", 8131, {Concat({Le32(13), Padded(Bytes(kTen))})}},
        BadSizeCase{"WholeSizeNegative", 8131, {Concat({Le32(0xFFFFFFF6u), Bytes(kTen)})}},
        BadSizeCase{"WholeSizeZero", 8149, {Le32(0)}},
        BadSizeCase{"WholeSizeMissing", 8132, {{1, 0}}},
        BadSizeCase{"PieceTotalNegative", 8301, {PiecePayload(0x80000000u, kTen)}},
        BadSizeCase{"PieceTotalZero", 8301, {PiecePayload(0, "")}},
        BadSizeCase{"PieceTotalHuge", 8301, {PiecePayload(0x7FFFFFFFu, kTen)}},
        BadSizeCase{"PieceTotalAboveLimit",
                    8301,
                    {PiecePayload(CFileDownloader::kMaxProgramSize + 1u, kTen)}},
        BadSizeCase{
            "PieceLengthNegative", 8301, {Concat({Le32(100), Le32(0xFFFFFFFCu), Bytes(kTen)})}},
        BadSizeCase{
            "PieceLengthBeyondPayload", 8301, {Concat({Le32(100), Le32(13), Padded(Bytes(kTen))})}},
        BadSizeCase{"PieceHeaderCut", 8301, {Le32(100)}},
        BadSizeCase{"PiecePastTotal", 8301, {PiecePayload(8, kTen)}},
        BadSizeCase{"LaterPiecePastTotal",
                    8301,
                    {PiecePayload(12, kTen.substr(0, 8)), PiecePayload(12, kTen.substr(0, 8))}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemDownloadTest, TargetThatCannotBeCreatedFails) {
    // The parent folder "missing" does not exist, so the target cannot be opened.
    CFileDownloader downloader(nullptr, folder / "missing/LUMIPANEL.EXE");
    const std::vector<uint8_t> frame =
        MakeFrame(8131, WholeFilePayload(kTen), downloader.GetSinkId());
    CKXMSG answer(frame.data(), static_cast<uint32_t>(frame.size()));

    downloader.OnMessage(answer);

    EXPECT_EQ(downloader.GetState(), CFileDownloader::kFailed);
    // Failing to create the target must not leave the folder or any file behind.
    EXPECT_TRUE(test::FolderEntries(folder.Path()).empty());
}

// ---------------------------------------------------------------------------------------
// Ways a download ends without a program

TEST_F(SystemDownloadTest, UnexpectedAnswerCodeFailsAtOnce) {
    // The frozen clock means only the rejected code can end this download.
    UseFakeClock(); // frozen: no time-out can end this download
    PutOldProgram();
    StartSystem([](const Frame& request) { return MakeFrame(8150, Le32(0), request.queryId); });
    RecordingTracker tracker;

    EXPECT_FALSE(DownloadClient(false, target, &tracker, false));

    // The download fails on its own, without cancellation, and the session stays up.
    EXPECT_FALSE(tracker.cancelled);
    EXPECT_TRUE(server->IsSessionConnected());
    ExpectOldProgramUntouched();
}

struct StallCase {
    const char* name;
    // What the System sends before it falls silent, given the request's query ID.
    std::function<std::vector<uint8_t>(uint16_t)> bytes;
    // Progress reports the tracker sees before the clock starts to run.
    size_t progressBeforeStall;
    // Turns of the wait, at 500 ms each, when they are known: 15,000 ms is not yet
    // "more than 15,000 ms". 0: not known.
    int looks;
};

class StallTest : public SystemDownloadTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StallTest, FifteenSecondsWithoutNewBytesEndTheDownload) {
    const StallCase& c = GetParam();
    UseFakeClock();
    PutOldProgram();
    StartSystem([&](const Frame& request) { return c.bytes(request.queryId); });
    RecordingTracker tracker;
    // Each look moves the clock 500 ms. With progressBeforeStall 0, the leaps start at once, so
    // after 30 looks the clock is 15,000 ms past the start and the 31st look is the first past the
    // limit.
    tracker.leapMs = 500;
    tracker.leapAfterProgress = c.progressBeforeStall;
    // If the stall rule never fires, the tracker cancels at look 200. The cancelled check below
    // then fails instead of the test hanging.
    tracker.cancelAtLook = 200; // a download that never times out ends here instead

    EXPECT_FALSE(DownloadClient(false, target, &tracker, false));

    EXPECT_FALSE(tracker.cancelled) << "the stall did not end the download";
    EXPECT_GE(tracker.progress.size(), c.progressBeforeStall);
    if (c.looks > 0) {
        EXPECT_EQ(tracker.looks, c.looks);
    }
    EXPECT_TRUE(server->IsSessionConnected());
    // A stall ends the download but keeps the session, and the downloader must still have detached
    // from the tracker.
    EXPECT_EQ(server->GetSessionSocket()->GetMessageTracker(), nullptr);
    ExpectOldProgramUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, StallTest,
    ::testing::Values(
        StallCase{"NoAnswer", [](uint16_t) { return std::vector<uint8_t>{}; }, 0, 31},
        StallCase{"MidWholeFileAnswer",
                  [](uint16_t id) {
                      std::vector<uint8_t> frame =
                          MakeFrame(8131, WholeFilePayload(test::PatternBytes(100000)), id);
                      // The frame is cut to 50,000 of its more than 100,000 bytes. A progress
                      // report arrives, and the rest never does.
                      frame.resize(50000);
                      return frame;
                  },
                  1, 0},
        StallCase{"AfterFirstPiece",
                  [](uint16_t id) { return MakeFrame(8301, PiecePayload(20, kTen), id); }, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemDownloadTest, TrackerCancelEndsTheWaitAndKeepsTheSession) {
    PutOldProgram();
    StartSystem([](const Frame& request) {
        return MakeFrame(8301, PiecePayload(20, kTen), request.queryId);
    });
    RecordingTracker tracker;
    tracker.cancelAtLook = 50;
    // Static so the captureless lambda can count, and reset to 0 here because the value would
    // otherwise carry over between runs.
    static std::atomic<int> pumped{0};
    pumped = 0;
    SetWindowMessagePump([] { ++pumped; });

    EXPECT_FALSE(DownloadClient(false, target, &tracker, false));

    EXPECT_EQ(tracker.looks, 50);
    // 50 looks but 49 pumps: the turn on which cancellation ends the wait runs no pump.
    EXPECT_EQ(pumped, 49); // one window pass per turn of the wait
    EXPECT_TRUE(server->IsSessionConnected());
    EXPECT_EQ(server->GetSessionSocket()->GetMessageTracker(), nullptr);
    ExpectOldProgramUntouched();
}

TEST_F(SystemDownloadTest, LostSessionDisconnectsAndUnregisters) {
    PutOldProgram();
    // A header announcing more than the session socket takes ends the connection.
    StartSystem([](const Frame& request) {
        // A bare frame header with the answer code and a size of 2,000,000, which exceeds the
        // session socket's limit.
        return Concat({test::Le16(request.queryId), test::Le16(8131), Le32(2000000)});
    });
    RecordingTracker tracker;
    CFileDownloader downloader(&tracker, target);
    // The request is built by hand, with the same fields the viewer whole-file case expects, so
    // RunDownload can be called on a downloader the test holds.
    CKXMSG request(downloader.GetSinkId(), kMsgViewerRequest);
    request.WriteLong(0);
    request.WriteLong(2);
    request.WriteLong(344);

    EXPECT_FALSE(RunDownload(downloader, request));

    EXPECT_FALSE(server->IsSessionConnected());
    // Even when the session is lost, the downloader unregisters and detaches.
    EXPECT_EQ(server->GetSinkCount(), 1);
    EXPECT_EQ(server->GetSessionSocket()->GetMessageTracker(), nullptr);
    ExpectOldProgramUntouched();
}

TEST_F(SystemDownloadTest, WithoutSessionNothingIsSent) {
    PutOldProgram();
    RecordingTracker tracker;

    // No System was started, so there is no session. Zero looks shows the call returns before it
    // would wait.
    EXPECT_FALSE(DownloadClient(true, target, &tracker, false));

    EXPECT_EQ(tracker.looks, 0);
    ExpectOldProgramUntouched();
}

// ---------------------------------------------------------------------------------------
// Activity while a whole-file answer arrives

TEST_F(SystemDownloadTest, OnlyNewBytesOfAWholeFileAnswerCountAsActivity) {
    UseFakeClock();
    RecordingTracker tracker;
    CFileDownloader downloader(&tracker, target);
    const uint16_t id = downloader.GetSinkId();
    struct Look {
        uint16_t code;
        int32_t received;
        bool refreshes;
    };
    // The clock moves 1000 ms before each report, so a refresh shows as the current time. Only
    // codes 8131 and 8149 are reported as progress, and 8131 with no new bytes is reported without
    // refreshing.
    const Look looks[] = {
        {8131, 100, true},   // first bytes
        {8131, 100, false},  // nothing new
        {8131, 900, true},   // more bytes
        {8301, 1000, false}, // pieces count when they arrive whole
        {8121, 1000, false}, // not a program
        {8149, 900, true},   // another answer under way
    };
    for (const Look& look : looks) {
        const Tick before = downloader.GetLastActivity();
        test::FakeClock::now += 1000;
        downloader.OnMessageProgress(look.code, id, look.received, 5000);
        EXPECT_EQ(downloader.GetLastActivity(), look.refreshes ? test::FakeClock::now : before)
            << look.code << " with " << look.received << " bytes";
    }
    const std::vector<std::pair<int32_t, int32_t>> expected{
        {100, 5000}, {100, 5000}, {900, 5000}, {900, 5000}};
    EXPECT_EQ(tracker.progress, expected);
}

// ---------------------------------------------------------------------------------------
// The configurator by one query

TEST_F(SystemDownloadTest, DownloadByQueryStoresTheAnswerAndSaysSo) {
    // An odd size, so the padding of the answer is real and must not end up in the stored file.
    const std::string file = test::PatternBytes(300001, 9);
    PutOldProgram();
    StartSystem([&](const Frame& request) {
        return MakeFrame(8247, Padded(WholeFilePayload(file)), request.queryId);
    });
    RecordingStatus status;

    ASSERT_TRUE(DownloadByQuery(target, &status));

    ExpectStoredProgram(file);
    EXPECT_EQ(status.lines, std::vector<std::string>{"Download Complete"});
    const std::vector<Frame> seen = SeenRequests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, 8246);
    // The query request carries a single field, Le32(3).
    EXPECT_EQ(seen[0].payload, Le32(3));
}

struct QueryFailureCase {
    const char* name;
    std::function<std::vector<uint8_t>(uint16_t)> answer;
    int sinkAllows;
};

class QueryFailureTest : public SystemDownloadTest,
                         public ::testing::WithParamInterface<QueryFailureCase> {};

TEST_P(QueryFailureTest, FailsWithoutTouchingTheTarget) {
    const QueryFailureCase& c = GetParam();
    PutOldProgram();
    StartSystem([&](const Frame& request) { return c.answer(request.queryId); });
    RecordingStatus status;
    status.allowed = c.sinkAllows;

    EXPECT_FALSE(DownloadByQuery(target, &status));

    // A failed query writes no status lines at all.
    EXPECT_TRUE(status.lines.empty());
    ExpectOldProgramUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, QueryFailureTest,
    ::testing::Values(
        QueryFailureCase{"WrongCode",
                         [](uint16_t id) { return MakeFrame(8131, WholeFilePayload(kTen), id); },
                         1 << 30},
        QueryFailureCase{"SizeBeyondAnswer",
                         [](uint16_t id) {
                             return MakeFrame(8247, Concat({Le32(50), Padded(Bytes(kTen))}), id);
                         },
                         1 << 30},
        QueryFailureCase{"NegativeSize",
                         [](uint16_t id) {
                             return MakeFrame(8247, Concat({Le32(0xFFFFFFFFu), Bytes(kTen)}), id);
                         },
                         1 << 30},
        QueryFailureCase{"StatusSinkStops", [](uint16_t) { return std::vector<uint8_t>{}; }, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Against the simulator, logged in on the local session

class SimulatorDownloadTest : public SystemDownloadTest {
protected:
    bool StartSimulator(std::vector<std::string> options) {
        // These options always come first, ahead of the case's own.
        options.insert(options.begin(), {"--gateway=0", "--login=accept"});
        simulator = std::make_unique<test::Simulator>(std::move(options));
        if (!simulator->IsReady()) {
            ADD_FAILURE() << simulator->ErrorText();
            return false;
        }
        // Logs in over the local session through the simulator's gateway port.
        return server->ConnectLocal(test::Loopback(0).address, simulator->GatewayPort(), 0);
    }
    static std::string SimFile(size_t size) {
        // Builds the bytes the simulator is expected to serve for a file of that size, for
        // comparison with the target.
        const std::vector<uint8_t> bytes = test::SimFileBytes(size);
        return std::string(bytes.begin(), bytes.end());
    }

    std::unique_ptr<test::Simulator> simulator;
};

struct SimCase {
    const char* name;
    std::vector<std::string> options;
    bool configurator;
    bool altViewer;
    size_t fileSize; // 0: the download fails
};

class SimulatorCaseTest : public SimulatorDownloadTest,
                          public ::testing::WithParamInterface<SimCase> {};

TEST_P(SimulatorCaseTest, StoresTheProgramOrLeavesTheTargetAsItWas) {
    const SimCase& c = GetParam();
    ASSERT_TRUE(StartSimulator(c.options));
    PutOldProgram();
    RecordingTracker tracker;

    const bool stored = DownloadClient(c.configurator, target, &tracker, c.altViewer);

    if (c.fileSize > 0) {
        ASSERT_TRUE(stored);
        ExpectStoredProgram(SimFile(c.fileSize));
    } else {
        EXPECT_FALSE(stored);
        ExpectOldProgramUntouched();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Simulator, SimulatorCaseTest,
    ::testing::Values(
        SimCase{"ViewerWholeAtLimit", {"--file-size=1999984"}, false, false, 1999984},
        SimCase{"AltViewerWhole", {"--file-size=300001"}, false, true, 300001},
        SimCase{"ConfiguratorWhole", {"--file-size=500000"}, true, false, 500000},
        SimCase{
            "ViewerPieces", {"--file-size=1000003", "--piece-size=65536"}, false, false, 1000003},
        SimCase{"UnexpectedCode", {"--file-size=1000", "--file-answer-code=8150"}, false, false, 0},
        SimCase{
            "NegativeAnnouncedSize", {"--file-size=1000", "--file-announce=-1"}, true, false, 0},
        SimCase{"PieceLongerThanItsMessage",
                {"--file-size=1000", "--piece-size=256", "--piece-announce=512"},
                false,
                false,
                0},
        SimCase{"PiecesPastTotal",
                {"--file-size=1000", "--piece-size=256", "--file-announce=100"},
                false,
                false,
                0}),
    [](const auto& info) { return std::string(info.param.name); });

struct SimStallCase {
    const char* name;
    std::vector<std::string> options;
};

class SimulatorStallTest : public SimulatorDownloadTest,
                           public ::testing::WithParamInterface<SimStallCase> {};

TEST_P(SimulatorStallTest, EndsAfterFifteenSecondsWithoutBytes) {
    ASSERT_TRUE(StartSimulator(GetParam().options));
    UseFakeClock();
    PutOldProgram();
    RecordingTracker tracker;
    tracker.leapMs = 500;
    // The clock runs only after the first progress report, so part of the file arrives before the
    // stall is timed.
    tracker.leapAfterProgress = 1;
    tracker.cancelAtLook = 200;

    EXPECT_FALSE(DownloadClient(false, target, &tracker, false));

    EXPECT_FALSE(tracker.cancelled) << "the stall did not end the download";
    ExpectOldProgramUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Simulator, SimulatorStallTest,
    ::testing::Values(
        SimStallCase{"StallInWholeAnswer", {"--file-size=400000", "--file-stall-after=200000"}},
        SimStallCase{"CutInWholeAnswer", {"--file-size=400000", "--file-cut-after=200000"}},
        SimStallCase{"StallBetweenPieces",
                     {"--file-size=400000", "--piece-size=65536", "--file-stall-after=131072"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorDownloadTest, DownloadByQueryFetchesTheConfigurator) {
    ASSERT_TRUE(StartSimulator({"--file-size=700001"}));
    RecordingStatus status;

    ASSERT_TRUE(DownloadByQuery(target, &status));

    // Same expectations as the scripted query test, but the answer comes from the simulator's
    // 700,001-byte file.
    ExpectStoredProgram(SimFile(700001));
    EXPECT_EQ(status.lines, std::vector<std::string>{"Download Complete"});
}

} // namespace
} // namespace vortiq
