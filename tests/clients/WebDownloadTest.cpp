/*
 * Tests the download of client programs over HTTP by pointing the global download endpoints at a
 * local server. The server is either a scripted HttpPeer that sends fixed raw answers and records
 * the requests, or an nginx instance serving real files. SetUp swaps in test endpoints and
 * TearDown restores the saved ones. Each test starts its server first, then calls UsePort with its
 * port, then calls DownloadClientFromWeb. The tests cover the exact request bytes, the 500000-byte
 * minimum body, rejected answers that leave an existing file alone, repeated timeouts, length
 * handling, the 0755 mode, refused folder names, redirects, and a temp folder holding nothing
 * unexpected.
 */
#include "clients/WebDownload.h"

#include "core/Endpoints.h"
#include "platform/Tick.h"
#include "tests/clients/HttpPeer.h"
#include "tests/clients/NginxServer.h"
#include "tests/clients/TempFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vortiq {
namespace {

using test::HttpPeer;
using test::NginxServer;
using test::PatternBytes;
using test::ReadFile;

// Version folder that goes into the request path, e.g. "/downloads/5_2_562_0/KXCONFIG.EXE" in the
// expected request below.
const std::string kVersion = "5_2_562_0";

// Smallest valid 200 answer; the Content-Length is taken from the body, so a 500000-byte body
// gives "Content-Length: 500000".
std::string Ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Answers one request with `response`, then closes.
HttpPeer::Script Answer(std::string response) {
    // The response is moved into the closure so the script owns it after Answer returns; the peer
    // runs the script later, on its own connection.
    return [response = std::move(response)](HttpPeer::Connection& c) {
        // The request is read before answering, matching the client's send-then-receive order.
        c.ReadRequest();
        c.Send(response);
    };
}

// Keeps permission bits plus setuid, setgid and sticky (07777), so 0755 is compared exactly. A
// failed stat gives -1, so a missing file never matches a mode.
int ModeOf(const std::string& path) {
    struct stat info {};
    // The info struct is zero-initialised so that a failed stat never exposes uninitialised bits.
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// Fixture shared by the scripted-peer tests and, through WebDownloadNginxTest, by the nginx tests.
class WebDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the folder, m_path is empty and `folder / "LUMIPANEL.EXE"` would yield
        // "/LUMIPANEL.EXE" at the filesystem root, so the test stops here.
        ASSERT_TRUE(folder.Ok());
        // The endpoints are global, so the originals are kept for TearDown; otherwise later tests
        // would inherit the local address.
        saved = GetEndpoints();
        Endpoints endpoints = saved;
        // Connects to the loopback address, while the Host and Referer headers carry separate
        // names. The request test proves the headers come from downloadHostHeader and
        // downloadReferer, not from the address.
        endpoints.downloadHost = "127.0.0.1";
        endpoints.downloadHostHeader = "download.vortiq.test";
        endpoints.downloadReferer = "http://www.vortiq.test/";
        SetEndpoints(endpoints);
    }
    void TearDown() override {
        // Undoes SetUp for the next test; it also clears any tick source that was installed.
        SetEndpoints(saved);
        SetTickSource(nullptr);
    }

    // Starts from the current endpoints, not from `saved`, so the host and header overrides made
    // in SetUp survive the port change.
    void UsePort(uint16_t port) {
        Endpoints endpoints = GetEndpoints();
        endpoints.downloadPort = port;
        SetEndpoints(endpoints);
    }
    // Lists the temp folder in directory_iterator order, which is unspecified; tests that expect
    // several names sort both sides first.
    std::vector<std::string> Entries() const { return test::FolderEntries(folder.Path()); }

    // Global endpoints from before SetUp, restored in TearDown.
    Endpoints saved;
    test::TempFolder folder;
    // Members are built in declaration order, so folder exists before this path is formed from it.
    const std::string target = folder / "LUMIPANEL.EXE";
};

// One filename case: `name` becomes the gtest instance name, and `file` is the name expected for
// `kind` and `altViewer`.
struct FileNameCase {
    const char* name;
    int kind;
    bool altViewer;
    const char* file;
};

class WebClientFileNameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(WebClientFileNameTest, NamesTheProgramOfTheLaunch) {
    EXPECT_STREQ(WebClientFileName(GetParam().kind, GetParam().altViewer), GetParam().file);
}

