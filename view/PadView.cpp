#include "view/PadView.h"

#include "base/MidiMessages.h"
#include "pad/Round.h"

#include <QImage>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr QRgb White = qRgb(255, 255, 255);
constexpr QRgb Black = qRgb(0, 0, 0);
// A pen 3 pixels wide on the pixel centres covers the centre pixel and one each side.
constexpr int HalfPen = 1;
constexpr int FrameWidth = 2; // the pen on the border pixels' centres; its outer third is cut
constexpr int CrossArm = 7;
// The cross's round caps reach one pixel past its ends.
constexpr int CrossReach = CrossArm + HalfPen;

constexpr int MinRadius = 3;
constexpr int MaxRadius = 10;
constexpr int MaxRingRows = 2 * (MaxRadius + HalfPen) + 1;

// One row of a ring's stroke: the pixels at Inner <= |dx| <= Outer from the centre column.
struct TRingRow {
    std::int8_t Inner;
    std::int8_t Outer;
};

// The stroke of a circle of radius r (3..10), pen 3 pixels wide, not antialiased, centred on a
// pixel centre, as Qt's raster engine draws it; rows from dy = -(r + 1) to r + 1. A circle's
// rasterisation does not depend on where its centre pixel lies, so one table serves every
// position. The view's tests compare every row with Qt's own drawing.
constexpr TRingRow RingRows[MaxRadius - MinRadius + 1][MaxRingRows] = {
    {{0, 1}, {0, 3}, {0, 3}, {2, 4}, {2, 4}, {2, 4}, {0, 3}, {0, 3}, {0, 1}},
    {{0, 2}, {0, 3}, {0, 4}, {2, 5}, {3, 5}, {3, 5}, {3, 5}, {2, 5}, {0, 4}, {0, 3}, {0, 2}},
    {{0, 2},
     {0, 3},
     {0, 4},
     {2, 5},
     {3, 6},
     {4, 6},
     {4, 6},
     {4, 6},
     {3, 6},
     {2, 5},
     {0, 4},
     {0, 3},
     {0, 2}},
    {{0, 2},
     {0, 4},
     {0, 5},
     {3, 6},
     {4, 6},
     {5, 7},
     {5, 7},
     {5, 7},
     {5, 7},
     {5, 7},
     {4, 6},
     {3, 6},
     {0, 5},
     {0, 4},
     {0, 2}},
    {{0, 2},
     {0, 4},
     {0, 5},
     {3, 6},
     {4, 7},
     {5, 7},
     {6, 8},
     {6, 8},
     {6, 8},
     {6, 8},
     {6, 8},
     {5, 7},
     {4, 7},
     {3, 6},
     {0, 5},
     {0, 4},
     {0, 2}},
    {{0, 2},
     {0, 4},
     {0, 6},
     {3, 7},
     {5, 7},
     {6, 8},
     {6, 8},
     {7, 9},
     {7, 9},
     {7, 9},
     {7, 9},
     {7, 9},
     {6, 8},
     {6, 8},
     {5, 7},
     {3, 7},
     {0, 6},
     {0, 4},
     {0, 2}},
    {{0, 2},  {0, 5},  {0, 6}, {3, 7}, {5, 8}, {6, 9}, {7, 9}, {7, 9}, {8, 10}, {8, 10}, {8, 10},
     {8, 10}, {8, 10}, {7, 9}, {7, 9}, {6, 9}, {5, 8}, {3, 7}, {0, 6}, {0, 5},  {0, 2}},
    {{0, 3},  {0, 5},  {0, 6},  {3, 8},  {5, 8},  {7, 9},  {7, 10}, {8, 10},
     {8, 11}, {9, 11}, {9, 11}, {9, 11}, {9, 11}, {9, 11}, {8, 11}, {8, 10},
     {7, 10}, {7, 9},  {5, 8},  {3, 8},  {0, 6},  {0, 5},  {0, 3}},
};

// Pixels first..last of one row, cut to the columns left..right.
void FillSpan(QRgb* row, int first, int last, int left, int right, QRgb colour) {
    first = std::max(first, left);
    last = std::min(last, right);
    if (first <= last)
        std::fill(row + first, row + last + 1, colour);
}

} // namespace

TPadRing PadRing(const TPadPosition& position, int width, int height) {
    return {RoundHalfEven((width - 1) * position.X), RoundHalfEven((1 - position.Y) * (height - 1)),
            RoundHalfEven(position.Z * 7) + 3};
}

QRect PadRingBounds(const TPadRing& ring) {
    const int reach = ring.Radius + HalfPen;
    return {ring.CenterX - reach, ring.CenterY - reach, 2 * reach + 1, 2 * reach + 1};
}

int GaugeLevel(double value) {
    return RoundHalfEven(value * MidiDataMax);
}

void PaintPad(QImage& picture, const TPadPosition& position, TPadEvent event) {
    PaintPadArea(picture, position, event, picture.rect());
}

void PaintPadArea(QImage& picture, const TPadPosition& position, TPadEvent event, QRect area) {
    assert(picture.isNull() || picture.depth() == 32);
    area &= picture.rect();
    if (area.isEmpty() || picture.depth() != 32)
        return;
    const int w = picture.width();
    const int h = picture.height();
    const int midX = w / 2;
    const int midY = h / 2;
    const int left = area.left();
    const int right = area.right();

    const TPadRing ring = PadRing(position, w, h);
    const int radius = std::clamp(ring.Radius, MinRadius, MaxRadius);
    const TRingRow* ringRows = RingRows[radius - MinRadius];
    const int ringTop = ring.CenterY - radius - HalfPen;
    const int ringRowCount = 2 * (radius + HalfPen) + 1;
    const QRgb ringColour = PadEventColors[event & 3];

    uchar* bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
        // Frame: the two outermost rows and columns.
        if (y < FrameWidth || y >= h - FrameWidth) {
            FillSpan(row, 0, w - 1, left, right, Black);
        } else {
            FillSpan(row, FrameWidth, w - 1 - FrameWidth, left, right, White);
            FillSpan(row, 0, FrameWidth - 1, left, right, Black);
            FillSpan(row, w - FrameWidth, w - 1, left, right, Black);
        }
        // Cross: a bar 3 pixels thick each way, with its square-looking round caps.
        if (std::abs(y - midY) <= HalfPen)
            FillSpan(row, midX - CrossReach, midX + CrossReach, left, right, Black);
        else if (std::abs(y - midY) <= CrossReach)
            FillSpan(row, midX - HalfPen, midX + HalfPen, left, right, Black);
        // Ring, over frame and cross.
        const int ringRow = y - ringTop;
        if (ringRow >= 0 && ringRow < ringRowCount) {
            const TRingRow r = ringRows[ringRow];
            if (r.Inner == 0) {
                FillSpan(row, ring.CenterX - r.Outer, ring.CenterX + r.Outer, left, right,
                         ringColour);
            } else {
                FillSpan(row, ring.CenterX - r.Outer, ring.CenterX - r.Inner, left, right,
                         ringColour);
                FillSpan(row, ring.CenterX + r.Inner, ring.CenterX + r.Outer, left, right,
                         ringColour);
            }
        }
    }
}
