#include "view/PadView.h"

#include "midi/MidiMessages.h"
#include "pad/Round.h"

#include <QImage>
#include <QPainter>

namespace {
constexpr int PenWidth = 3;
constexpr int CrossArm = 7;
} // namespace

TPadRing PadRing(const TPadPosition& position, int width, int height) {
    return {RoundHalfEven((width - 1) * position.X), RoundHalfEven((1 - position.Y) * (height - 1)),
            RoundHalfEven(position.Z * 7) + 3};
}

int GaugeLevel(double value) {
    return RoundHalfEven(value * MidiDataMax);
}

void PaintPad(QImage& picture, const TPadPosition& position, TPadEvent event) {
    const int w = picture.width();
    const int h = picture.height();
    // Qt's integer coordinates are pixel corners; +0.5 puts every stroke on pixel centres.
    const auto at = [](int x, int y) { return QPointF(x + 0.5, y + 0.5); };

    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::black, PenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(at(0, 0), at(w - 1, h - 1)));

    const int midX = w / 2;
    const int midY = h / 2;
    painter.drawLine(at(midX - CrossArm, midY), at(midX + CrossArm, midY));
    painter.drawLine(at(midX, midY - CrossArm), at(midX, midY + CrossArm));

    const TPadRing ring = PadRing(position, w, h);
    pen.setColor(QColor::fromRgb(PadEventColors[event & 3]));
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(at(ring.CenterX, ring.CenterY), ring.Radius, ring.Radius);
}
