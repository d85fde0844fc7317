#include "clients/GetPage.h"

#include "platform/Tick.h"
#include "tests/clients/HttpPeer.h"
#include "tests/clients/NginxServer.h"
#include "tests/support/Isolation.h"
#include "tests/support/TestClock.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <string>

namespace vortiq {
namespace {

using test::FakeClock;
using test::HttpPeer;
using test::NginxServer;

// A bare request with no Connection header; scripted peers compare their recorded requests with it
// byte for byte.
const std::string kRequest = "GET /file HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

// Builds a keep-alive GET for the path, as sent to the local server.
std::string Get(const std::string& path) {
    return "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: Keep-Alive\r\n\r\n";
}

// Returns what follows the first blank line of the stored response. When no blank line has arrived
// it returns an empty string, so a missing head and an empty body compare alike.
std::string Body(const CHTMLPage& page) {
    const std::string all(page.GetBuffer(), static_cast<size_t>(page.GetLength()));
    const size_t blank = all.find("\r\n\r\n");
    return blank == std::string::npos ? std::string() : all.substr(blank + 4);
}

// Moves five seconds on at every reading, so the response time limit passes after a
// dozen polls: only a connection on which nothing ever arrives runs into it.
struct SteppingClock {
    static inline std::atomic<uint32_t> now{1000};
    // fetch_add returns the value before the step, so the first reading is 1000, the next 6000,
    // and so on. Every test that installs this clock shares the counter.
    static Tick Now() { return now.fetch_add(5000); }
};

// Stands still until the peer has delivered its last byte, then lets the fetcher poll a
// few more times (enough to take in what was delivered) before jumping past the time
// limit. A fetch that returns with calls > kGrace ended by the time limit.
struct ArmedClock {
    static constexpr int kGrace = 8;
    static inline std::atomic<bool> armed{false};
    static inline std::atomic<int> calls{0};
    // After arming, each reading counts against kGrace: readings 1 to 8 still return 1000, and the
    // ninth returns one past the limit.
    static Tick Now() {
        if (!armed || ++calls <= kGrace) {
            return 1000;
        }
        return 1000 + kResponseTimeLimitMs + 1;
    }
};

class GetPageTest : public ::testing::Test {
protected:
    // Drops any tick source a test installed, so later tests do not inherit its clock.
    void TearDown() override { SetTickSource(nullptr); }
};

// A 408 answer is retried on the open connection. The peer answers three requests with 408.
// GetPage returns the third answer, body-2; all three requests are identical and only one
// connection is accepted.
TEST_F(GetPageTest, ThreeTimeoutAnswersYieldTheThird) {
    HttpPeer peer([](HttpPeer::Connection& c) {
        for (int i = 0; i < 3; ++i) {
            if (c.ReadRequest().empty()) {
                return;
            }
            c.Send("HTTP/1.1 408 Request Time-out\r\nContent-Length: 6\r\n\r\nbody-" +
                   std::to_string(i));
        }
        c.HoldUntilClosed();
    });
    std::unique_ptr<CHTMLPage> page = GetPage("127.0.0.1", kRequest, peer.Port());
    peer.Join();
    ASSERT_TRUE(page);
    EXPECT_EQ(Body(*page), "body-2");
    EXPECT_EQ(peer.Requests(), std::vector<std::string>(3, kRequest));
    EXPECT_EQ(peer.Accepted(), 1);
}

// After a 408 with an empty body, the next answer on the same connection, a 200, ends the fetch
// after two requests.
TEST_F(GetPageTest, TimeoutAnswerIsRetriedOnTheSameConnection) {
    HttpPeer peer([](HttpPeer::Connection& c) {
        c.ReadRequest();
        c.Send("HTTP/1.1 408 Request Time-out\r\nContent-Length: 0\r\n\r\n");
        c.ReadRequest();
        c.Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
        c.HoldUntilClosed();
    });
    std::unique_ptr<CHTMLPage> page = GetPage("127.0.0.1", kRequest, peer.Port());
    peer.Join();
    ASSERT_TRUE(page);
    EXPECT_EQ(Body(*page), "ok");
    EXPECT_EQ(peer.Requests().size(), 2u);
}

// Each clock reading is 5000 ms after the last, so every attempt runs out of time with no answer.
// The peer sees three requests and GetPage returns nothing.
TEST_F(GetPageTest, SilentServerGivesNothingAfterThreeAttempts) {
    SetTickSource(&SteppingClock::Now);
    HttpPeer peer([](HttpPeer::Connection& c) {
        for (int i = 0; i < 3; ++i) {
            c.ReadRequest();
        }
        c.HoldUntilClosed();
    });
    EXPECT_FALSE(GetPage("127.0.0.1", kRequest, peer.Port()));
    peer.Join();
    EXPECT_EQ(peer.Requests().size(), 3u);
}

TEST_F(GetPageTest, ResponseWithoutLengthOnAnOpenConnectionEndsAtTheTimeLimit) {
    // Resets the static clock state, which an earlier run in the same process may have left armed.
    ArmedClock::armed = false;
    ArmedClock::calls = 0;
    SetTickSource(&ArmedClock::Now);
    const std::string response =
        "HTTP/1.0 200 OK\r\nServer: scripted\r\n\r\n" + test::PatternBytes(1000);
    HttpPeer peer([&](HttpPeer::Connection& c) {
        c.ReadRequest();
        c.Send(response);
        // Arming only after the bytes are acknowledged keeps the time limit from cutting off data
        // still in flight.
        c.WaitDelivered();
        ArmedClock::armed = true;
        c.HoldUntilClosed();
    });
    std::unique_ptr<CHTMLPage> page = GetPage("127.0.0.1", kRequest, peer.Port());
    peer.Join();
    ASSERT_TRUE(page);
    EXPECT_EQ(std::string(page->GetBuffer(), static_cast<size_t>(page->GetLength())), response);
    // More than kGrace readings show that the time limit, not a length or a close, ended the
    // fetch.
    EXPECT_GT(ArmedClock::calls, ArmedClock::kGrace);
}

struct OpenEndedCase {
    const char* name;
    std::string response;
    // When set, the peer closes right after sending instead of holding the connection open.
    bool closeAfter;
};

class GetPageCompletionTest : public ::testing::TestWithParam<OpenEndedCase> {
protected:
    void TearDown() override { SetTickSource(nullptr); }
};

// The clock stands still: a response is only returned because it was recognised as
// complete (or the server closed), never through the time limit.
TEST_P(GetPageCompletionTest, ReturnsAsSoonAsTheResponseIsComplete) {
    SetTickSource(&FakeClock::Tick);
    const OpenEndedCase& param = GetParam();
    HttpPeer peer([&](HttpPeer::Connection& c) {
        c.ReadRequest();
        c.Send(param.response);
        if (!param.closeAfter) {
            c.HoldUntilClosed();
        }
    });
    std::unique_ptr<CHTMLPage> page = GetPage("127.0.0.1", kRequest, peer.Port());
    peer.Join();
    ASSERT_TRUE(page);
    EXPECT_EQ(std::string(page->GetBuffer(), static_cast<size_t>(page->GetLength())),
              param.response);
}

// EndOfChunks ends at the zero-size chunk. NoLengthUntilClose ends only because the peer closes. A
// 301 without a Location header is handed back as it came instead of being followed.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetPageCompletionTest,
    ::testing::Values(
        OpenEndedCase{"ContentLength", "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody", false},
        OpenEndedCase{"EndOfChunks",
                      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", false},
        OpenEndedCase{"NoLengthUntilClose", "HTTP/1.0 200 OK\r\n\r\n" + test::PatternBytes(40000),
                      true},
        OpenEndedCase{"RedirectWithoutLocationUnchanged",
                      "HTTP/1.1 301 Moved Permanently\r\nContent-Length: 2\r\n\r\nhi", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct PresizeCase {
    const char* name;
    size_t bodySize;
    int32_t capacity;
};

class GetPagePresizeTest : public ::testing::TestWithParam<PresizeCase> {};

// Sized once for the announced body and the header room, the buffer is never copied to a
// bigger one while the body arrives.
TEST_P(GetPagePresizeTest, KnownLengthSizesTheBufferOnce) {
    const std::string body = test::PatternBytes(GetParam().bodySize);
    HttpPeer peer([&](HttpPeer::Connection& c) {
        c.ReadRequest();
        c.Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               body);
        c.HoldUntilClosed();
    });
    std::unique_ptr<CHTMLPage> page = GetPage("127.0.0.1", kRequest, peer.Port());
    peer.Join();
    ASSERT_TRUE(page);
    EXPECT_TRUE(Body(*page) == body);
    EXPECT_EQ(page->GetCapacity(), GetParam().capacity);
}

// A 100-byte body gives a 6144-byte buffer, 3 × 2048, and a 3000000-byte body gives 3006464, 1468
// × 2048. Each is the announced length plus header room, rounded up in whole 2048-byte steps.
INSTANTIATE_TEST_SUITE_P(Cases, GetPagePresizeTest,
                         ::testing::Values(PresizeCase{"Small", 100, 6144},
                                           PresizeCase{"Megabytes", 3000000, 3006464}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RedirectLimitCase {
    const char* name;
    int hops;
    bool arrives;
};

class GetPageRedirectLimitTest : public ::testing::TestWithParam<RedirectLimitCase> {};

// The peer serves hops + 1 connections. Each connection whose index is below hops answers 301 to
// /hop/<next index> on the peer's own port; the last connection answers 200.
TEST_P(GetPageRedirectLimitTest, FollowsAtMostTenRedirectsInARow) {
    const int hops = GetParam().hops;
    HttpPeer peer(
        [hops](HttpPeer::Connection& c) {
            c.ReadRequest();
            if (c.Index() < hops) {
                c.Send("HTTP/1.1 301 Moved Permanently\r\nLocation: http://127.0.0.1:" +
                       std::to_string(c.LocalPort()) + "/hop/" + std::to_string(c.Index() + 1) +
                       "\r\nContent-Length: 0\r\n\r\n");
            } else {
                c.Send("HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\narrived");
            }
            c.HoldUntilClosed();
        },
        hops + 1);
    std::unique_ptr<CHTMLPage> page = GetPage("127.0.0.1", kRequest, peer.Port());
    peer.Join();
    // Both cases end after kMaxRedirects + 1 connections. With 10 hops the eleventh connection
    // brings the page. With 11 hops the client stops at the eleventh, which is still a redirect,
    // and the peer's wait for a twelfth ends at Join().
    EXPECT_EQ(peer.Accepted(), kMaxRedirects + 1);
    ASSERT_EQ(static_cast<bool>(page), GetParam().arrives);
    if (page) {
        EXPECT_EQ(Body(*page), "arrived");
    }
    const std::string host = "127.0.0.1:" + std::to_string(peer.Port());
    // Request 1 is the first redirect GetPage built itself. It carries GetPage's own fixed headers
    // and a Host with the port taken from the Location, not the caller's request text.
    ASSERT_GE(peer.Requests().size(), 2u);
    EXPECT_EQ(peer.Requests()[1],
              "GET /hop/1 HTTP/1.0\r\nAccept: */*\r\nContent-Type: "
              "application/x-www-form-urlencoded\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE "
              "6.0; Windows NT 5.1; .NET CLR 1.0.3705)\r\nHost: " +
                  host + "\r\nConnection: Keep-Alive\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, GetPageRedirectLimitTest,
                         ::testing::Values(RedirectLimitCase{"TenHops", 10, true},
                                           RedirectLimitCase{"ElevenHops", 11, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The body has no length and keeps coming, up to 80 blocks of 1 MiB. Send returns false once the
// client has closed, which ends the loop early. The single recorded request shows GetPage gave up
// without retrying.
TEST_F(GetPageTest, ResponseOutgrowingTheMemoryBoundFailsWithoutRetrying) {
    HttpPeer peer([](HttpPeer::Connection& c) {
        c.ReadRequest();
        c.Send("HTTP/1.0 200 OK\r\n\r\n");
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 80 && c.Send(block); ++i) {
        }
        c.HoldUntilClosed();
    });
    EXPECT_FALSE(GetPage("127.0.0.1", kRequest, peer.Port()));
    peer.Join();
    EXPECT_EQ(peer.Requests().size(), 1u);
}

TEST_F(GetPageTest, RefusedConnectionGivesNothing) {
    // A bound socket that does not listen: its port refuses connections.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the kernel pick a free port; getsockname then reads that port back.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length), 0);
    EXPECT_FALSE(GetPage("127.0.0.1", kRequest, ntohs(address.sin_port)));
    ::close(s);
}

// Serves two files and a two-step redirect chain whose Location carries $server_port. The client
// must take the port from the Location to reach the final file.
class GetPageNginxTest : public GetPageTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.AddFile("files/final.bin", "the final body"));
        ASSERT_TRUE(server.AddFile("files/empty.bin", ""));
        ASSERT_TRUE(server.Start()) << server.Error();
    }

    NginxServer server{
        "location = /chain/1 { return 301 http://127.0.0.1:$server_port/chain/2; }\n"
        "location = /chain/2 { return 301 http://127.0.0.1:$server_port/files/final.bin; }\n"};
};

TEST_F(GetPageNginxTest, FollowsARedirectChainToThePortInTheLocation) {
    std::unique_ptr<CHTMLPage> page = GetPage("127.0.0.1", Get("/chain/1"), server.Port());
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->Contains("200 OK"));
    EXPECT_EQ(Body(*page), "the final body");
}

// A 404 answer makes GetPage return nothing.
TEST_F(GetPageNginxTest, NotFoundGivesNothing) {
    EXPECT_FALSE(GetPage("127.0.0.1", Get("/files/missing.bin"), server.Port()));
}

// The given port, 1, would fail. The fetch works only because the port in the host text is used
// instead.
TEST_F(GetPageNginxTest, PortInTheHostTextOverridesTheGivenOne) {
    std::unique_ptr<CHTMLPage> page = GetPage(server.HostAndPort(), Get("/files/final.bin"), 1);
    ASSERT_TRUE(page);
    EXPECT_EQ(Body(*page), "the final body");
}

// The server keeps the connection open; with the clock standing still only the blank
// line can end the response.
TEST_F(GetPageNginxTest, ZeroContentLengthIsCompleteAtTheBlankLine) {
    SetTickSource(&FakeClock::Tick);
    std::unique_ptr<CHTMLPage> page = GetPage("127.0.0.1", Get("/files/empty.bin"), server.Port());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->GetContentLength(), 0);
    EXPECT_TRUE(Body(*page).empty());
}

struct ResolveCase {
    const char* name;
    const char* host;
    uint16_t port;
    bool ok;
    const char* address;
    uint16_t resolvedPort;
};

// The address is formatted as stored and compared in dotted form. The outputs are checked only
// when resolution should succeed.
void ExpectResolves(const ResolveCase& c) {
    uint32_t address = 0;
    uint16_t port = 0;
    ASSERT_EQ(ResolveHostAddress(c.host, c.port, &address, &port), c.ok);
    if (c.ok) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address, text, sizeof text);
        EXPECT_EQ(std::string(text), c.address);
        EXPECT_EQ(port, c.resolvedPort);
    }
}

class ResolveNumericTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveNumericTest, ReadsDottedQuadsWithoutALookup) {
    ExpectResolves(GetParam());
}

// Numeric text is read part by part without a lookup. A letter part reads as 0, and 300 keeps only
// its low byte, 300 − 256 = 44. ParseSystemAddress, by contrast, carries the excess into the next
// byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveNumericTest,
    ::testing::Values(ResolveCase{"GivenPort", "127.0.0.1", 80, true, "127.0.0.1", 80},
                      ResolveCase{"PortInText", "127.0.0.1:8080", 80, true, "127.0.0.1", 8080},
                      ResolveCase{"OtherGivenPort", "10.1.2.3", 8080, true, "10.1.2.3", 8080},
                      ResolveCase{"LetterOctetReadsZero", "10.0.0.x", 80, true, "10.0.0.0", 80},
                      ResolveCase{"OctetKeepsLowBits", "300.1.2.3", 80, true, "44.1.2.3", 80}),
    [](const auto& info) { return std::string(info.param.name); });

