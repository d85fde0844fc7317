/*
 * Tests CHTMLPage, the growing buffer a fetched response is collected in, and the checks that
 * decide when a response is complete. The buffer keeps a zero byte after the data and grows in
 * whole 2048-byte steps, at least doubling once it has grown, up to kMaxResponseBytes.
 * GetContentLength reads the Content-Length header once its line has ended and keeps the first
 * value found. HasFullBody counts body bytes after the blank line. IsComplete judges responses
 * without a known length from the bytes received last. The text searches stop at the first zero
 * byte.
 */
#include "clients/HttpPage.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vortiq {
namespace {

using namespace std::string_literals;

// Fails the test if an append is refused. As a void helper it only returns early, so the caller
// goes on.
void Fill(CHTMLPage& page, const std::string& bytes) {
    ASSERT_TRUE(page.Append(bytes.data(), static_cast<int32_t>(bytes.size())));
}

// Counts of zero or below are refused without touching the buffer, which keeps its initial
// capacity.
TEST(HttpPageTest, AppendRefusesEmptyAndNegativeCounts) {
    CHTMLPage page;
    EXPECT_FALSE(page.Append("x", 0));
    EXPECT_FALSE(page.Append("x", -1));
    EXPECT_EQ(page.GetLength(), 0);
    EXPECT_EQ(page.GetCapacity(), CHTMLPage::kInitialCapacity);
}

struct GrowthCase {
    const char* name;
    std::vector<int32_t> appends;
    int32_t capacity;
};

class HttpPageGrowthTest : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(HttpPageGrowthTest, KeepsBytesAndAZeroAfterThem) {
    CHTMLPage page;
    std::string all;
    // The bytes cycle through 1 to 250 and are never zero. The terminator check and the string
    // comparison can pass only if the page kept every byte and wrote its own zero after them.
    unsigned char next = 1;
    for (const int32_t count : GetParam().appends) {
        std::string bytes(static_cast<size_t>(count), '\0');
        for (char& c : bytes) {
            c = static_cast<char>(next);
            next = static_cast<unsigned char>(next % 250 + 1);
        }
        Fill(page, bytes);
        all += bytes;
    }
    EXPECT_EQ(page.GetCapacity(), GetParam().capacity);
    ASSERT_EQ(page.GetLength(), static_cast<int32_t>(all.size()));
    EXPECT_EQ(std::string(page.GetBuffer(), all.size()), all);
    EXPECT_EQ(page.GetBuffer()[all.size()], '\0');
}

// The terminator takes one byte. 2047 bytes fit the 2048-byte start; 2048 bytes do not and give
// 4096. 5000 bytes need 5001, rounded up to 6144. Adding 3000 needs 8001, and doubling 6144 gives
// 12288. 100 reads of 1000 bytes double from 2048 up to 131072.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpPageGrowthTest,
    ::testing::Values(GrowthCase{"OneShortOfTheStartSize", {2047}, 2048},
                      GrowthCase{"ExactlyTheStartSize", {2047, 1}, 4096},
                      GrowthCase{"WholeStepsAboveTheNeed", {5000}, 6144},
                      GrowthCase{"AtLeastDoublingOnceGrown", {5000, 3000}, 12288},
                      GrowthCase{"ManySmallReads", std::vector<int32_t>(100, 1000), 131072}),
    [](const auto& info) { return std::string(info.param.name); });

// Reserve(10000) rounds up to 10240, 5 × 2048, and keeps the bytes already stored. A smaller later
// Reserve leaves the capacity alone.
TEST(HttpPageTest, ReserveSizesOnceInWholeSteps) {
    CHTMLPage page;
    Fill(page, "HTTP/1.0 200 OK\r\n");
    ASSERT_TRUE(page.Reserve(10000));
    EXPECT_EQ(page.GetCapacity(), 10240);
    EXPECT_EQ(std::string(page.GetBuffer()), "HTTP/1.0 200 OK\r\n");
    ASSERT_TRUE(page.Reserve(500));
    EXPECT_EQ(page.GetCapacity(), 10240);
}

