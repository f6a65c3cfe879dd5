#include "view/PadView.h"

#include <QImage>
#include <QtTest>

Q_DECLARE_METATYPE(TPadEvent)

namespace {
constexpr QRgb White = 0xFFFFFFFF;
constexpr QRgb Black = 0xFF000000;

QImage Paint(TPadPosition position, TPadEvent event) {
    QImage picture(PadWidth, PadHeight, QImage::Format_RGB32);
    picture.fill(Qt::magenta); // whatever was there before must be wiped out
    PaintPad(picture, position, event);
    return picture;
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
