// The HTTP exchanges against servers that send too much or stop sending: the web
// download's fetcher and the address server. Each must end in its error result with its
// memory bounded and, for the download, no file left behind.

#include "clients/GetPage.h"
#include "clients/WebDownload.h"
#include "core/Endpoints.h"
#include "local/AddressServer.h"
#include "tests/clients/HttpPeer.h"
#include "tests/clients/TempFolder.h"
#include "tests/faults/CutClock.h"
#include "tests/faults/FileMode.h"
#include "tests/local/RecordingStatusSink.h"
#include "tests/support/ScriptedPeer.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <vector>

namespace vortiq {
namespace {

using namespace test;
using Lines = std::vector<std::string>;

// Above the fetcher's 60,000 ms and the address server's 30,000 ms.
constexpr uint32_t kLeapMs = 700000;
constexpr int64_t kBound = CHTMLPage::kMaxResponseBytes;
// What the server may still push into the socket buffers after the reader stopped.
constexpr int64_t kSocketSlack = 16 * 1024 * 1024;
// Turns of a reader's loop that still see the time stand once the server went silent:
// enough for the bytes it has delivered to be taken in before the time runs out.
constexpr int kGraceLooks = 64;
// A server that is never stopped gives up here, so a reader without a bound fails the
// test instead of filling the machine.
constexpr int64_t kStreamCap = 3 * kBound;

// The address sanitizer keeps freed memory in quarantine and adds its shadow, so there the
// resident size says nothing about what the code holds; the peak is measured elsewhere.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeMeasurable = false;
#else
constexpr bool kResidentSizeMeasurable = true;
#endif

// Resets the resident-set peak of this process; -1 where the kernel offers no reset.
int64_t ResetPeakKb() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good() ? 0 : -1;
}
int64_t PeakKb() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmHWM:") {
            int64_t kb = -1;
            status >> kb;
            return kb;
        }
    }
    return -1;
}
int64_t CurrentKb() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            int64_t kb = -1;
            status >> kb;
            return kb;
        }
    }
    return -1;
}

// Sends `unit` again and again until the client stops taking it or the cap is reached.
void Flood(HttpPeer::Connection& c, const std::string& unit, std::atomic<int64_t>& sent) {
    std::string batch;
    while (batch.size() < 65536) {
        batch += unit;
    }
    while (sent < kStreamCap && c.Send(batch)) {
        sent += static_cast<int64_t>(batch.size());
    }
}

const std::string kOkLine = "HTTP/1.0 200 OK\r\n";
const char kProgramName[] = "LUMIPANEL.EXE";

// After a fault, a well-behaved server: the next download stores the program whole.
void ExpectGoodWebDownload(const TempFolder& folder, const Endpoints& saved) {
    SetTickSource(nullptr);
    const std::string body = PatternBytes(kMinProgramBytes, 5);
    HttpPeer peer([&body](HttpPeer::Connection& c) {
        if (!c.ReadRequest().empty()) {
            c.Send(kOkLine + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        }
    });
    Endpoints endpoints = saved;
    endpoints.downloadHost = "127.0.0.1";
    endpoints.downloadPort = peer.Port();
    SetEndpoints(endpoints);
    const std::string target = folder / kProgramName;
    ASSERT_TRUE(DownloadClientFromWeb(kClientViewer, "4.0.1100.0", target, false));
    peer.Join();
    EXPECT_TRUE(ReadFile(target) == body) << "the stored program differs";
    EXPECT_EQ(ModeOf(target), 0755u);
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{kProgramName});
}

// ---------------------------------------------------------------------------------------
// Web server: oversized answers

struct OversizeCase {
    const char* name;
    std::string head; // sent first
    std::string unit; // then repeated until the client stops reading; empty: none
    std::string tail; // or this once, then the connection closes
    bool pageGiven;   // the fetcher returns the (unusable) response instead of none
};

void PrintTo(const OversizeCase& c, std::ostream* os) {
    *os << c.name;
}

