#include "view/PadLayout.h"
#include "view/PadView.h"

#include "pad/Round.h"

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

// The pad picture with the layout of these settings over it, and the voices over that.
QImage PaintLayout(const TMpeSettings& settings, const TAxisTuning& tuning,
                   std::span<const TPadVoice> voices = {}) {
    QImage picture = Paint({0.5, 0.5, 0}, peMove);
    QPainter painter(&picture);
    PaintPadLayout(painter, TPadLayout::Of(settings, tuning), picture.size());
    PaintPadVoices(painter, voices, picture.size());
    return picture;
}

// The pixels of a rectangle that are not white, leaving out the column of a line.
int InkIn(const QImage& picture, QRect area, int lineColumn) {
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ink += x != lineColumn && picture.pixel(x, y) != White;
    return ink;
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

    // The scale notes' lines across the pad, the root's stronger, each row's pitched a row
    // offset above the row below; between them the picture as before.
    void LayoutLines_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("invert");
        QTest::newRow("chromatic, one row") << 1 << 5 << int(TScale::Chromatic) << false;
        QTest::newRow("major, inverted") << 1 << 5 << int(TScale::Major) << true;
        QTest::newRow("four rows a fourth apart") << 4 << 5 << int(TScale::Chromatic) << false;
        QTest::newRow("three rows of a pentatonic, a fifth apart")
            << 3 << 7 << int(TScale::MinorPentatonic) << false;
        QTest::newRow("eight rows a semitone apart") << 8 << 1 << int(TScale::Chromatic) << false;
    }
    void LayoutLines() {
        QFETCH(int, rows);
        QFETCH(int, offset);
        QFETCH(int, scale);
        QFETCH(bool, invert);
        TMpeSettings settings;
        settings.Rows = rows;
        settings.RowOffset = offset;
        TAxisTuning tuning;
        tuning.Scale = static_cast<TScale>(scale);
        tuning.Invert = invert;
        const QImage p = PaintLayout(settings, tuning);
        const QSize size(PadWidth, PadHeight);
        const double rowHeight = double(PadHeight - 1) / rows;
        for (int row = 0; row < rows; ++row) {
            // Below the names, above the row's lower border, clear of the centre cross.
            int y = RoundHalfEven((rows - row) * rowHeight) - 3;
            if (std::abs(y - PadHeight / 2) <= 9)
                y -= 12;
            const double low = 42 + row * offset;
            int lines = 0, roots = 0;
            for (int column = 3; column <= PadWidth - 4; ++column) {
                const double x = double(column) / (PadWidth - 1);
                const double pitch = low + 48 * (invert ? 1 - x : x);
                // The note whose line lies on this column, if any.
                const int note = RoundHalfEven(pitch);
                const bool on = PadLayoutColumn(invert ? 1 - (note - low) / 48 : (note - low) / 48,
                                                size) == column &&
                                IsScaleNote(tuning, note) && note <= 127;
                const QRgb expected = !on                        ? White
                                      : IsRootNote(tuning, note) ? PadLayoutRootColor
                                                                 : PadLayoutLineColor;
                if (p.pixel(column, y) != expected)
                    QFAIL(qPrintable(
                        QString("row %1 column %2 note %3").arg(row).arg(column).arg(note)));
                lines += on;
                roots += on && IsRootNote(tuning, note);
            }
            // 49 semitones a row, the outermost two under the frame: 3 to 5 roots among them.
            QVERIFY2(
                lines >= 20 && roots >= 3 && roots <= 5,
                qPrintable(QString("row %1: %2 lines, %3 roots").arg(row).arg(lines).arg(roots)));
        }
        // A border between two rows, none at the frame.
        for (int row = 1; row < rows; ++row)
            QCOMPARE(p.pixel(50, PadLayoutRowEdge(double(row) / rows, size)), PadLayoutRowColor);
        QCOMPARE(p.pixel(50, 1), Black);
        QCOMPARE(p.pixel(1, 50), Black);
    }

    // The names at the top of each row: every root's (C), and others only where they fit.
    void LayoutNames() {
        TMpeSettings settings;
        settings.Rows = 2;
        const QImage p = PaintLayout(settings, {});
        const QSize size(PadWidth, PadHeight);
        for (int row = 0; row < 2; ++row) {
            const int top = row == 1 ? 2 : PadLayoutRowEdge(0.5, size) + 1;
            for (int note = 48 + 5 * row; note <= 90 + 5 * row; ++note) {
                const int column = PadLayoutColumn((note - 42 - 5 * row) / 48.0, size);
                if (note % 12 == 0)
                    QVERIFY2(InkIn(p, QRect(column - 5, top + 1, 11, 9), column) > 5,
                             qPrintable(QString("no name at root %1").arg(note)));
            }
        }
        // 49 names do not fit on 400 pixels: the names leave the top of some lines bare.
        int bare = 0;
        for (int note = 43; note <= 89; ++note) {
            const int column = PadLayoutColumn((note - 42) / 48.0, size);
            bare += InkIn(p, QRect(column - 1, 153, 3, 8), column) == 0;
        }
        QVERIFY(bare > 5);
    }

    // Each voice's ring with its note, and its offset in cents when away from a scale note.
    void VoiceLabels_data() {
        QTest::addColumn<double>("pitch");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("label");
        QTest::newRow("on C4") << 60.0 << int(TScale::Chromatic) << "C4";
        QTest::newRow("23 cents sharp") << 60.23 << int(TScale::Chromatic) << "C4 +23";
        QTest::newRow("10 cents flat") << 59.9 << int(TScale::Chromatic) << "C4 -10";
        QTest::newRow("below half a cent") << 64.004 << int(TScale::Chromatic) << "E4";
        QTest::newRow("F#2, the lowest note") << 42.0 << int(TScale::Chromatic) << "F#2";
        QTest::newRow("a semitone off the major scale") << 61.0 << int(TScale::Major) << "C4 +100";
        QTest::newRow("the blues' own note") << 66.0 << int(TScale::Blues) << "F#4";
    }
    void VoiceLabels() {
        QFETCH(double, pitch);
        QFETCH(int, scale);
        QFETCH(QString, label);
        TAxisTuning tuning;
        tuning.Scale = static_cast<TScale>(scale);
        QCOMPARE(VoiceLabel(PadVoice({}, tuning, pitch)), label);
    }
    void VoiceLabelPictures() {
        const TPadVoice voices[] = {
            {{0.25, 0.5, 0.5}, 60, 0}, {{0.5, 0.25, 1}, 64, 23}, {{1.0, 1.0, 0}, 72, -10}};
        TMpeSettings settings;
        const QImage p = PaintLayout(settings, {}, voices);
        for (const TPadVoice& voice : voices) {
            const TPadRing ring = PadRing(voice.Position, PadWidth, PadHeight);
            QCOMPARE(p.pixel(ring.CenterX, ring.CenterY + ring.Radius), PadVoiceColor);
        }
        const auto labelInk = [&](QRect area) {
            int ink = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    ink += qRed(p.pixel(x, y)) > qGreen(p.pixel(x, y)) + 40 &&
                           p.pixel(x, y) != PadVoiceColor;
            return ink;
        };
        // Above right of a ring; a longer label for the cents.
        const TPadRing c4 = PadRing(voices[0].Position, PadWidth, PadHeight);
        const TPadRing e4 = PadRing(voices[1].Position, PadWidth, PadHeight);
        const int c4Ink =
            labelInk(QRect(c4.CenterX + c4.Radius + 2, c4.CenterY - c4.Radius - 12, 40, 11));
        const int e4Ink =
            labelInk(QRect(e4.CenterX + e4.Radius + 2, e4.CenterY - e4.Radius - 12, 40, 11));
        QVERIFY(c4Ink > 5);
        QVERIFY(e4Ink > c4Ink);
        QCOMPARE(labelInk(QRect(c4.CenterX - 40, c4.CenterY - c4.Radius - 12, 40 - c4.Radius, 11)),
                 0);
        // In the top right corner: left of the ring and below it, inside the picture.
        QVERIFY(labelInk(QRect(PadWidth - 60, 12, 47, 12)) > 5);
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

// A full application: the layout's names and the labels need fonts.
QTEST_MAIN(TPadViewTest)
#include "test_pad_view.moc"
