/*
 * Checks the resources loaded by id: the two banner bitmaps' pixel sizes and lack of alpha, the
 * main icon's sizes, and that an id with no resource gives a null pixmap and a null icon.
 */
#include "ui/Resources.h"

#include "res/ResourceIds.h"
#include "tests/support/QtApp.h"

#include <QImage>
#include <gtest/gtest.h>

namespace vortiq {
namespace {

TEST(Resources, BannersHaveTheirSizesAndNoTransparency) {
    test::EnsureApplication();
    const QPixmap standard = LoadBitmapResource(IDB_BANNER);
    EXPECT_EQ(standard.size(), QSize(425, 240));
    EXPECT_FALSE(standard.hasAlphaChannel());
    const QPixmap aquavell = LoadBitmapResource(IDB_AQUAVELL_BANNER);
    EXPECT_EQ(aquavell.size(), QSize(432, 289));
    EXPECT_FALSE(aquavell.hasAlphaChannel());
}

TEST(Resources, TheIconComesInDesktopSizes) {
    test::EnsureApplication();
    const QIcon icon = LoadIconResource(IDR_MAINFRAME);
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    // availableSizes lists the sizes the icon holds, so each desktop size must be present in the
    // icon itself rather than scaled from another.
    for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(256, 256)}) {
        EXPECT_TRUE(sizes.contains(size)) << size.width();
    }
}

TEST(Resources, UnknownIdsGiveNothing) {
    test::EnsureApplication();
    EXPECT_TRUE(LoadBitmapResource(4242).isNull());
    EXPECT_TRUE(LoadIconResource(4242).isNull());
}

} // namespace
} // namespace vortiq
