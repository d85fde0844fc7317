/*
 * Drives the simulator's address server over a raw connection and checks each response byte for
 * byte. With() adds fixed answer fields and starts only the address role. Each table case then
 * sends a request head and body as two sends, reads until the server closes, and compares the
 * whole response. After each exchange the simulator log is read back to check what the server
 * received, parsed and sent, so the tests depend on the log wording as well as on the wire bytes.
 */
#include "tests/support/Simulator.h"
#include "tests/tools/WireClient.h"

#include <gtest/gtest.h>

namespace vortiq::test {
namespace {

// The launcher's request, sent as it sends it: the header lines, then the body apart.
const std::string kRequestHead = "POST /cgi-bin/getaddr.pl HTTP/1.0\r\n"
                                 "User-Agent: Korvex\r\n"
                                 "Host: addr.example\r\n"
                                 "Content-Length: 13\r\n"
                                 "Cache-Control: no-cache\r\n"
                                 "\r\n";
const std::string kRequestBody = "USERNAME=Home";

// Lowercase hex, high nibble first, two digits per byte, as the log's hex fields are written; a
// carriage return (13) becomes "0d".
std::string Hex(const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : text) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

// Turns the received bytes back into text so a mismatch prints readably; embedded zero bytes are
// kept.
std::string Text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Fixed answer fields, so every response below is known byte for byte.
const std::vector<std::string> kFixed = {"--found-address=192.0.2.7", "--found-port=4660",
                                         "--challenge=Xy12"};

// Appends the fixed answer fields and starts only the address role; the bound port is then read
// back with AddressPort().
std::vector<std::string> With(std::vector<std::string> options) {
    options.insert(options.end(), kFixed.begin(), kFixed.end());
    options.push_back("--address-server=0");
    return options;
}

struct ResponseCase {
    const char* name;
    std::vector<std::string> options;
    std::string head;
    std::string body;
    std::string expected; // whole response up to the close
    friend void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.name; }
};

class AddressServer : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(AddressServer, AnswersThePostAsConfiguredThenCloses) {
    const ResponseCase& c = GetParam();
    Simulator sim(With(c.options));
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    WireClient client(sim.AddressPort());
    ASSERT_TRUE(client.Send(c.head));
    ASSERT_TRUE(client.Send(c.body));
    Bytes response;
    ASSERT_TRUE(client.ReadUntilClosed(&response));
    EXPECT_EQ(Text(response), c.expected);
    // The first logged receive has to hold head and body together, since its hex is compared with
    // the two sends joined.
    const auto request = sim.WaitForLog("address recv");
    ASSERT_TRUE(request);
    EXPECT_EQ(LogField(*request, "hex"), Hex(c.head + c.body));
}

const ResponseCase kResponseCases[] = {
    {"DefaultAnswerLine",
     {},
     kRequestHead,
     kRequestBody,
     "HTTP/1.0 200 OK\r\n"
     "Content-Type: text/plain\r\n"
     "Content-Length: 34\r\n"
     "\r\n"
     "1|Home|0|192.0.2.7|4660|0|0|Xy12\r\n"},
    {"ConfiguredStatusHeadersAndBody",
     {"--address-status=HTTP/1.0 404 Not Found", "--address-header=Server: sim",
      "--address-header=X-Two: 2", "--address-body=1001|{name}|a|10.1.2.3|80|b|c|rest|of|line"},
     kRequestHead,
     kRequestBody,
     "HTTP/1.0 404 Not Found\r\n"
     "Content-Type: text/plain\r\n"
     "Content-Length: 40\r\n"
     "Server: sim\r\n"
     "X-Two: 2\r\n"
     "\r\n"
     "1001|Home|a|10.1.2.3|80|b|c|rest|of|line"},
    {"WithoutContentLength",
     {"--address-content-length=off", "--address-body=x\\r\\n"},
     kRequestHead,
     kRequestBody,
     "HTTP/1.0 200 OK\r\n"
     "Content-Type: text/plain\r\n"
     "\r\n"
     "x\r\n"},
    {"ContentLengthThatLies",
     {"--address-content-length=99", "--address-body=x"},
     kRequestHead,
     kRequestBody,
     "HTTP/1.0 200 OK\r\n"
     "Content-Type: text/plain\r\n"
     "Content-Length: 99\r\n"
     "\r\n"
     "x"},
    {"PaddedResponse",
     {"--address-pad=5", "--address-body=y"},
     kRequestHead,
     kRequestBody,
     "HTTP/1.0 200 OK\r\n"
     "Content-Type: text/plain\r\n"
     "Content-Length: 1\r\n"
     "X-Padding: xxxxx\r\n"
     "\r\n"
     "y"},
    {"EscapedBytesInTheStatus",
     {"--address-status=HTTP/1.0 200 OK\\x00\\\\", "--address-content-length=off",
      "--address-body="},
     kRequestHead,
     kRequestBody,
     std::string("HTTP/1.0 200 OK\0\\\r\nContent-Type: text/plain\r\n\r\n", 47)},
    {"DelayedBodyArrivesAfterTheHeaders",
     {"--address-delay=30", "--address-body=z"},
     kRequestHead,
     kRequestBody,
     "HTTP/1.0 200 OK\r\n"
     "Content-Type: text/plain\r\n"
     "Content-Length: 1\r\n"
     "\r\n"
     "z"},
    {"WrongPathRefused",
     {},
     "POST /cgi-bin/other.pl HTTP/1.0\r\nContent-Length: 13\r\n\r\n",
     kRequestBody,
     "HTTP/1.0 400 Bad Request\r\n\r\n"},
    {"GetRefused",
     {},
     "GET /cgi-bin/getaddr.pl HTTP/1.0\r\n\r\n",
     "",
     "HTTP/1.0 400 Bad Request\r\n\r\n"},
    {"BodyWithoutUserNameRefused",
     {},
     "POST /cgi-bin/getaddr.pl HTTP/1.0\r\nContent-Length: 4\r\n\r\n",
     "Home",
     "HTTP/1.0 400 Bad Request\r\n\r\n"},
    {"CloseModeSendsNothing", {"--address-mode=close"}, kRequestHead, kRequestBody, ""},
};

// The case's name field becomes the parameter suffix of each test name, so a failure names its
// row.
INSTANTIATE_TEST_SUITE_P(Cases, AddressServer, ::testing::ValuesIn(kResponseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AddressServerRequest, IsLoggedWithItsFields) {
    Simulator sim(With({}));
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    WireClient client(sim.AddressPort());
    // Content-Length 19 is USERNAME= (9) plus Pool House (10).
    ASSERT_TRUE(client.Send(std::string("POST /cgi-bin/getaddr.pl HTTP/1.0\r\n"
                                        "Content-Length: 19\r\n\r\n")));
    ASSERT_TRUE(client.Send(std::string("USERNAME=Pool House")));
    const auto line = sim.WaitForLog("address request");
    ASSERT_TRUE(line);
    // The log escapes the space as \x20 in both body and name, while the response body below keeps
    // the plain space.
    EXPECT_NE(line->find("method=POST path=/cgi-bin/getaddr.pl version=HTTP/1.0 "
                         "content-length=19 body=USERNAME=Pool\\x20House name=Pool\\x20House ok=1"),
              std::string::npos)
        << *line;
    Bytes response;
    ASSERT_TRUE(client.ReadUntilClosed(&response));
    EXPECT_NE(Text(response).find("\r\n\r\n1|Pool House|0|"), std::string::npos);
}

TEST(AddressServerDelay, HoldsTheBodyBackUntilItsTime) {
    // A 600000 ms delay holds the body back far longer than the test runs, so only the headers can
    // have gone out.
    Simulator sim(With({"--address-delay=600000"}));
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    WireClient client(sim.AddressPort());
    ASSERT_TRUE(client.Send(kRequestHead + kRequestBody));
    const std::string head = "HTTP/1.0 200 OK\r\n"
                             "Content-Type: text/plain\r\n"
                             "Content-Length: 34\r\n"
                             "\r\n";
    // Read() takes exactly the header's length, so any body bytes would stay unread here and only
    // the log can show them.
    EXPECT_EQ(Text(client.Read(head.size())), head);
    // The headers went out as a send of their own, and nothing after them yet.
    std::vector<std::string> sends;
    for (const std::string& line : sim.Log()) {
        // rfind at position 0 is a prefix test: only lines that start with address send count.
        if (line.rfind("address send", 0) == 0) {
            sends.push_back(LogField(line, "hex"));
        }
    }
    EXPECT_EQ(sends, std::vector<std::string>{Hex(head)});
}

TEST(AddressServerSilence, AcceptsAndNeverAnswers) {
    Simulator sim(With({"--address-mode=silent"}));
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    WireClient client(sim.AddressPort());
    ASSERT_TRUE(client.Send(kRequestHead + kRequestBody));
    // Confirms the connection was taken in silent mode before the extra bytes go out.
    ASSERT_TRUE(sim.WaitForLog("address silent conn=1"));
    // Bytes are handled in order: once the later ones show as ignored, an answer to the
    // request would already be in the log.
    ASSERT_TRUE(client.Send(std::string("more")));
    const auto ignored = sim.WaitForLog("address ignored");
    ASSERT_TRUE(ignored);
    EXPECT_EQ(LogField(*ignored, "hex"), Hex("more"));
    // Every line is checked, not only those after the ignored bytes, so neither an answer nor a
    // close may appear at any point.
    for (const std::string& line : sim.Log()) {
        EXPECT_EQ(line.find("address send"), std::string::npos) << line;
        EXPECT_EQ(line.find("address close"), std::string::npos) << line;
    }
}

} // namespace
} // namespace vortiq::test