class WebOversizeTest : public ::testing::TestWithParam<OversizeCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.Ok());
        saved = GetEndpoints();
    }
    void TearDown() override { SetEndpoints(saved); }

    std::unique_ptr<HttpPeer> Serve() {
        sent = 0;
        const OversizeCase c = GetParam();
        auto peer = std::make_unique<HttpPeer>([this, c](HttpPeer::Connection& connection) {
            if (connection.ReadRequest().empty() || !connection.Send(c.head)) {
                return;
            }
            sent += static_cast<int64_t>(c.head.size());
            if (!c.unit.empty()) {
                Flood(connection, c.unit, sent);
            } else if (connection.Send(c.tail)) {
                sent += static_cast<int64_t>(c.tail.size());
            }
        });
        Endpoints endpoints = saved;
        endpoints.downloadHost = "127.0.0.1";
        endpoints.downloadPort = peer->Port();
        SetEndpoints(endpoints);
        return peer;
    }

    TempFolder folder;
    Endpoints saved;
    std::atomic<int64_t> sent{0};
};

TEST_P(WebOversizeTest, FetchStaysWithinItsBoundAndTheDownloadLeavesNoFile) {
    const OversizeCase& c = GetParam();
    {
        std::unique_ptr<HttpPeer> peer = Serve();
        const int64_t before = CurrentKb();
        const bool measured = kResidentSizeMeasurable && ResetPeakKb() == 0 && before > 0;
        std::unique_ptr<CHTMLPage> page =
            GetPage("127.0.0.1", "GET / HTTP/1.0\r\n\r\n", peer->Port());
        const int64_t peak = PeakKb();
        EXPECT_EQ(page != nullptr, c.pageGiven);
        if (page) {
            EXPECT_LE(page->GetLength(), kBound);
        }
        page.reset();
        peer->Join();
        EXPECT_LE(sent.load(), kBound + kSocketSlack) << "the fetcher kept reading";
        if (measured && peak > 0) {
            // One response buffer at the bound, plus the copy of a growing buffer.
            EXPECT_LE((peak - before) * 1024, 2 * kBound + kSocketSlack);
        }
        EXPECT_EQ(peer->Accepted(), 1);
    }
    {
        std::unique_ptr<HttpPeer> peer = Serve();
        EXPECT_FALSE(
            DownloadClientFromWeb(kClientViewer, "4.0.1100.0", folder / kProgramName, false));
        peer->Join();
        EXPECT_TRUE(FolderEntries(folder.Path()).empty()) << "a file was left behind";
    }
    ExpectGoodWebDownload(folder, saved);
}

const OversizeCase kOversizeCases[] = {
    {"HeaderBlockFarAboveTheBound", kOkLine, "X-Filler: " + std::string(1000, 'x') + "\r\n", "",
     false},
    {"EndlessHeaderLine", kOkLine + "X-Endless: ", std::string(4096, 'a'), "", false},
    {"HugeContentLengthWithEndlessBody", kOkLine + "Content-Length: 2147483647\r\n\r\n",
     PatternBytes(4096), "", false},
    {"ContentLengthBeyond32BitsWithEndlessBody",
     kOkLine + "Content-Length: 99999999999999999999\r\n\r\n", PatternBytes(4096), "", false},
    {"HugeContentLengthThenClose", kOkLine + "Content-Length: 2000000000\r\n\r\n", "",
     PatternBytes(600000), true},
    {"ContentLengthAtTheBoundThenClose",
     kOkLine + "Content-Length: " + std::to_string(kBound - 5000) + "\r\n\r\n", "",
     PatternBytes(600000), true},
};

