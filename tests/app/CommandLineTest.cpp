/*
 * Tests FindSwitch, which finds a switch in a joined command line and returns its value. It also
 * tests JoinCommandLine, which joins the arguments after the program name, and HideSwitchValue,
 * which blanks a switch's values in the argv strings in place.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>
#include <string>

namespace vortiq {
namespace {

struct SwitchCase {
    const char* name;
    std::string commandLine;
    const char* switchText;
    bool found;
    std::string value;
};

class FindSwitchTest : public testing::TestWithParam<SwitchCase> {};

TEST_P(FindSwitchTest, FindsTheSwitchAndItsValue) {
    const SwitchCase& c = GetParam();
    // The preset text shows that a missed switch clears the output to empty rather than leaving
    // it.
    std::string value = "left over";
    EXPECT_EQ(FindSwitch(c.commandLine, c.switchText, &value), c.found);
    EXPECT_EQ(value, c.value);
}

const std::string kLongValue(300, 'x');

// The cases show that matching is case-sensitive and uses the first occurrence, even inside
// another switch's value. A value runs to the next slash or the end. Trailing blanks go, leading
// blanks stay, and the value is cut to 255 characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindSwitchTest,
    testing::Values(
        SwitchCase{"UserWithoutTheBlankBeforePass", "/USER:Pool /PASS:secret", "/USER:", true,
                   "Pool"},
        SwitchCase{"PassIsTheRest", "/USER:Pool /PASS:secret", "/PASS:", true, "secret"},
        SwitchCase{"UserRightBeforePassIsEmpty", "/USER:/PASS:secret", "/USER:", true, ""},
        SwitchCase{"ValueStopsAtASlash", "/PASS:se/cret", "/PASS:", true, "se"},
        SwitchCase{"LeadingBlanksStayTrailingGo", "/USER:  Pool Side   ", "/USER:", true,
                   "  Pool Side"},
        SwitchCase{"SwitchWithMoreLettersStillMatches", "/DEMOX", "/DEMO", true, "X"},
        SwitchCase{"LowerCaseDoesNotMatch", "/demo", "/DEMO", false, ""},
        SwitchCase{"Absent", "/USER:Pool", "/PASS:", false, ""},
        SwitchCase{"EmptyCommandLine", "", "/DEMO", false, ""},
        SwitchCase{"SwitchInsideAnotherValue", "/USER:a/DEMO", "/DEMO", true, ""},
        SwitchCase{"LongValueCutTo255", "/PASS:" + kLongValue, "/PASS:", true,
                   std::string(255, 'x')},
        SwitchCase{"FirstOccurrenceCounts", "/USER:one /USER:two", "/USER:", true, "one"}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

// argv[0] is skipped, so with argc 1 the result is empty.
TEST(JoinCommandLine, ArgumentsAfterTheProgramJoinedWithOneBlank) {
    const char* argv[] = {"/opt/vortiq/vortiq", "/USER:name with spaces", "/PASS:pw", nullptr};
    EXPECT_EQ(JoinCommandLine(3, argv), "/USER:name with spaces /PASS:pw");
    EXPECT_EQ(JoinCommandLine(1, argv), "");
}

// Each value character becomes a blank, so the argument keeps its length. Every occurrence within
// one argument is blanked up to the next slash. The arguments are char arrays because the strings
// are written in place.
TEST(HideSwitchValue, BlanksThePasswordInTheArgumentsAndLeavesTheRest) {
    char program[] = "vortiq";
    char user[] = "/USER:Pool";
    char password[] = "/PASS:secret";
    char both[] = "/PASS:a/DEMO/PASS:b";
    char* argv[] = {program, user, password, both, nullptr};
    HideSwitchValue(4, argv, "/PASS:");
    EXPECT_STREQ(argv[1], "/USER:Pool");
    EXPECT_STREQ(argv[2], "/PASS:      ");
    EXPECT_STREQ(argv[3], "/PASS: /DEMO/PASS: ");
}

} // namespace
} // namespace vortiq
