/*
 * Table-driven checks of three helpers that read the address server's HTTP answer: whether the
 * whole answer has arrived, which line holds the result, and how that line splits into eight
 * fields. Each suite makes one call per case and compares the result with the expected value.
 */
#include "local/AddressAnswer.h"

#include <gtest/gtest.h>

namespace vortiq {
namespace {

struct CompleteCase {
    const char* name;
    std::string data;
    bool complete;
};

class AddressAnswerCompleteTest : public ::testing::TestWithParam<CompleteCase> {};

TEST_P(AddressAnswerCompleteTest, CompleteOnlyOnceTheAnnouncedBodyIsIn) {
    EXPECT_EQ(IsAddressAnswerComplete(GetParam().data), GetParam().complete);
}

// An answer counts as complete only after the blank line that ends the headers and, when a valid
// Content-Length is present, that many body bytes. With no length, or a length with stray
// characters, it waits for the close, and a length too large to reach never completes. The header
// name matches in any letter case, with blanks allowed around the colon. A length line after the
// blank line is body, not header.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressAnswerCompleteTest,
    ::testing::Values(
        CompleteCase{"HeadersNotEnded", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n", false},
        CompleteCase{"NoContentLengthWaitsForTheClose", "HTTP/1.0 200 OK\r\n\r\n1|a|b\r\n", false},
        CompleteCase{"BodyShortOfItsLength", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n1234",
                     false},
        CompleteCase{"BodyOfItsLength", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n12345", true},
        CompleteCase{"EmptyBody", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", true},
        CompleteCase{"HeaderNameInAnyCaseAndBlanks",
                     "HTTP/1.0 200 OK\r\nX-A: 1\r\ncontent-LENGTH :\t3 \r\n\r\nabc", true},
        CompleteCase{"MalformedLengthCountsAsNone",
                     "HTTP/1.0 200 OK\r\nContent-Length: 3x\r\n\r\nabc", false},
        CompleteCase{"HugeLengthIsNeverReached",
                     "HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nabc",
                     false},
        CompleteCase{"LengthInTheBodyDoesNotCount",
                     "HTTP/1.0 200 OK\r\n\r\nContent-Length: 0\r\n\r\n", false}),
    [](const ::testing::TestParamInfo<CompleteCase>& info) { return info.param.name; });

struct LineCase {
    const char* name;
    std::string data;
    bool found;
    std::string line;
};

class AnswerLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(AnswerLineTest, LineAfterTheLastBreakBeforeTheFinalTenBytes) {
    // The sentinel shows that a failed search leaves the output alone.
    std::string line = "untouched";
    EXPECT_EQ(FindAnswerLine(GetParam().data, &line), GetParam().found);
    EXPECT_EQ(line, GetParam().line);
}

// Per these cases, a break inside the final ten bytes does not count, and neither does one at
// offset zero. The line runs from the last counted break to the next break or to the end, with
// line feeds dropped at both ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerLineTest,
    ::testing::Values(LineCase{"BodyLineAfterTheHeaders",
                               "HTTP/1.0 200 OK\r\nA: b\r\n\r\n1|n|x|10.0.0.1|80|y|z|chal\r\n",
                               true, "1|n|x|10.0.0.1|80|y|z|chal"},
                      LineCase{"LastBreakInRangeWins",
                               "200 OK\r\n\r\nfirst line\r\nsecond line\r\n", true, "second line"},
                      LineCase{"LineRunsToTheEndWithoutABreak", "200 OK\r\n\r\n1|n|x|a|p|y|z|c",
                               true, "1|n|x|a|p|y|z|c"},
                      LineCase{"LineFeedsDroppedAtBothEnds", "200 OK\r\n\r\n\n\nline-of-text\n\n",
                               true, "line-of-text"},
                      LineCase{"TenBytes", "200 OK\r\n\r\n", false, "untouched"},
                      LineCase{"ElevenBytes", "200 OK\r\n\r\nx", false, "untouched"},
                      LineCase{"BreakOnlyAtOffsetZero", "\r\nabcdefghijklmnop", false, "untouched"},
                      LineCase{"BreakWithinTheLastTenBytesOnly", "HTTP/1.0 200 OK:\r\nabcdefg",
                               false, "untouched"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

struct SplitCase {
    const char* name;
    std::string line;
    AnswerFields fields;
};

class AnswerFieldsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(AnswerFieldsTest, SplitsIntoEightFields) {
    EXPECT_EQ(SplitAnswerFields(GetParam().line), GetParam().fields);
}

// The first seven bars end the first seven fields, and the eighth field keeps the rest. When the
// bars run out, the remaining text fills every later field, and an empty line gives eight empty
// strings.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerFieldsTest,
    ::testing::Values(
        SplitCase{"EightFields", "1|n|x|a|p|y|z|c", {"1", "n", "x", "a", "p", "y", "z", "c"}},
        SplitCase{"LastFieldKeepsItsBars",
                  "1|n|x|a|p|y|z|c|d|e",
                  {"1", "n", "x", "a", "p", "y", "z", "c|d|e"}},
        SplitCase{
            "MissingBarRepeatsTheRest",
            "7|MyHouse",
            {"7", "MyHouse", "MyHouse", "MyHouse", "MyHouse", "MyHouse", "MyHouse", "MyHouse"}},
        SplitCase{"EmptyFields", "||||||", {"", "", "", "", "", "", "", ""}},
        SplitCase{"EmptyLine", "", {"", "", "", "", "", "", "", ""}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

} // namespace
} // namespace vortiq
