/*
 * Keeps a ready picture of the pad and a transparent drawing of the notes' layout; a paint copies
 * the exposed area of both to the screen and draws the voice rings on top. The Show methods
 * compare what they are given with what they last took and ask for a repaint only if something
 * visible differs. Mouse events leave through the handler members, which are looked up at the
 * moment of each event.
 */
#include "view/PadImage.h"

#include "view/PadView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

TPadImage::TPadImage(QWidget* parent)
    : QWidget(parent), FPicture(PadWidth, PadHeight, QImage::Format_RGB32),
      FLayout(std::make_unique<TPadLayout>()) {
    FPicture.fill(Qt::white);
    setMouseTracking(true); // moves with no button held are part of playing
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPadImage::ShowPad(const TPadPosition& position, TPadEvent event) {
    const TPadRing ring = PadRing(position, FPicture.width(), FPicture.height());
    // Rings are compared in pixels, not positions, so a move too small to shift the ring costs no
    // painting.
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
    // Stored only after painting, because the old ring's bounds are needed above to erase it.
    FRing = ring;
    FEvent = event;
    // The whole image: once one repaint is pending, marking it again costs nothing.
    update();
}

void TPadImage::ShowVoices(std::span<const TPadVoice> voices) {
    // Voices beyond VoiceRingsMax are dropped.
    const int count = static_cast<int>(std::min<std::size_t>(voices.size(), VoiceRingsMax));
    bool same = count == FVoiceCount;
    for (int i = 0; i < count; ++i) {
        const TPadRing ring = PadRing(voices[i].Position, FPicture.width(), FPicture.height());
        const TPadRing old = PadRing(FVoices[i].Position, FPicture.width(), FPicture.height());
        // Slots past the old count may hold stale voices, but then the counts differ and same is
        // already false.
        same = same && ring.CenterX == old.CenterX && ring.CenterY == old.CenterY &&
               ring.Radius == old.Radius && voices[i].Note == FVoices[i].Note &&
               voices[i].Cents == FVoices[i].Cents;
        FVoices[i] = voices[i];
    }
    FVoiceCount = count;
    if (!same)
        update();
}

void TPadImage::ShowLayout(const TPadLayout& layout) {
    if (layout == *FLayout)
        return;
    *FLayout = layout;
    // Drawn once per layout at the picture's size, so paintEvent only has to copy it; an empty
    // layout leaves a null image, which paintEvent skips.
    FLayoutImage = layout.Count > 0 ? PadLayoutImage(layout, FPicture.size()) : QImage();
    update();
}

void TPadImage::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    painter.drawImage(area, FPicture, area);
    if (!FLayoutImage.isNull())
        painter.drawImage(area, FLayoutImage, area);
    PaintPadVoices(painter, std::span(FVoices).first(static_cast<std::size_t>(FVoiceCount)),
                   FPicture.size());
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
        // Cleared before the handler runs, and also when the release falls outside the image,
        // which makes no click.
        FClicking = false;
        if (const std::function<void()> handler = OnClick; handler && rect().contains(p))
            handler();
    }
    // Looked up after the click handler has run, so a click that binds or unbinds OnMouseUp
    // already decides who gets this same release.
    if (const TMouseButtonHandler handler = OnMouseUp)
        handler(event->button(), p.x(), p.y());
    else if (const std::function<void()> notPlayed = OnReleaseNotPlayed;
             notPlayed && event->button() == Qt::LeftButton)
        notPlayed();
}
