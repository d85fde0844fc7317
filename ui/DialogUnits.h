#pragma once

#include <QFont>
#include <QRect>
#include <string>

namespace vortiq {

// The font metrics that dialog units scale with: one horizontal unit is a quarter of the
// font's average character width, one vertical unit an eighth of its character height.
// Layouts written in these units keep their proportions whatever font the desktop has.
struct DialogBaseUnits {
    int cx = 0; // average character width in pixels
    int cy = 0; // character height in pixels
};

// a * b / c rounded to the nearest integer, halves away from zero, without overflow for
// the ranges of window geometry.
int MulDiv(int a, int b, int c);

// The font a dialog template names, at its point size. Families that are not on this
// desktop fall back to a similar sans-serif face.
QFont DialogFont(const std::string& family, int points);

// Base units of a font: the advance of the 52 Latin letters averaged and rounded, and the
// line height.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// A rectangle in dialog units (x, y, cx, cy) turned into pixels. Each edge is converted
// on its own, so controls that touch in dialog units still touch in pixels.
QRect DialogUnitsToPixels(int x, int y, int cx, int cy, const DialogBaseUnits& units);

} // namespace vortiq
