/*
 * Runs LookupAddress against a ScriptedPeer on loopback that plays the address server. StartServer
 * points the endpoints at the peer, which reads exactly the bytes of the expected request, plays a
 * response and then waits for the lookup to close its end. TearDown restores the saved endpoints
 * and the real tick source. The recording sink collects the status lines that each test compares
 * with an expected sequence, and leaping or frozen clocks drive the timeout and cancel cases.
 */
#include "local/AddressServer.h"

#include "core/Endpoints.h"
#include "local/AddressHelpers.h"
#include "platform/Tick.h"
#include "tests/local/LocalFixtures.h"
#include "tests/local/RecordingStatusSink.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TestClock.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace vortiq {
namespace {

using test::LoopbackPeer;
using Lines = std::vector<std::string>;

const std::string kName = "MyHouse";
// These headers carry no Content-Length, so on their own they leave the answer complete only at
// the close.
const std::string kOkHeaders = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
const std::string kFoundBody = "5|MyHouse|x|203.0.113.7|8443|a|b|chal|lenge\r\n";
// Every lookup that reaches the server prints these three lines first.
const Lines kOpening = {"Connecting to Address Server...", "Connected to Address Server OK",
                        "Waiting from response from Address Server..."};

// The exact request bytes, with the name sent unescaped. With "MyHouse" the body
// "USERNAME=MyHouse" has 16 bytes, so Content-Length is 16.
std::string ExpectedRequest(const std::string& name) {
    const std::string body = "USERNAME=" + name;
    return "POST /cgi-bin/getaddr.pl HTTP/1.0\r\n"
           "User-Agent: Korvex\r\n"
           "Host: 127.0.0.1\r\n"
           "Content-Length: " +
           std::to_string(body.size()) +
           "\r\n"
           "Cache-Control: no-cache\r\n"
           "\r\n" +
           body;
}

Lines Join(const Lines& first, const Lines& second) {
    Lines all = first;
    all.insert(all.end(), second.begin(), second.end());
    return all;
}

bool Send(LoopbackPeer& peer, const std::string& text) {
    return peer.Write(text.data(), text.size());
}

// The text padded with a header of 'x' to exactly `size` bytes.
std::string PaddedOk(size_t size, const std::string& body) {
    // size must cover the head and the tail; for 2000 bytes and kFoundBody that leaves 2000 − 28 −
    // 49 = 1923 padding bytes.
    const std::string head = "HTTP/1.0 200 OK\r\nX-Padding: ";
    const std::string tail = "\r\n\r\n" + body;
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

class AddressServerTest : public ::testing::Test {
protected:
    using Respond = std::function<void(LoopbackPeer&)>;

    // The endpoints are saved so that TearDown can undo the test's redirect.
    void SetUp() override { saved = GetEndpoints(); }
    void TearDown() override {
        SetTickSource(nullptr);
        SetEndpoints(saved);
    }

    // The address server: takes the request, then plays `respond`, then waits for the
    // launcher to close its end.
    void StartServer(Respond respond, const std::string& name = kName) {
        const size_t requestSize = ExpectedRequest(name).size();
        server =
            std::make_unique<test::ScriptedPeer>([this, respond, requestSize](LoopbackPeer& peer) {
                // Reading exactly the expected size leaves any extra request bytes unread; the
                // request is compared whole after the lookup.
                const std::vector<uint8_t> bytes = peer.Read(requestSize);
                request.assign(bytes.begin(), bytes.end());
                respond(peer);
                // respond may have closed the connection already; if not, the peer waits for the
                // lookup to end the stream.
                if (peer.Connection() >= 0) {
                    test::SawEndOfStream(peer, 10000);
                }
            });
        Endpoints endpoints = saved;
        endpoints.addressServerHost = "127.0.0.1";
        endpoints.addressServerPort = server->Port();
        SetEndpoints(endpoints);
    }
    // A server that sends the whole response and closes.
    void StartAnswering(const std::string& response) {
        StartServer([response](LoopbackPeer& peer) {
            Send(peer, response);
            peer.CloseConnection();
        });
    }
    bool Lookup(const std::string& name = kName) {
        const bool found = LookupAddress(sink, name, &address, &challenge);
        // Joining the peer makes its recorded request available before the checks run.
        server->Join();
        return found;
    }

    Endpoints saved;
    std::unique_ptr<test::ScriptedPeer> server;
    std::string request;
    test::RecordingStatusSink sink;
    SocketAddressIn address;
    // Stays "unchanged" unless a lookup writes a challenge.
    std::string challenge = "unchanged";
};

struct AnswerCase {
    const char* name;
    std::string response;
    bool found;
    Lines lines; // after the opening lines
    std::string address;
    uint16_t port;
    std::string challenge;
};

class AddressAnswerCaseTest : public AddressServerTest,
                              public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AddressAnswerCaseTest, AnswerGivesAddressOrTheMatchingError) {
    const AnswerCase& c = GetParam();
    StartAnswering(c.response);
    EXPECT_EQ(Lookup(), c.found);
    EXPECT_EQ(request, ExpectedRequest(kName));
    // The status lines must equal the opening lines followed by the case's lines, with nothing
    // extra.
    EXPECT_EQ(sink.lines, Join(kOpening, c.lines));
    if (c.found) {
        uint16_t port = 0;
        SplitSocketAddress(address, nullptr, nullptr, nullptr, nullptr, &port);
        EXPECT_EQ(FormatSocketAddress(address), c.address);
        EXPECT_EQ(port, c.port);
        // A found address must carry the inet family.
        EXPECT_EQ(address.family, kAddressFamilyInet);
    }
    // This is checked for every case, so a failed lookup must leave the challenge "unchanged".
    EXPECT_EQ(challenge, c.challenge);
}

// Longer than 40 characters, so only its start is shown.
const std::string kNotFound =
    "HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n\r\nno such system\r\n";

// Per these cases, the challenge is all the text after the seventh bar, but a first field above
// 1000 empties it. Address and port are read loosely, and 70000 keeps its low 16 bits as 4464. The
// second field must match the name in letter case, or the answer means "Public Port Closed". A
// non-200 answer shows at most its first 40 characters, and 2000 bytes fit while 2001 overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressAnswerCaseTest,
    ::testing::Values(
        AnswerCase{"FoundGivesAddressPortAndChallenge",
                   kOkHeaders + kFoundBody,
                   true,
                   {"Found system at: 203.0.113.7:8443 Challenge: chal|lenge", "Found system OK"},
                   "203.0.113.7",
                   8443,
                   "chal|lenge"},
        AnswerCase{"FirstFieldOf1000KeepsTheChallenge",
                   kOkHeaders + "1000|MyHouse|x|10.1.2.3|99|a|b|c\r\n",
                   true,
                   {"Found system at: 10.1.2.3:99 Challenge: c", "Found system OK"},
                   "10.1.2.3",
                   99,
                   "c"},
        AnswerCase{"FirstFieldAbove1000GivesAnEmptyChallenge",
                   kOkHeaders + "1001|MyHouse|x|10.1.2.3|99|a|b|c\r\n",
                   true,
                   {"Found system at: 10.1.2.3:99 Challenge: ", "Found system OK"},
                   "10.1.2.3",
                   99,
                   ""},
        AnswerCase{"AddressAndPortReadAsLooseDecimals",
                   kOkHeaders + "1|MyHouse|x| 10.+1.2x.3|70000|a|b|c\r\n",
                   true,
                   {"Found system at:  10.+1.2x.3:70000 Challenge: c", "Found system OK"},
                   "10.1.2.3",
                   4464,
                   "c"},
        AnswerCase{"NameInAnotherLetterCaseIsPublicPortClosed",
                   kOkHeaders + "5|myhouse|x|203.0.113.7|8443|a|b|c\r\n",
                   false,
                   {"Public Port Closed", "Done"},
                   "",
                   0,
                   "unchanged"},
        AnswerCase{"TenBytesNeverYieldAnAnswerLine",
                   "200 OK\r\n\r\n",
                   false,
                   {"Error: Cant find data", "Done"},
                   "",
                   0,
                   "unchanged"},
        AnswerCase{"Without200OkShowsTheFirst40Characters",
                   kNotFound,
                   false,
                   {"Error, Returned:", kNotFound.substr(0, 40), "Done"},
                   "",
                   0,
                   "unchanged"},
        AnswerCase{"ShortAnswerWithout200OkShowsItWhole",
                   "HTTP/1.0 500 Oops\r\n\r\n",
                   false,
                   {"Error, Returned:", "HTTP/1.0 500 Oops\r\n\r\n", "Done"},
                   "",
                   0,
                   "unchanged"},
        AnswerCase{"Exactly2000BytesFitTheBuffer",
                   PaddedOk(2000, kFoundBody),
                   true,
                   {"Found system at: 203.0.113.7:8443 Challenge: chal|lenge", "Found system OK"},
                   "203.0.113.7",
                   8443,
                   "chal|lenge"},
        AnswerCase{"MoreThan2000BytesOverflow",
                   PaddedOk(2001, kFoundBody),
                   false,
                   {"Error: Overflow", "Done"},
                   "",
                   0,
                   "unchanged"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

struct LateBodyCase {
    const char* name;
    bool contentLength;
};

class LateBodyTest : public AddressServerTest,
                     public ::testing::WithParamInterface<LateBodyCase> {};

TEST_P(LateBodyTest, BodyArrivingAfterTheHeadersIsWaitedFor) {
    const bool withLength = GetParam().contentLength;
    // The headers go out first and the body later. With a length the lookup must keep reading
    // until the body is in; without one it must keep reading until the close.
    StartServer([this, withLength](LoopbackPeer& peer) {
        std::string headers = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n";
        if (withLength) {
            headers += "Content-Length: " + std::to_string(kFoundBody.size()) + "\r\n";
        }
        Send(peer, headers + "\r\n");
        // Two more looks at the connection: the first of them has taken the headers in.
        const int seen = sink.calls;
        test::PollUntil([&] { return sink.calls >= seen + 2; }, 10000);
        Send(peer, kFoundBody);
        if (!withLength) {
            peer.CloseConnection(); // without a length only the close ends the answer
        }
    });
    EXPECT_TRUE(Lookup());
    EXPECT_EQ(sink.lines, Join(kOpening, {"Found system at: 203.0.113.7:8443 Challenge: chal|lenge",
                                          "Found system OK"}));
    EXPECT_EQ(FormatSocketAddress(address), "203.0.113.7");
}

INSTANTIATE_TEST_SUITE_P(Cases, LateBodyTest,
                         ::testing::Values(LateBodyCase{"WithContentLength", true},
                                           LateBodyCase{"EndedByTheClose", false}),
                         [](const ::testing::TestParamInfo<LateBodyCase>& info) {
                             return info.param.name;
                         });

TEST_F(AddressServerTest, TimeOutExaminesWhatArrived) {
    // The leaping clock makes the wait time out at once. With neither a length nor a close, only
    // the timeout ends the wait, and what arrived is still read as a found answer.
    SetTickSource(&test::LeapingClock::Tick);
    const std::string response = kOkHeaders + kFoundBody; // no length, and no close
    StartServer([&](LoopbackPeer& peer) { Send(peer, response); });
    EXPECT_TRUE(Lookup());
    EXPECT_EQ(sink.lines,
              Join(kOpening,
                   {"TimeOut Got " + std::to_string(response.size()) + " Bytes",
                    "Found system at: 203.0.113.7:8443 Challenge: chal|lenge", "Found system OK"}));
}

TEST_F(AddressServerTest, SilentServerTimesOutWithNothing) {
    SetTickSource(&test::LeapingClock::Tick);
    StartServer([](LoopbackPeer&) {});
    EXPECT_FALSE(Lookup());
    // After a timeout with nothing received, the empty text is printed as the returned answer.
    EXPECT_EQ(sink.lines, Join(kOpening, {"TimeOut Got 0 Bytes", "Error, Returned:", "", "Done"}));
}

TEST_F(AddressServerTest, CancelEndsTheWaitAtOnce) {
    // The clock stands still: only the sink can end this wait.
    SetTickSource(&test::FakeClock::Tick);
    // With this sink the lookup returns after one sink call, leaving only "Done" after the opening
    // lines.
    test::RecordingStatusSink cancelling(0);
    StartServer([](LoopbackPeer&) {});
    EXPECT_FALSE(LookupAddress(cancelling, kName, &address, &challenge));
    server->Join();
    EXPECT_EQ(cancelling.lines, Join(kOpening, {"Done"}));
    // A single sink call shows that the lookup did not keep polling after the cancel.
    EXPECT_EQ(cancelling.calls, 1);
}

TEST_F(AddressServerTest, UnreachableServerIsReported) {
    Endpoints endpoints = saved;
    endpoints.addressServerHost = "127.0.0.1";
    // No one listens on this port, so the lookup stops after the connect line without printing
    // "Done".
    endpoints.addressServerPort = test::UnusedLoopbackPort();
    SetEndpoints(endpoints);
    EXPECT_FALSE(LookupAddress(sink, kName, &address, &challenge));
    EXPECT_EQ(sink.lines, (Lines{"Connecting to Address Server...",
                                 "ERROR: Cannot connect to Address Server"}));
}

TEST_F(AddressServerTest, NameGoesOutAsTyped) {
    // Blanks, "&" and "=" go out as typed, matching the expected request byte for byte.
    const std::string name = "Hall & Garden=2";
    StartServer(
        [](LoopbackPeer& peer) {
            Send(peer, kOkHeaders + "5|Hall & Garden=2|x|10.0.0.9|444|a|b|c\r\n");
            peer.CloseConnection();
        },
        name);
    EXPECT_TRUE(Lookup(name));
    EXPECT_EQ(request, ExpectedRequest(name));
    EXPECT_EQ(FormatSocketAddress(address), "10.0.0.9");
}

} // namespace
} // namespace vortiq
