#include "ui/DialogUnits.h"

#include <QFontMetrics>
#include <QStringList>
#include <cstdint>

namespace vortiq {

int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    const int64_t product = static_cast<int64_t>(a) * b;
    const int64_t half = (c > 0 ? c : -c) / 2;
    const bool negative = (product < 0) != (c < 0);
    const int64_t magnitude = (product < 0 ? -product : product) + half;
    const int64_t quotient = magnitude / (c > 0 ? c : -c);
    return static_cast<int>(negative ? -quotient : quotient);
}

QFont DialogFont(const std::string& family, int points) {
    const QString name = QString::fromStdString(family);
    // The Windows dialog faces are rarely installed on Linux. DejaVu Sans Condensed at 8
    // points has their base units (6 x 13 pixels), so layouts keep their pixel sizes and
    // do not depend on whichever font fontconfig would pick first.
    static const bool substituted = [] {
        const QStringList similar{"Tahoma", "DejaVu Sans Condensed", "Liberation Sans",
                                  "DejaVu Sans"};
        QFont::insertSubstitutions("MS Shell Dlg", similar);
        QFont::insertSubstitutions("MS Shell Dlg 2", similar);
        QFont::insertSubstitutions("MS Sans Serif", similar);
        return true;
    }();
    (void)substituted;
    QFont font(name, points > 0 ? points : 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    static const QString letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetrics metrics(font);
    DialogBaseUnits units;
    units.cx = (metrics.horizontalAdvance(letters) + 26) / 52;
    units.cy = metrics.height();
    return units;
}

QRect DialogUnitsToPixels(int x, int y, int cx, int cy, const DialogBaseUnits& units) {
    const int left = MulDiv(x, units.cx, 4);
    const int top = MulDiv(y, units.cy, 8);
    const int right = MulDiv(x + cx, units.cx, 4);
    const int bottom = MulDiv(y + cy, units.cy, 8);
    return QRect(left, top, right - left, bottom - top);
}

} // namespace vortiq
