/*
 * Fills the image row by row with a top-to-bottom gradient; each row's colour is computed once and
 * copied across the width.
 */
#include "app/BackgroundGradient.h"

namespace vortiq {

QImage MakeBackgroundGradient(int width, int height) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // Multiplying before dividing keeps precision: with h = 100 and y = 50, 19 * 50 / 100
        // gives 9, so red is 246.
        const int red = 255 - 19 * y / height;
        const int green = 255 - 22 * y / height;
        const int blue = 255 - 39 * y / height;
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const QRgb pixel = qRgb(red, green, blue);
        for (int x = 0; x < width; ++x) {
            row[x] = pixel;
        }
    }
    return image;
}

} // namespace vortiq