// The last case shows that the alternate-viewer flag changes only the viewer's file name.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebClientFileNameTest,
    ::testing::Values(FileNameCase{"Viewer", kClientViewer, false, "LUMIPANEL.EXE"},
                      FileNameCase{"AlternateViewer", kClientViewer, true, "VERIR.EXE"},
                      FileNameCase{"Configurator", kClientConfigurator, false, "KXCONFIG.EXE"},
                      FileNameCase{"ConfiguratorIgnoresTheViewerFlag", kClientConfigurator, true,
                                   "KXCONFIG.EXE"}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the composed request text, then checks that the same bytes reach the wire.
TEST_F(WebDownloadTest, SendsTheDownloadRequestWithTheConfiguredHeaders) {
    const std::string expected =
        "GET /downloads/5_2_562_0/KXCONFIG.EXE HTTP/1.0\r\n"
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
        "Referer: http://www.vortiq.test/\r\n"
        "Accept-Language: en-us\r\n"
        "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; windows NT 5.1; .NET CLR 1.0.3705)\r\n"
        "Host: download.vortiq.test\r\n"
        "Connection: Keep-Alive\r\n\r\n";
    EXPECT_EQ(ComposeWebDownloadRequest(kClientConfigurator, kVersion, true), expected);

    // A 404 makes the download fail, but the peer has already recorded the request, so the wire
    // bytes can still be compared.
    HttpPeer peer(Answer("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
    UsePort(peer.Port());
    EXPECT_FALSE(
        DownloadClientFromWeb(kClientConfigurator, kVersion, folder / "KXCONFIG.EXE", true));
    // Waits for the peer's script to finish before reading what it recorded.
    peer.Join();
    EXPECT_EQ(peer.Requests(), std::vector<std::string>{expected});
    // A failed download must leave no file, partial or final, in the folder.
    EXPECT_TRUE(Entries().empty());
}

// `written` tells whether a body of `size` bytes should be accepted and saved.
struct BodySizeCase {
    const char* name;
    size_t size;
    bool written;
};

class WebDownloadBodySizeTest : public WebDownloadTest,
                                public ::testing::WithParamInterface<BodySizeCase> {};

// The two instances pin the boundary: 499999 bytes are refused and 500000 are accepted.
TEST_P(WebDownloadBodySizeTest, TakesOnlyABodyOfAtLeastTheProgramMinimum) {
    const std::string body = PatternBytes(GetParam().size);
    HttpPeer peer(Answer(Ok(body)));
    UsePort(peer.Port());
    EXPECT_EQ(DownloadClientFromWeb(kClientViewer, kVersion, target, false), GetParam().written);
    if (GetParam().written) {
        EXPECT_EQ(ReadFile(target), body);
        EXPECT_EQ(Entries(), std::vector<std::string>{"LUMIPANEL.EXE"});
    } else {
        // A refused body must not leave a truncated file behind.
        EXPECT_TRUE(Entries().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WebDownloadBodySizeTest,
                         ::testing::Values(BodySizeCase{"OneByteShort", 499999, false},
                                           BodySizeCase{"Exactly", 500000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A raw answer that must make the download fail.
struct RejectedAnswerCase {
    const char* name;
    std::string response;
};

class WebDownloadRejectTest : public WebDownloadTest,
                              public ::testing::WithParamInterface<RejectedAnswerCase> {};

// Each bad answer must fail without touching the file already at the target.
TEST_P(WebDownloadRejectTest, LeavesTheExistingProgramAsItWas) {
    ASSERT_TRUE(test::WriteFile(target, "the program before"));
    HttpPeer peer(Answer(GetParam().response));
    UsePort(peer.Port());
    EXPECT_FALSE(DownloadClientFromWeb(kClientViewer, kVersion, target, false));
    EXPECT_EQ(ReadFile(target), "the program before");
    // Exactly one entry means no temporary or partial file was left beside the target.
    EXPECT_EQ(Entries(), std::vector<std::string>{"LUMIPANEL.EXE"});
}

// The cases are: a 200 whose header carries "Not Found"; a body of 550000 bytes against an
// announced 600000; and headers with no blank line before the body.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebDownloadRejectTest,
    ::testing::Values(
        RejectedAnswerCase{
            "NotFoundInTheHeadersBeforeALargeBody",
            "HTTP/1.0 200 OK\r\nX-Status: Not Found\r\nContent-Length: 600000\r\n\r\n" +
                PatternBytes(600000)},
        RejectedAnswerCase{"BodyCutShortOfItsLength",
                           "HTTP/1.0 200 OK\r\nContent-Length: 600000\r\n\r\n" +
                               PatternBytes(550000)},
        RejectedAnswerCase{"NoBlankLine",
                           "HTTP/1.0 200 OK\r\nServer: x\r\n" + PatternBytes(600000)}),
    [](const auto& info) { return std::string(info.param.name); });

// The peer answers up to three 408s on one connection, stopping early if a read comes back empty.
// It then holds the connection open, so the failure comes from the client giving up, not from the
// connection closing.
TEST_F(WebDownloadTest, ThreeTimeoutAnswersFail) {
    HttpPeer peer([](HttpPeer::Connection& c) {
        for (int i = 0; i < 3 && !c.ReadRequest().empty(); ++i) {
            c.Send("HTTP/1.1 408 Request Time-out\r\nContent-Length: 7\r\n\r\ntimeout");
        }
        c.HoldUntilClosed();
    });
    UsePort(peer.Port());
    EXPECT_FALSE(DownloadClientFromWeb(kClientViewer, kVersion, target, false));
    peer.Join();
    // Three requests means the client retries after each 408 and stops at the third.
    EXPECT_EQ(peer.Requests().size(), 3u);
    EXPECT_TRUE(Entries().empty());
}

// The answer carries 16 bytes past the announced length; only the first 500000 may reach the file.
TEST_F(WebDownloadTest, WritesOnlyTheAnnouncedLength) {
    const std::string body = PatternBytes(500000);
    // body is captured by reference; it is declared before peer, so it outlives the peer's script.
    HttpPeer peer([&](HttpPeer::Connection& c) {
        c.ReadRequest();
        c.Send(Ok(body) + "trailing garbage");
    });
    UsePort(peer.Port());
    ASSERT_TRUE(DownloadClientFromWeb(kClientViewer, kVersion, target, false));
    EXPECT_EQ(ReadFile(target), body);
}

// With no Content-Length, the body runs until the peer closes after sending, which Answer does.
TEST_F(WebDownloadTest, BodyWithoutLengthEndsWhenTheServerCloses) {
    const std::string body = PatternBytes(600000, 7);
    HttpPeer peer(Answer("HTTP/1.0 200 OK\r\n\r\n" + body));
    UsePort(peer.Port());
    ASSERT_TRUE(DownloadClientFromWeb(kClientViewer, kVersion, target, false));
    EXPECT_EQ(ReadFile(target), body);
    // A saved program must be executable.
    EXPECT_EQ(ModeOf(target), 0755);
}

class WebDownloadFolderNameTest : public WebDownloadTest,
                                  public ::testing::WithParamInterface<const char*> {};

// Each name could alter the request line or path (CR/LF, "..", a slash, a space, a query), so the
// client must refuse before connecting.
TEST_P(WebDownloadFolderNameTest, RefusesANameThatWouldChangeTheRequest) {
    HttpPeer peer(Answer(Ok(PatternBytes(600000))));
    UsePort(peer.Port());
    EXPECT_FALSE(DownloadClientFromWeb(kClientViewer, GetParam(), target, false));
    peer.Join();
    // Zero accepted connections proves the refusal happened before any network use.
    EXPECT_EQ(peer.Accepted(), 0);
    EXPECT_TRUE(Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, WebDownloadFolderNameTest,
                         ::testing::Values("5_2\r\nX-Injected: 1", "../5_2_562_0", "a/b", "a b",
                                           "..", "5_2?x=1"));

class WebDownloadNginxTest : public WebDownloadTest {
protected:
    // Base SetUp comes first so the endpoint overrides are in place before UsePort applies nginx's
    // port.
    void SetUp() override {
        WebDownloadTest::SetUp();
        ASSERT_TRUE(server.AddFile("downloads/5_2_562_0/LUMIPANEL.EXE", viewer));
        ASSERT_TRUE(server.AddFile("downloads/5_2_562_0/VERIR.EXE", altViewer));
        ASSERT_TRUE(server.AddFile("downloads/5_2_562_0/KXCONFIG.EXE", configurator));
        // An empty file under a second version folder, served with a 200 and a zero-length body.
        ASSERT_TRUE(server.AddFile("downloads/4_0_1059_0/LUMIPANEL.EXE", ""));
        ASSERT_TRUE(server.Start()) << server.Error();
        UsePort(server.Port());
    }

    // Different sizes and seeds give each program distinct bytes, so a mixed-up file cannot
    // compare equal.
    const std::string viewer = PatternBytes(700000, 1);
    const std::string altViewer = PatternBytes(650000, 2);
    const std::string configurator = PatternBytes(2100000, 3);
    // Extra nginx locations form a two-hop 301 chain: /downloads/moved → /relay → the real viewer
    // file. $server_port is nginx's variable for the port it listens on.
    NginxServer server{
        "location = /downloads/moved/LUMIPANEL.EXE {\n"
        "  return 301 http://127.0.0.1:$server_port/relay/LUMIPANEL.EXE;\n}\n"
        "location = /relay/LUMIPANEL.EXE {\n"
        "  return 301 http://127.0.0.1:$server_port/downloads/5_2_562_0/LUMIPANEL.EXE;\n}\n"};
};

// Downloads all three programs into one folder. Afterwards, exactly those three files must exist,
// each with its own bytes and mode 0755.
TEST_F(WebDownloadNginxTest, DownloadsEachProgramExecutableAndLeavesNothingElse) {
    struct Case {
        int kind;
        bool altViewer;
        const char* file;
        const std::string& bytes;
    };
    const Case cases[] = {{kClientViewer, false, "LUMIPANEL.EXE", viewer},
                          {kClientViewer, true, "VERIR.EXE", altViewer},
                          {kClientConfigurator, true, "KXCONFIG.EXE", configurator}};
    std::vector<std::string> expectedEntries;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = folder / c.file;
        ASSERT_TRUE(DownloadClientFromWeb(c.kind, kVersion, path, c.altViewer));
        // Compared with == inside EXPECT_TRUE, so a failure does not print the multi-megabyte
        // strings.
        EXPECT_TRUE(ReadFile(path) == c.bytes);
        EXPECT_EQ(ModeOf(path), 0755);
        expectedEntries.push_back(c.file);
    }
    std::vector<std::string> entries = Entries();
    // Both lists are sorted because directory order is unspecified.
    std::sort(entries.begin(), entries.end());
    std::sort(expectedEntries.begin(), expectedEntries.end());
    EXPECT_EQ(entries, expectedEntries);
}

TEST_F(WebDownloadNginxTest, ReplacesAnExistingProgram) {
    ASSERT_TRUE(test::WriteFile(target, "an older program"));
    // Starting at 0644 shows that the 0755 checked below was set by the download, not inherited
    // from the old file.
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    ASSERT_TRUE(DownloadClientFromWeb(kClientViewer, kVersion, target, false));
    EXPECT_TRUE(ReadFile(target) == viewer);
    EXPECT_EQ(ModeOf(target), 0755);
    EXPECT_EQ(Entries(), std::vector<std::string>{"LUMIPANEL.EXE"});
}

TEST_F(WebDownloadNginxTest, RedirectedDownloadWritesTheFinalBody) {
    // The version "moved" requests /downloads/moved/LUMIPANEL.EXE, which nginx redirects twice
    // before serving the real file.
    ASSERT_TRUE(DownloadClientFromWeb(kClientViewer, "moved", target, false));
    EXPECT_TRUE(ReadFile(target) == viewer);
}

TEST_F(WebDownloadNginxTest, NotFoundLeavesTheTargetAsItWas) {
    ASSERT_TRUE(test::WriteFile(target, "the program before"));
    // nginx has no such folder, so it answers 404.
    EXPECT_FALSE(DownloadClientFromWeb(kClientViewer, "9_9_9_9", target, false));
    EXPECT_EQ(ReadFile(target), "the program before");
}

TEST_F(WebDownloadNginxTest, EmptyBodyIsRejected) {
    // The file exists but is empty, far below the minimum body size.
    EXPECT_FALSE(DownloadClientFromWeb(kClientViewer, "4_0_1059_0", target, false));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(WebDownloadNginxTest, MissingTargetFolderFails) {
    // The parent folder "absent" is missing; the download must fail without creating it.
    EXPECT_FALSE(
        DownloadClientFromWeb(kClientViewer, kVersion, folder / "absent/LUMIPANEL.EXE", false));
    EXPECT_TRUE(Entries().empty());
}

} // namespace
} // namespace vortiq
