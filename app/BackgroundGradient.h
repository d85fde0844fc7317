#pragma once

#include <QImage>

namespace vortiq {

// The main window's background below its banner: rows running from white at the top to
// just above (236, 233, 216) at the bottom. Row y of h has red 255 - 19y/h, green
// 255 - 22y/h and blue 255 - 39y/h (integer division); each pixel holds red * 65536 +
// green * 256 + blue under Qt's opaque alpha byte. A null image when either side is not
// positive.
QImage MakeBackgroundGradient(int width, int height);

} // namespace vortiq
