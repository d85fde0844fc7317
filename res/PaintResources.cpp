// Paints the program's bitmaps and icon into a folder at build time:
//   bitmap/129.png  425 x 240  the standard banner
//   bitmap/131.png  432 x 289  the Aquavell banner
//   icon/128/<size>.png        the application icon at 16, 24, 32, 48, 64 and 256 pixels
// Everything is drawn here from shapes and the system's sans-serif face, so the build
// needs no image files from elsewhere.

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

// Brand colours shared by the tile gradient, the banner rings and the accent strip; kInk and
// kMuted set the standard banner's title and subtitle.
const QColor kTeal(0x12, 0xA4, 0xA6);
const QColor kBlue(0x25, 0x5F, 0xB3);
const QColor kInk(0x1C, 0x2B, 0x3A);
const QColor kMuted(0x5A, 0x6B, 0x7C);

// The connected-home mark: a roof, the walls and signal arcs rising from a dot, in a box
// of any size.
void DrawHomeMark(QPainter& painter, const QRectF& box, const QColor& color) {
    // Every coordinate is a fraction of the box width, so the mark expects a square box and
    // ignores its height; in a 64 px box at the origin, at(0.50, 0.74) gives (32, 47.36).
    const qreal s = box.width();
    const auto at = [&](qreal x, qreal y) {
        return QPointF(box.left() + x * s, box.top() + y * s);
    };
    // The stroke grows with the box but never falls below 1.4 px: for s = 16 the floor wins over
    // 16 * 0.075 = 1.2, and for s = 64 the width is 4.8.
    QPen pen(color, qMax<qreal>(1.4, s * 0.075), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    // Two open subpaths: a roof chevron, then a U of walls whose open top sits under the roof. The
    // second moveTo keeps a line from joining the roof's end to the wall.
    QPainterPath house;
    house.moveTo(at(0.10, 0.47));
    house.lineTo(at(0.50, 0.12));
    house.lineTo(at(0.90, 0.47));
    house.moveTo(at(0.22, 0.38));
    house.lineTo(at(0.22, 0.86));
    house.lineTo(at(0.78, 0.86));
    house.lineTo(at(0.78, 0.38));
    painter.drawPath(house);

    // The pen is cleared so the filled dot gets no outline. The arcs below are centred on this
    // same point.
    const QPointF hub = at(0.50, 0.74);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(hub, s * 0.055, s * 0.055);
    // The test is on the mark's own box, not the image. Icons inset the mark by 14% per side, so a
    // 16 px icon gives 11.52 and a 24 px icon 17.28, and neither gets arcs. A 32 px icon gives
    // 29.44 * 0.72 = 21.2, so it does.
    if (s < 20) {
        return; // the arcs only blur at the smallest sizes
    }
    painter.setBrush(Qt::NoBrush);
    pen.setWidthF(qMax<qreal>(1.2, s * 0.06));
    painter.setPen(pen);
    // Both arcs share the hub's centre. Qt angles are in sixteenths of a degree, counter-clockwise
    // from three o'clock, so each arc runs from 50 to 130 degrees, symmetric about straight up.
    for (const qreal radius : {0.15, 0.26}) {
        const QRectF arc(hub.x() - radius * s, hub.y() - radius * s, 2 * radius * s,
                         2 * radius * s);
        painter.drawArc(arc, 50 * 16, 80 * 16);
    }
}

// The mark on a rounded tile with the product's teal-to-blue gradient.
void DrawTile(QPainter& painter, const QRectF& box) {
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0.0, kTeal);
    fill.setColorAt(1.0, kBlue);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // The corner radius is 22% of the width and the white mark is inset 14% on every side; both
    // scale with the tile, so icons and the banner tile keep the same proportions.
    const qreal radius = box.width() * 0.22;
    painter.drawRoundedRect(box, radius, radius);
    const qreal inset = box.width() * 0.14;
    DrawHomeMark(painter, box.adjusted(inset, inset, -inset, -inset), Qt::white);
}

// Requests the face by name and adds a sans-serif hint, so Qt can fall back to the system's
// sans-serif family if the face is missing. Sizes are in pixels, so text metrics do not follow
// screen DPI. A spacing of 0 leaves the default letter spacing alone; any other value adds that
// many pixels between letters.
QFont Face(int pixels, QFont::Weight weight, qreal spacing = 0) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    if (spacing != 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    }
    return font;
}

// Format_RGB888 has no alpha, and a new QImage's pixels are uninitialised, so the sky gradient
// must cover the whole image before anything else is drawn.
QImage StandardBanner() {
    QImage image(425, 240, QImage::Format_RGB888);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient sky(0, 0, 0, 240);
    sky.setColorAt(0.0, QColor(0xFF, 0xFF, 0xFF));
    sky.setColorAt(1.0, QColor(0xE3, 0xEF, 0xF5));
    painter.fillRect(image.rect(), sky);

    // Soft rings behind the right half: signal spreading through the house.
    painter.setBrush(Qt::NoBrush);
    // Five rings centred at (400, 250), just below the bottom-right corner of the 425 x 240 image,
    // so only their upper-left parts show. Radii are 70, 112, 154, 196 and 238, and alpha falls
    // 28, 24, 20, 16, 12 outward.
    for (int i = 0; i < 5; ++i) {
        QColor ring = kTeal;
        ring.setAlpha(28 - i * 4);
        painter.setPen(QPen(ring, 14));
        const qreal r = 70 + i * 42;
        painter.drawEllipse(QPointF(400, 250), r, r);
    }

    DrawTile(painter, QRectF(36, 78, 92, 92));

    painter.setPen(kInk);
    painter.setFont(Face(58, QFont::Bold));
    // With a QPointF, drawText puts the text's baseline at y, so 144 and 170 are baselines, not
    // tops.
    painter.drawText(QPointF(146, 144), QStringLiteral("Vortiq"));
    painter.setPen(kMuted);
    painter.setFont(Face(15, QFont::Normal, 2.5));
    painter.drawText(QPointF(150, 170), QStringLiteral("HOME AUTOMATION"));

    QLinearGradient accent(0, 0, 425, 0);
    accent.setColorAt(0.0, kTeal);
    accent.setColorAt(1.0, kBlue);
    // Fills the last four rows, 236 to 239, with the same teal-to-blue run as the tile.
    painter.fillRect(QRectF(0, 236, 425, 4), accent);
    return image;
}

