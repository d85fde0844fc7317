#pragma once

#include "ui/DialogTemplate.h"

#include <QRect>
#include <gtest/gtest.h>

namespace vortiq::test {

// A control stands at its placed rectangle; one-line labels and check boxes may be wider
// to show all their text, never narrower.
inline void ExpectPlaced(const QRect& actual, const QRect& placed, ControlKind kind) {
    if (kind == ControlKind::Static || kind == ControlKind::CheckBox) {
        EXPECT_EQ(actual.topLeft(), placed.topLeft());
        EXPECT_EQ(actual.height(), placed.height());
        EXPECT_GE(actual.width(), placed.width());
    } else {
        EXPECT_EQ(actual, placed);
    }
}

} // namespace vortiq::test