INSTANTIATE_TEST_SUITE_P(Faults, WebOversizeTest, ::testing::ValuesIn(kOversizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Web server: stalls

struct WebStallCase {
    const char* name;
    std::string sentBeforeSilence; // empty: silent from the start
    bool pageGiven;                // the fetcher returns what arrived once time is up
};

void PrintTo(const WebStallCase& c, std::ostream* os) {
    *os << c.name;
}

class WebStallTest : public ::testing::TestWithParam<WebStallCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.Ok());
        saved = GetEndpoints();
    }
    void TearDown() override {
        SetEndpoints(saved);
        SetTickSource(nullptr);
    }

    // Sends `bytes` (none: silent from the start), then falls silent until the client
    // closes; the clock starts running then.
    std::unique_ptr<HttpPeer> Serve(const std::string& bytes) {
        CutClock::Install(kLeapMs);
        auto peer = std::make_unique<HttpPeer>([bytes](HttpPeer::Connection& connection) {
            if (connection.ReadRequest().empty()) {
                return;
            }
            if (!bytes.empty() && (!connection.Send(bytes) || !connection.WaitDelivered())) {
                return;
            }
            CutClock::Start(bytes.empty() ? 0 : kGraceLooks);
            connection.HoldUntilClosed();
        });
        Endpoints endpoints = saved;
        endpoints.downloadHost = "127.0.0.1";
        endpoints.downloadPort = peer->Port();
        SetEndpoints(endpoints);
        return peer;
    }

    TempFolder folder;
    Endpoints saved;
};

TEST_P(WebStallTest, WaitEndsByTheTimeLimitAndTheDownloadLeavesNoFile) {
    const std::string& bytes = GetParam().sentBeforeSilence;
    {
        std::unique_ptr<HttpPeer> peer = Serve(bytes);
        std::unique_ptr<CHTMLPage> page =
            GetPage("127.0.0.1", "GET / HTTP/1.0\r\n\r\n", peer->Port());
        EXPECT_EQ(page != nullptr, GetParam().pageGiven);
        if (page) {
            EXPECT_EQ(std::string(page->GetBuffer(), static_cast<size_t>(page->GetLength())),
                      bytes);
        }
        peer->Join();
    }
    {
        std::unique_ptr<HttpPeer> peer = Serve(bytes);
        EXPECT_FALSE(
            DownloadClientFromWeb(kClientViewer, "4.0.1100.0", folder / kProgramName, false));
        peer->Join();
        EXPECT_TRUE(FolderEntries(folder.Path()).empty()) << "a file was left behind";
    }
    ExpectGoodWebDownload(folder, saved);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WebStallTest,
    ::testing::Values(WebStallCase{"SilentAfterTheRequest", "", false},
                      WebStallCase{"StopsInTheHeaders", kOkLine + "Content-Le", true},
                      WebStallCase{
                          "StopsInTheBody",
                          kOkLine + "Content-Length: 600000\r\n\r\n" + PatternBytes(200000), true}),
    [](const auto& info) { return std::string(info.param.name); });

// A body without a length ends when the server closes. A server that falls silent half-way
// instead leaves the fetcher, once its 60 s are up, with what arrived: however much that
// is, it is not the program.
TEST_F(WebStallTest, BodyWithoutLengthThatStopsIsNotStoredAsTheProgram) {
    std::unique_ptr<HttpPeer> peer = Serve(kOkLine + "\r\n" + PatternBytes(550000));
    EXPECT_FALSE(DownloadClientFromWeb(kClientViewer, "4.0.1100.0", folder / kProgramName, false));
    peer->Join();
    EXPECT_TRUE(FolderEntries(folder.Path()).empty()) << "a cut-off program was stored";
}

// ---------------------------------------------------------------------------------------
// Address server: oversized and stalled answers