class ResolveNameTest : public ::testing::TestWithParam<ResolveCase> {};

// Name lookups may ask the configured name server, so they run only where nothing can
// leave the machine.
TEST_P(ResolveNameTest, LooksUpNamesWithAndWithoutAPort) {
    if (!test::InPrivateNetwork()) {
        GTEST_SKIP() << "name lookups run only in a private network namespace";
    }
    ExpectResolves(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveNameTest,
    ::testing::Values(ResolveCase{"Name", "localhost", 80, true, "127.0.0.1", 80},
                      ResolveCase{"NameAndPort", "localhost:8081", 80, true, "127.0.0.1", 8081},
                      ResolveCase{"NameAndZeroPort", "localhost:0", 80, false, "", 0},
                      ResolveCase{"ColonTooEarly", "ab:8081", 80, false, "", 0},
                      ResolveCase{"UnknownName", "no-such-host.invalid", 80, false, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct RedirectCase {
    const char* name;
    std::string response;
    bool hasRequest;
    const char* host;
    const char* path;
};

class BuildRedirectTest : public ::testing::TestWithParam<RedirectCase> {};

// Each case feeds a whole response into a page and checks the redirect built from its Location.
// The host keeps any port, the first request line asks for the path over HTTP/1.0, and the Host
// header repeats the host.
TEST_P(BuildRedirectTest, TakesHostAndPathFromTheLocation) {
    CHTMLPage page;
    ASSERT_TRUE(
        page.Append(GetParam().response.data(), static_cast<int32_t>(GetParam().response.size())));
    const std::optional<RedirectRequest> redirect = BuildRedirectRequest(page);
    ASSERT_EQ(redirect.has_value(), GetParam().hasRequest);
    if (redirect) {
        EXPECT_EQ(redirect->host, GetParam().host);
        EXPECT_EQ(redirect->request.substr(0, redirect->request.find('\r')),
                  std::string("GET ") + GetParam().path + " HTTP/1.0");
        EXPECT_NE(redirect->request.find("\r\nHost: " + redirect->host + "\r\n"),
                  std::string::npos);
    }
}

std::string Moved(const std::string& location) {
    return "HTTP/1.1 301 Moved Permanently\r\nLocation: " + location +
           "\r\nContent-Length: 0\r\n\r\n";
}

// A Location without a scheme is still read, and one with no path asks for "/". An empty host, an
// empty or missing Location, or a Location line with no line end gives no request.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildRedirectTest,
    ::testing::Values(
        RedirectCase{"SchemeHostPath", Moved("http://files.example.test/downloads/a/B.EXE"), true,
                     "files.example.test", "/downloads/a/B.EXE"},
        RedirectCase{"HostWithPort", Moved("http://127.0.0.1:8080/x/y"), true, "127.0.0.1:8080",
                     "/x/y"},
        RedirectCase{"NoScheme", Moved("files.example.test/x"), true, "files.example.test", "/x"},
        RedirectCase{"HostOnlyAsksForTheRoot", Moved("http://files.example.test"), true,
                     "files.example.test", "/"},
        RedirectCase{"EmptyHost", Moved("http:///x"), false, "", ""},
        RedirectCase{"EmptyLocation", Moved(""), false, "", ""},
        RedirectCase{"NoLocation", "HTTP/1.1 301 Moved Permanently\r\n\r\n", false, "", ""},
        RedirectCase{"LocationLineNotEnded",
                     "HTTP/1.1 301 Moved Permanently\r\nLocation: http://a.test/x", false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vortiq
