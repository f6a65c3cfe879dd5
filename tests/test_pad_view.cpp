#include "view/PadView.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cstring>

Q_DECLARE_METATYPE(TPadEvent)
Q_DECLARE_METATYPE(TPadPosition)

namespace {
constexpr QRgb White = 0xFFFFFFFF;
constexpr QRgb Black = 0xFF000000;

QImage Paint(TPadPosition position, TPadEvent event) {
    QImage picture(PadWidth, PadHeight, QImage::Format_RGB32);
    picture.fill(Qt::magenta); // whatever was there before must be wiped out
    PaintPad(picture, position, event);
    return picture;
}

// The picture as Qt's raster engine draws it with the described operations: a rectangle with
// a solid white brush, two lines and an ellipse with a clear brush, pen 3 wide, no
// antialiasing, coordinates on pixel centres. PaintPad must give exactly these pixels.
void ReferencePaint(QImage& picture, const TPadRing& ring, TPadEvent event) {
    const int w = picture.width();
    const int h = picture.height();
    const auto at = [](int x, int y) { return QPointF(x + 0.5, y + 0.5); };
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(at(0, 0), at(w - 1, h - 1)));
    painter.drawLine(at(w / 2 - 7, h / 2), at(w / 2 + 7, h / 2));
    painter.drawLine(at(w / 2, h / 2 - 7), at(w / 2, h / 2 + 7));
    pen.setColor(QColor::fromRgb(PadEventColors[event]));
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(at(ring.CenterX, ring.CenterY), ring.Radius, ring.Radius);
}

// The position whose ring lands on pixel (cx, cy) with the radius r of a picture's size.
TPadPosition PositionFor(int cx, int cy, int r, int w, int h) {
    return {w > 1 ? double(cx) / (w - 1) : 0.0, h > 1 ? 1 - double(cy) / (h - 1) : 1.0,
            (r - 3) / 7.0};
}

bool SamePixels(const QImage& a, const QImage& b) {
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), a.width() * 4) != 0)
            return false;
    return true;
}
} // namespace

class TPadViewTest : public QObject {
    Q_OBJECT
private slots:
    void StartPicture() {
        const QImage p = Paint({0.5, 0.5, 0.5}, peMove);
        const QRgb grey = PadEventColors[peMove];
        // Frame, 3 pixels wide around the edge pixels.
        for (QPoint corner : {QPoint(0, 0), QPoint(400, 0), QPoint(0, 300), QPoint(400, 300)})
            QCOMPARE(p.pixel(corner), Black);
        QCOMPARE(p.pixel(1, 100), Black);
        QCOMPARE(p.pixel(3, 100), White);
        QCOMPARE(p.pixel(397, 100), White);
        // Cross arms, with the ring (radius 7 around 200,150) drawn over their ends.
        QCOMPARE(p.pixel(196, 150), Black);
        QCOMPARE(p.pixel(200, 146), Black);
        QCOMPARE(p.pixel(200, 154), Black);
        for (QPoint onRing :
             {QPoint(193, 150), QPoint(207, 150), QPoint(200, 143), QPoint(200, 157)})
            QCOMPARE(p.pixel(onRing), grey);
        QCOMPARE(p.pixel(203, 147), White); // inside the ring, off the cross
        QCOMPARE(p.pixel(210, 150), White); // outside it
        QCOMPARE(p.pixel(150, 150), White); // no magenta left anywhere inside
    }