// Until every byte sent has reached the launcher's socket.
void WaitDelivered(LoopbackPeer& peer) {
    for (int turn = 0; turn < 10000; ++turn) {
        int unacknowledged = 0;
        if (::ioctl(peer.Connection(), TIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

const std::string kName = "MyHouse";
const Lines kAddressOpening = {"Connecting to Address Server...", "Connected to Address Server OK",
                               "Waiting from response from Address Server..."};

size_t AddressRequestSize() {
    const std::string body = "USERNAME=" + kName;
    return std::string("POST /cgi-bin/getaddr.pl HTTP/1.0\r\n"
                       "User-Agent: Korvex\r\n"
                       "Host: 127.0.0.1\r\n"
                       "Content-Length: " +
                       std::to_string(body.size()) +
                       "\r\n"
                       "Cache-Control: no-cache\r\n"
                       "\r\n" +
                       body)
        .size();
}

struct AddressFaultCase {
    const char* name;
    std::string head; // sent first
    std::string unit; // then repeated until the launcher closes; empty: none
    bool stall;       // after head: silent until the launcher closes (the clock runs)
    Lines lines;      // after the opening lines
};

void PrintTo(const AddressFaultCase& c, std::ostream* os) {
    *os << c.name;
}

class AddressServerFaultTest : public ::testing::TestWithParam<AddressFaultCase> {
protected:
    void SetUp() override { saved = GetEndpoints(); }
    void TearDown() override {
        SetEndpoints(saved);
        SetTickSource(nullptr);
    }

    Endpoints saved;
};

TEST_P(AddressServerFaultTest, LookupEndsWithItsErrorLine) {
    const AddressFaultCase& c = GetParam();
    CutClock::Install(kLeapMs);
    std::atomic<int64_t> sent{0};
    ScriptedPeer server([&](LoopbackPeer& peer) {
        if (peer.Read(AddressRequestSize(), 10000).size() != AddressRequestSize() ||
            !peer.Write(c.head.data(), c.head.size())) {
            return;
        }
        sent += static_cast<int64_t>(c.head.size());
        if (c.stall) {
            WaitDelivered(peer);
            CutClock::Start(kGraceLooks);
        }
        while (!c.unit.empty() && sent < kStreamCap && peer.Write(c.unit.data(), c.unit.size())) {
            sent += static_cast<int64_t>(c.unit.size());
        }
        SawEndOfStream(peer, 20000);
    });
    Endpoints endpoints = saved;
    endpoints.addressServerHost = "127.0.0.1";
    endpoints.addressServerPort = server.Port();
    SetEndpoints(endpoints);

    RecordingStatusSink sink;
    SocketAddressIn address;
    std::string challenge = "unchanged";
    EXPECT_FALSE(LookupAddress(sink, kName, &address, &challenge));
    server.Join();
    Lines expected = kAddressOpening;
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(sink.lines, expected);
    EXPECT_EQ(challenge, "unchanged");
    EXPECT_LE(sent.load(), kAddressResponseSize + kSocketSlack) << "the launcher kept reading";

    // The next lookup, against a well-behaved server, finds the System.
    SetTickSource(nullptr);
    ScriptedPeer good([](LoopbackPeer& peer) {
        if (peer.Read(AddressRequestSize(), 10000).size() == AddressRequestSize()) {
            const std::string answer = kOkLine + "\r\n5|MyHouse|x|203.0.113.7|8443|a|b|chal\r\n";
            peer.Write(answer.data(), answer.size());
        }
        peer.CloseConnection();
    });
    endpoints.addressServerPort = good.Port();
    SetEndpoints(endpoints);
    RecordingStatusSink goodSink;
    EXPECT_TRUE(LookupAddress(goodSink, kName, &address, &challenge));
    good.Join();
    EXPECT_EQ(challenge, "chal");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AddressServerFaultTest,
    ::testing::Values(
        AddressFaultCase{"HeaderBlockInOneBurst",
                         kOkLine + "X-Filler: " + std::string(10000, 'x') + "\r\n\r\n",
                         "",
                         false,
                         {"Error: Overflow", "Done"}},
        AddressFaultCase{"EndlessHeaderLine",
                         kOkLine + "X-Endless: ",
                         std::string(100, 'a'),
                         false,
                         {"Error: Overflow", "Done"}},
        AddressFaultCase{"FullBufferThenMore",
                         kOkLine + "X-Filler: " + std::string(2000 - 10 - kOkLine.size(), 'x'),
                         "y",
                         false,
                         {"Error: Overflow", "Done"}},
        AddressFaultCase{"SilentAfterTheRequest",
                         "",
                         "",
                         true,
                         {"TimeOut Got 0 Bytes", "Error, Returned:", "", "Done"}},
        AddressFaultCase{"StopsInTheHeaders",
                         kOkLine + "X-Pa",
                         "",
                         true,
                         {"TimeOut Got 21 Bytes", "Error: Cant find data", "Done"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vortiq