QImage AquavellBanner() {
    QImage image(432, 289, QImage::Format_RGB888);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient water(0, 0, 0, 289);
    water.setColorAt(0.0, QColor(0xF4, 0xFB, 0xFD));
    water.setColorAt(1.0, QColor(0xC9, 0xEA, 0xF4));
    painter.fillRect(image.rect(), water);

    // Three layered swells along the bottom.
    const QColor swells[] = {QColor(0x7C, 0xCB, 0xE3, 150), QColor(0x34, 0x9B, 0xCB, 190),
                             QColor(0x17, 0x6B, 0xA3, 235)};
    // The swells have bases 222, 244 and 266. Each one is drawn over the last and is more opaque
    // (alpha 150, 190, 235). Even swells lift by 14 and the odd one by -12, so the middle wave
    // runs out of phase. Each 108 px step is one wavelength, with control points at one and two
    // thirds.
    for (int i = 0; i < 3; ++i) {
        const qreal base = 222 + i * 22;
        QPainterPath wave;
        wave.moveTo(0, base);
        for (int x = 0; x <= 432; x += 108) {
            const qreal lift = (i % 2 == 0) ? 14 : -12;
            wave.cubicTo(x + 36, base - lift, x + 72, base + lift, x + 108, base);
        }
        // Runs the outline down to the bottom corners and closes it, so the fill covers everything
        // below the wave.
        wave.lineTo(432, 289);
        wave.lineTo(0, 289);
        wave.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(swells[i]);
        painter.drawPath(wave);
    }

    // A water drop with a highlight.
    QPainterPath drop;
    // Four cubic segments make the drop, symmetric about x = 86: the tip is at y 48, the widest
    // point spans x 42 to 130 at y 134, and the bottom is at y 178.
    drop.moveTo(86, 48);
    drop.cubicTo(108, 84, 130, 108, 130, 134);
    drop.cubicTo(130, 160, 110, 178, 86, 178);
    drop.cubicTo(62, 178, 42, 160, 42, 134);
    drop.cubicTo(42, 108, 64, 84, 86, 48);
    // The pen is still NoPen from the swell loop, so the drop is filled with no outline.
    QLinearGradient dropFill(42, 48, 130, 178);
    dropFill.setColorAt(0.0, QColor(0x3C, 0xB8, 0xE0));
    dropFill.setColorAt(1.0, QColor(0x14, 0x5E, 0xA8));
    painter.setBrush(dropFill);
    painter.drawPath(drop);
    // The highlight runs from 160 to 230 degrees around a 46 px square: the lower-left inside of
    // the drop, in translucent white.
    painter.setPen(QPen(QColor(255, 255, 255, 200), 6, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(58, 112, 46, 46), 160 * 16, 70 * 16);

    painter.setPen(QColor(0x0F, 0x3D, 0x5E));
    painter.setFont(Face(52, QFont::Bold));
    painter.drawText(QPointF(150, 128), QStringLiteral("Aquavell"));
    painter.setPen(QColor(0x3A, 0x6E, 0x8C));
    painter.setFont(Face(15, QFont::Normal, 2.5));
    painter.drawText(QPointF(154, 156), QStringLiteral("POOL & SPA CONNECT"));
    return image;
}

// A premultiplied ARGB image filled transparent, so the corners outside the rounded tile stay
// see-through.
QImage Icon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only sizes of 32 and above get a 4% margin; 16 and 24 px icons use the whole canvas. At 256
    // px the margin is 10.24 and the tile is 235.52.
    const qreal margin = size >= 32 ? size * 0.04 : 0;
    DrawTile(painter, QRectF(margin, margin, size - 2 * margin, size - 2 * margin));
    return image;
}

// mkpath creates the whole parent chain, such as icon/128, so each file can be saved directly. A
// failed save is reported by path and returned.
bool Save(const QImage& image, const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

// Exits with 2 on wrong usage, 1 if any file could not be written, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    // QFont and text drawing need a QGuiApplication, so it must exist before any image is painted.
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    bool ok = Save(StandardBanner(), out + "/bitmap/129.png");
    // Save comes before && ok so a failure does not short-circuit the later writes; every file is
    // still attempted.
    ok = Save(AquavellBanner(), out + "/bitmap/131.png") && ok;
    // Icon sizes follow the list in the header; the folder names 129, 131 and icon/128 match
    // IDB_BANNER, IDB_AQUAVELL_BANNER and IDR_MAINFRAME in res/ResourceIds.h.
    for (const int size : {16, 24, 32, 48, 64, 256}) {
        ok = Save(Icon(size), QStringLiteral("%1/icon/128/%2.png").arg(out).arg(size)) && ok;
    }
    return ok ? 0 : 1;
}
