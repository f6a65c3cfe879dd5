#include "view/PadImage.h"

#include "view/PadView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

TPadImage::TPadImage(QWidget* parent)
    : QWidget(parent), FPicture(PadWidth, PadHeight, QImage::Format_RGB32) {
    FPicture.fill(Qt::white);
    setMouseTracking(true); // moves with no button held are part of playing
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPadImage::ShowPad(const TPadPosition& position, TPadEvent event) {
    const TPadRing ring = PadRing(position, FPicture.width(), FPicture.height());
    if (FPainted && event == FEvent && ring.CenterX == FRing.CenterX &&
        ring.CenterY == FRing.CenterY && ring.Radius == FRing.Radius)
        return;
    if (FPainted) {
        // Everything but the two rings is the same in both pictures.
        PaintPadArea(FPicture, position, event, PadRingBounds(FRing));
        PaintPadArea(FPicture, position, event, PadRingBounds(ring));
    } else {
        PaintPad(FPicture, position, event);
    }
    FPainted = true;
    FRing = ring;
    FEvent = event;
    // The whole image: once one repaint is pending, marking it again costs nothing.
    update();
}

void TPadImage::ShowVoices(std::span<const TPadPosition> voices) {
    const int count = static_cast<int>(std::min<std::size_t>(voices.size(), VoiceRingsMax));
    bool same = count == FVoiceCount;
    for (int i = 0; i < count; ++i) {
        const TPadRing ring = PadRing(voices[i], FPicture.width(), FPicture.height());
        same = same && ring.CenterX == FVoices[i].CenterX && ring.CenterY == FVoices[i].CenterY &&
               ring.Radius == FVoices[i].Radius;
        FVoices[i] = ring;
    }
    FVoiceCount = count;
    if (!same)
        update();
}

void TPadImage::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    painter.drawImage(area, FPicture, area);
    if (FVoiceCount == 0)
        return;
    // The voices' rings, drawn over the picture, 3 pixels wide as the pad's own ring.
    painter.setPen(QPen(QColor(PadVoiceColor), 3));
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < FVoiceCount; ++i) {
        const TPadRing& ring = FVoices[i];
        painter.drawEllipse(QPoint(ring.CenterX, ring.CenterY), ring.Radius, ring.Radius);
    }
}

void TPadImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        FClicking = true;
    const QPoint p = event->position().toPoint();
    // A handler may rebind the handlers while it runs; call a copy.
    if (const TMouseButtonHandler handler = OnMouseDown)
        handler(event->button(), p.x(), p.y());
}

void TPadImage::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (const TMouseMoveHandler handler = OnMouseMove)
        handler(event->buttons(), p.x(), p.y());
}

void TPadImage::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton && FClicking) {
        FClicking = false;
        if (const std::function<void()> handler = OnClick; handler && rect().contains(p))
            handler();
    }
    if (const TMouseButtonHandler handler = OnMouseUp)
        handler(event->button(), p.x(), p.y());
    else if (const std::function<void()> notPlayed = OnReleaseNotPlayed;
             notPlayed && event->button() == Qt::LeftButton)
        notPlayed();
}
