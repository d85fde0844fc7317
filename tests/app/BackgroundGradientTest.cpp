/*
 * Checks that MakeBackgroundGradient builds an image of the requested size whose rows darken from
 * white, with every column of a row the same, and that a zero or negative size yields a null
 * image.
 */
#include "app/BackgroundGradient.h"

#include <gtest/gtest.h>

namespace vortiq {
namespace {

// Masks off the alpha byte so only the RGB channels are compared.
uint32_t Value(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFFu;
}

TEST(BackgroundGradient, RowsRunFromWhiteToJustAboveTheBottomColour) {
    const QImage image = MakeBackgroundGradient(429, 97);
    ASSERT_EQ(image.width(), 429);
    ASSERT_EQ(image.height(), 97);
    // Row 0: white. Row 48: 255 - 912/97, 255 - 1056/97, 255 - 1872/97. Row 96:
    // 255 - 1824/97, 255 - 2112/97, 255 - 3744/97.
    for (const int x : {0, 214, 428}) {
        EXPECT_EQ(Value(image, x, 0), 255u * 65536 + 255u * 256 + 255u);
        // The divisions truncate: 912/97 = 9.4 becomes 9, giving 246. The per-channel drops are y
        // times 19, 22 and 39, divided by 97.
        EXPECT_EQ(Value(image, x, 48), 246u * 65536 + 245u * 256 + 236u);
        EXPECT_EQ(Value(image, x, 96), 237u * 65536 + 234u * 256 + 217u);
    }
}

TEST(BackgroundGradient, NoImageWithoutRoomForIt) {
    EXPECT_TRUE(MakeBackgroundGradient(429, 0).isNull());
    EXPECT_TRUE(MakeBackgroundGradient(429, -5).isNull());
    EXPECT_TRUE(MakeBackgroundGradient(0, 97).isNull());
}

} // namespace
} // namespace vortiq