// 1 MiB blocks fill the limit exactly. One more byte is refused, and the length stays at the
// limit.
TEST(HttpPageTest, RefusesToHoldMoreThanTheResponseLimit) {
    CHTMLPage page;
    EXPECT_FALSE(page.Reserve(CHTMLPage::kMaxResponseBytes + 1));
    const std::string block(1 << 20, 'a');
    for (int i = 0; i < CHTMLPage::kMaxResponseBytes / (1 << 20); ++i) {
        Fill(page, block);
    }
    EXPECT_EQ(page.GetLength(), CHTMLPage::kMaxResponseBytes);
    EXPECT_FALSE(page.Append("b", 1));
    EXPECT_EQ(page.GetLength(), CHTMLPage::kMaxResponseBytes);
}

struct ContentLengthCase {
    const char* name;
    std::string response;
    int32_t expected;
};

class HttpPageContentLengthTest : public ::testing::TestWithParam<ContentLengthCase> {};

TEST_P(HttpPageContentLengthTest, ReadsTheHeaderOnceItsLineHasArrived) {
    CHTMLPage page;
    Fill(page, GetParam().response);
    EXPECT_EQ(page.GetContentLength(), GetParam().expected);
}

// The value counts only once a CR or LF ends its line. 99999999999 saturates at 2147483647, the
// int32 maximum. The name match is case-sensitive, and a zero byte before the header hides it.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpPageContentLengthTest,
    ::testing::Values(
        ContentLengthCase{"Absent", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n", -1},
        ContentLengthCase{"LineNotEnded", "HTTP/1.0 200 OK\r\nContent-Length: 12", -1},
        ContentLengthCase{"EndedByCarriageReturn", "HTTP/1.0 200 OK\r\nContent-Length: 12\r", 12},
        ContentLengthCase{"EndedByLineFeed", "Content-Length:7\n", 7},
        ContentLengthCase{"Zero", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", 0},
        ContentLengthCase{"Saturates", "Content-Length: 99999999999\r\n", 2147483647},
        ContentLengthCase{"LowerCaseIsNotTheHeader", "content-length: 5\r\n\r\n", -1},
        ContentLengthCase{"AfterAZeroByteIsNotSeen",
                          "HTTP/1.0 200 OK\r\n\0Content-Length: 5\r\n\r\n"s, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The first Content-Length waits for "0" to end its line and reads 30. A later header does not
// change the remembered value.
TEST(HttpPageTest, ContentLengthIsRememberedOnceKnown) {
    CHTMLPage page;
    Fill(page, "HTTP/1.0 200 OK\r\nContent-Length: 3");
    EXPECT_EQ(page.GetContentLength(), -1);
    Fill(page, "0\r\n\r\n");
    EXPECT_EQ(page.GetContentLength(), 30);
    Fill(page, "Content-Length: 99\r\n");
    EXPECT_EQ(page.GetContentLength(), 30);
}

struct FullBodyCase {
    const char* name;
    std::string response;
    int32_t length;
    bool expected;
};

class HttpPageFullBodyTest : public ::testing::TestWithParam<FullBodyCase> {};

TEST_P(HttpPageFullBodyTest, CountsTheBodyAfterTheBlankLine) {
    CHTMLPage page;
    Fill(page, GetParam().response);
    EXPECT_EQ(page.HasFullBody(GetParam().length), GetParam().expected);
}

// Body bytes are counted from the blank line, so with no blank line the answer is false. NoHeader
// shows that a matching byte count without a Content-Length header is not enough either. Negative
// lengths, and lengths larger than what arrived, are false.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpPageFullBodyTest,
    ::testing::Values(
        FullBodyCase{"Whole", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", 5, true},
        FullBodyCase{"OneShort", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhell", 5, false},
        FullBodyCase{"ZeroAtTheBlankLine", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", 0, true},
        FullBodyCase{"BlankLineMissing", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n", 0, false},
        FullBodyCase{"NoHeader", "HTTP/1.0 200 OK\r\n\r\nhello", 5, false},
        FullBodyCase{"Negative", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", -1, false},
        FullBodyCase{"MoreThanReceived", "Content-Length: 5\r\n\r\nhello", 100, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct CompleteCase {
    const char* name;
    std::string response;
    int32_t justReceived;
    bool expected;
};

class HttpPageCompleteTest : public ::testing::TestWithParam<CompleteCase> {};

TEST_P(HttpPageCompleteTest, JudgesAResponseWithoutAKnownLength) {
    CHTMLPage page;
    Fill(page, GetParam().response);
    EXPECT_EQ(page.IsComplete(GetParam().justReceived), GetParam().expected);
}

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// A 404 status anywhere ends the response. The end-of-chunks mark counts only near the newest
// bytes: with "0\r\n\r\n" at the end, a window of 3 finds it and a window of 2 does not. A
// "Content-Length :" value is compared with the body size, but 0 does not complete. A plain body
// without either mark never completes.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpPageCompleteTest,
    ::testing::Values(
        CompleteCase{"NotFoundAnywhere", "HTTP/1.1 404 Not Found\r\nServer: x", 5, true},
        CompleteCase{"EndOfChunksAtTheEnd", kChunkedHead + "0\r\n", 3, true},
        CompleteCase{"EndOfChunksWithinTheLastBytes", kChunkedHead + "0\r\n\r\n", 3, true},
        CompleteCase{"EndOfChunksBeforeTheLastBytes", kChunkedHead + "0\r\n\r\n", 2, false},
        CompleteCase{"EndOfChunksFillsTheWholeBuffer", "\n\r\n0\r\n", 100, true},
        CompleteCase{"LengthAfterTheColon", "HTTP/1.0 200 OK\r\nContent-Length : 5\r\n\r\nhello", 5,
                     true},
        CompleteCase{"LengthNotYetReached", "HTTP/1.0 200 OK\r\nContent-Length : 5\r\n\r\nhell", 4,
                     false},
        CompleteCase{"LengthZeroIsNotEnough", "HTTP/1.0 200 OK\r\nContent-Length : 0\r\n\r\n", 4,
                     false},
        CompleteCase{"PlainBody", "HTTP/1.0 200 OK\r\n\r\nsome body", 9, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The zero bytes in the binary body hide the status text after them, so neither Contains nor
// IsComplete sees the 404.
TEST(HttpPageTest, StatusTextsAreSeenOnlyBeforeTheFirstZeroByte) {
    CHTMLPage page;
    Fill(page, "HTTP/1.0 200 OK\r\n\r\nMZ\0\0"s + "404 Not Found");
    EXPECT_TRUE(page.Contains("200 OK"));
    EXPECT_FALSE(page.Contains("404 Not Found"));
    EXPECT_FALSE(page.IsComplete(10));
}

// The searches resume where they stopped; a header split across reads at any byte must
// still be found.
TEST(HttpPageTest, FindsHeadersSplitAcrossEveryByte) {
    const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc";
    CHTMLPage known;
    CHTMLPage unknown;
    for (size_t i = 0; i < response.size(); ++i) {
        Fill(known, response.substr(i, 1));
        Fill(unknown, response.substr(i, 1));
        const bool last = i + 1 == response.size();
        const int32_t length = known.GetContentLength();
        // Fed one byte at a time, neither check may report completion before the final body byte.
        EXPECT_EQ(length >= 0 && known.HasFullBody(length), last) << "after byte " << i;
        EXPECT_EQ(unknown.IsComplete(1), last) << "after byte " << i;
    }
    EXPECT_EQ(known.GetContentLength(), 3);
}

} // namespace
} // namespace vortiq
