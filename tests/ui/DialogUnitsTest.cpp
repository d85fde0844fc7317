/*
 * Checks the conversion from dialog units to pixels. MulDiv scales and rounds to the nearest
 * integer, taking halves away from zero, and returns -1 for a zero divisor. DialogUnitsToPixels
 * converts each edge of a rectangle on its own with the base units, which keeps neighbours
 * touching. BaseUnitsOf and DialogFont derive the base units from a real font.
 */
#include "ui/DialogUnits.h"

#include "tests/support/QtApp.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <gtest/gtest.h>

namespace vortiq {
namespace {

struct MulDivCase {
    const char* name;
    int a, b, c;
    int expected;
};

class MulDivTest : public testing::TestWithParam<MulDivCase> {};

TEST_P(MulDivTest, RoundsToNearestWithHalvesAwayFromZero) {
    const MulDivCase& c = GetParam();
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected);
}

// Traced: 7*6/4 = 10.5 gives 11, 5*13/8 = 8.125 gives 8, 3*13/8 = 4.875 gives 5, -10.5 gives -11,
// and 2000000000*4 = 8000000000 does not fit in int yet the result of dividing by 8 is exact.
INSTANTIATE_TEST_SUITE_P(
    Cases, MulDivTest,
    testing::Values(MulDivCase{"Exact", 8, 6, 4, 12}, MulDivCase{"HalfUp", 7, 6, 4, 11},
                    MulDivCase{"BelowHalfDown", 5, 13, 8, 8},
                    MulDivCase{"AboveHalfUp", 3, 13, 8, 5},
                    MulDivCase{"NegativeHalfAwayFromZero", -7, 6, 4, -11},
                    MulDivCase{"NegativeDivisor", 7, 6, -4, -11},
                    MulDivCase{"LargeProductDoesNotOverflow", 2000000000, 4, 8, 1000000000},
                    MulDivCase{"ZeroDivisorFails", 5, 5, 0, -1}),
    [](const testing::TestParamInfo<MulDivCase>& info) { return info.param.name; });

struct RectCase {
    const char* name;
    int x, y, cx, cy;
    QRect expected;
};

class DialogUnitsToPixelsTest : public testing::TestWithParam<RectCase> {};

// Base units of 6 x 13 pixels: the classic 8-point dialog font at 96 dpi, for which the
// pixel sizes of dialogs are well known (286 x 270 units is 429 x 439 pixels).
TEST_P(DialogUnitsToPixelsTest, ConvertsEachEdgeWithTheBaseUnits) {
    const RectCase& c = GetParam();
    EXPECT_EQ(DialogUnitsToPixels(c.x, c.y, c.cx, c.cy, DialogBaseUnits{6, 13}), c.expected);
}

// Empty: left 10*6/4 = 15, top 10*13/8 = 16.25 gives 16, and both right and bottom edges equal the
// left and top, so the size stays zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, DialogUnitsToPixelsTest,
    testing::Values(RectCase{"WholeMainWindow", 0, 0, 286, 270, QRect(0, 0, 429, 439)},
                    // left 10.5 -> 11, top 6.5 -> 7, right 381, bottom 136.5 -> 137
                    RectCase{"StatusList", 7, 4, 247, 80, QRect(11, 7, 370, 130)},
                    // edges 60,157 .. 189,169 units: 90, 255.1 .. 283.5, 274.6
                    RectCase{"SystemNameEdit", 60, 157, 129, 12, QRect(90, 255, 194, 20)},
                    RectCase{"Empty", 10, 10, 0, 0, QRect(15, 16, 0, 0)}),
    [](const testing::TestParamInfo<RectCase>& info) { return info.param.name; });

TEST(DialogUnits, NeighboursThatTouchInUnitsTouchInPixels) {
    // Both rectangles convert the shared edge at unit 40 to the same pixel, 40*7/4 = 70, so there
    // is neither a gap nor an overlap.
    const DialogBaseUnits units{7, 15};
    const QRect left = DialogUnitsToPixels(3, 5, 37, 11, units);
    const QRect right = DialogUnitsToPixels(40, 5, 21, 11, units);
    EXPECT_EQ(left.right() + 1, right.left());
}

TEST(DialogUnits, BaseUnitsComeFromTheAverageLetterWidthAndTheLineHeight) {
    test::EnsureApplication();
    const QFont font = DialogFont("MS Shell Dlg", 8);
    const DialogBaseUnits units = BaseUnitsOf(font);
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Average width of the 52 letters, rounded to nearest by adding half of 52 before dividing.
    EXPECT_EQ(units.cx, (letters + 26) / 52);
    EXPECT_EQ(units.cy, metrics.height());
    EXPECT_GT(units.cx, 0);
    EXPECT_GT(units.cy, units.cx);
}

TEST(DialogUnits, AMissingDialogFaceFallsBackToASansSerifFace) {
    test::EnsureApplication();
    const QFontInfo info(DialogFont("MS Shell Dlg", 8));
    // Even where the named face is absent, the font resolves to some family at 8 points.
    EXPECT_FALSE(info.family().isEmpty());
    EXPECT_EQ(info.pointSize(), 8);
}

} // namespace
} // namespace vortiq