    void Ring_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("z");
        QTest::addColumn<int>("cx");
        QTest::addColumn<int>("cy");
        QTest::addColumn<int>("radius");
        QTest::newRow("no pressure") << 0.25 << 0.75 << 0.0 << 100 << 75 << 3;
        QTest::newRow("quarter pressure 1.75 -> 2") << 0.25 << 0.75 << 0.25 << 100 << 75 << 5;
        QTest::newRow("three quarters 5.25 -> 5") << 0.25 << 0.75 << 0.75 << 100 << 75 << 8;
        QTest::newRow("full pressure") << 0.25 << 0.75 << 1.0 << 100 << 75 << 10;
        QTest::newRow("left top edge") << 0.0 << 1.0 << 1.0 << 0 << 0 << 10;
        QTest::newRow("right bottom edge") << 1.0 << 0.0 << 1.0 << 400 << 300 << 10;
        QTest::newRow("halves go to even") << 0.03125 << 0.625 << 0.5 << 12 << 112 << 7;
    }
    void Ring() {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, z);
        QFETCH(int, cx);
        QFETCH(int, cy);
        QFETCH(int, radius);
        const TPadRing ring = PadRing({x, y, z}, PadWidth, PadHeight);
        QCOMPARE(ring.CenterX, cx);
        QCOMPARE(ring.CenterY, cy);
        QCOMPARE(ring.Radius, radius);

        const QImage p = Paint({x, y, z}, peDrag);
        const QRgb blue = PadEventColors[peDrag];
        // The ring crosses the row and column through its centre at distance r (cut by the
        // border at the edges).
        if (cx + radius <= 400)
            QCOMPARE(p.pixel(cx + radius, cy), blue);
        if (cx - radius >= 0)
            QCOMPARE(p.pixel(cx - radius, cy), blue);
        if (cy + radius <= 300)
            QCOMPARE(p.pixel(cx, cy + radius), blue);
        if (cx + radius + 3 <= 397 && cy >= 3 && cy <= 297)
            QCOMPARE(p.pixel(cx + radius + 3, cy), White);
    }

    void ColourPerEvent_data() {
        QTest::addColumn<TPadEvent>("event");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("move grey") << peMove << qRgb(128, 128, 128);
        QTest::newRow("press red") << pePress << qRgb(255, 0, 0);
        QTest::newRow("release green") << peRelease << qRgb(0, 128, 0);
        QTest::newRow("drag blue") << peDrag << qRgb(0, 0, 255);
    }
    void ColourPerEvent() {
        QFETCH(TPadEvent, event);
        QFETCH(QRgb, colour);
        QCOMPARE(Paint({0.25, 0.5, 1.0}, event).pixel(110, 150), colour);
    }

    // Every radius at every pixel near the borders and the cross, and in every colour, on the
    // pad's size: the same pixels as Qt's drawing, with nothing left from before.
    void SameAsQtDrawing() {
        QImage expected(PadWidth, PadHeight, QImage::Format_RGB32);
        QImage actual(PadWidth, PadHeight, QImage::Format_RGB32);
        QList<int> columns, rows;
        for (int i = 0; i <= 12; ++i)
            columns << i << PadWidth / 2 - 6 + i << PadWidth - 1 - i;
        for (int i = 0; i <= 12; ++i)
            rows << i << PadHeight / 2 - 6 + i << PadHeight - 1 - i;
        int compared = 0;
        for (int r = 3; r <= 10; ++r)
            for (int cy : rows)
                for (int cx : columns) {
                    const auto event = static_cast<TPadEvent>((cx + cy + r) & 3);
                    const TPadPosition position = PositionFor(cx, cy, r, PadWidth, PadHeight);
                    const TPadRing ring = PadRing(position, PadWidth, PadHeight);
                    QCOMPARE(ring.CenterX, cx);
                    QCOMPARE(ring.CenterY, cy);
                    QCOMPARE(ring.Radius, r);
                    expected.fill(Qt::magenta);
                    ReferencePaint(expected, ring, event);
                    actual.fill(Qt::cyan);
                    PaintPad(actual, position, event);
                    if (!SamePixels(actual, expected))
                        QFAIL(qPrintable(
                            QStringLiteral("differs at %1,%2 radius %3").arg(cx).arg(cy).arg(r)));
                    ++compared;
                }
        QCOMPARE(compared, 8 * 39 * 39);
    }

    // Other picture sizes, down to pictures that the frame covers whole.
    void OtherSizesSameAsQtDrawing_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("even 400x300") << QSize(400, 300);
        QTest::newRow("41x41") << QSize(41, 41);
        QTest::newRow("cross wider than the picture 16x9") << QSize(16, 9);
        QTest::newRow("5x5") << QSize(5, 5);
        QTest::newRow("2x3") << QSize(2, 3);
        QTest::newRow("1x1") << QSize(1, 1);
    }
    void OtherSizesSameAsQtDrawing() {
        QFETCH(QSize, size);
        QImage expected(size, QImage::Format_RGB32);
        QImage actual(size, QImage::Format_RGB32);
        for (double x : {0.0, 0.3, 0.5, 1.0})
            for (double y : {0.0, 0.5, 0.7, 1.0})
                for (double z : {0.0, 0.5, 1.0}) {
                    const TPadPosition position{x, y, z};
                    expected.fill(Qt::magenta);
                    ReferencePaint(expected, PadRing(position, size.width(), size.height()),
                                   peDrag);
                    actual.fill(Qt::cyan);
                    PaintPad(actual, position, peDrag);
                    QVERIFY2(SamePixels(actual, expected),
                             qPrintable(QStringLiteral("at %1,%2,%3").arg(x).arg(y).arg(z)));
                }
    }

    // Repainting only the old and the new ring's pixels gives the whole new picture.
    void AreaRepaintGivesTheWholePicture_data() {
        QTest::addColumn<TPadPosition>("from");
        QTest::addColumn<TPadPosition>("to");
        QTest::newRow("across the pad") << TPadPosition{0.1, 0.2, 1} << TPadPosition{0.9, 0.6, 0};
        QTest::newRow("overlapping") << TPadPosition{0.5, 0.5, 1} << TPadPosition{0.51, 0.5, 0.5};
        QTest::newRow("over the cross") << TPadPosition{0.5, 0.5, 0} << TPadPosition{0.5, 0.51, 1};
        QTest::newRow("corner to corner") << TPadPosition{0, 0, 1} << TPadPosition{1, 1, 1};
    }
    void AreaRepaintGivesTheWholePicture() {
        QFETCH(TPadPosition, from);
        QFETCH(TPadPosition, to);
        QImage picture = Paint(from, pePress);
        PaintPadArea(picture, to, peDrag, PadRingBounds(PadRing(from, PadWidth, PadHeight)));
        PaintPadArea(picture, to, peDrag, PadRingBounds(PadRing(to, PadWidth, PadHeight)));
        QVERIFY(SamePixels(picture, Paint(to, peDrag)));
    }

    void Gauges_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("level");
        QTest::newRow("0") << 0.0 << 0;
        QTest::newRow("0.25") << 0.25 << 32;
        QTest::newRow("0.5, 63.5 to even") << 0.5 << 64;
        QTest::newRow("0.75") << 0.75 << 95;
        QTest::newRow("1") << 1.0 << 127;
    }
    void Gauges() {
        QFETCH(double, value);
        QFETCH(int, level);
        QCOMPARE(GaugeLevel(value), level);
    }
};

QTEST_GUILESS_MAIN(TPadViewTest)
#include "test_pad_view.moc"
