/*
 * Draws a level as a two-coloured bar with a percentage over it. The bar's width and the number
 * both come from integer division of the level's distance from the minimum, and setValue compares
 * these two results to decide whether a repaint is needed. Since the setters keep FValue inside
 * the range, the percentage stays within 0..100 and can index the cached texts.
 */
#include "view/LevelGauge.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace {
constexpr int Border = 1;
} // namespace

TLevelGauge::TLevelGauge(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void TLevelGauge::setRange(int minimum, int maximum) {
    FMinimum = minimum;
    // A maximum below the minimum is raised to it, since std::clamp needs ordered bounds.
    FMaximum = std::max(minimum, maximum);
    FValue = std::clamp(FValue, FMinimum, FMaximum);
    update();
}

void TLevelGauge::setValue(int value) {
    if (value == FValue || value < FMinimum || value > FMaximum)
        return;
    // With a range of 0..127 and 50 pixels inside the border, going from 0 to 1 gives 0 pixels and
    // 0% both times: the value is stored but nothing is repainted.
    const bool changes =
        FilledWidth(value) != FilledWidth(FValue) || PercentOf(value) != PercentOf(FValue);
    FValue = value;
    if (changes)
        update();
}

int TLevelGauge::Percent() const {
    return PercentOf(FValue);
}

int TLevelGauge::PercentOf(int value) const {
    // Widened before subtracting, as the span between two ints may not fit an int.
    const qint64 steps = qint64(FMaximum) - FMinimum;
    if (steps == 0)
        return 100; // one step, and the gauge stands on it
    return static_cast<int>((qint64(value) - FMinimum) * 100 / steps);
}

int TLevelGauge::FilledWidth(int value) const {
    const int inner = std::max(0, width() - 2 * Border);
    const qint64 steps = qint64(FMaximum) - FMinimum;
    if (steps == 0)
        return inner;
    return static_cast<int>((qint64(value) - FMinimum) * inner / steps);
}

QSize TLevelGauge::sizeHint() const {
    return {177, 20};
}

void TLevelGauge::changeEvent(QEvent* event) {
    // Another font or palette: lay the texts out again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        FTextReady.fill(false);
    QWidget::changeEvent(event);
}

void TLevelGauge::paintEvent(QPaintEvent*) {
    const QPalette& colours = palette();
    const QColor fill = colours.color(QPalette::Active, QPalette::Highlight);
    const QColor empty = colours.color(QPalette::Active, QPalette::Base);
    const QColor text = colours.color(QPalette::Active, QPalette::Text);
    const QColor textOnFill = colours.color(QPalette::Active, QPalette::HighlightedText);

    QPainter painter(this);
    const QRect inner = rect().adjusted(Border, Border, -Border, -Border);
    painter.setPen(colours.color(QPalette::Active, QPalette::Dark));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (inner.isEmpty())
        return;
    const QRect filled(inner.topLeft(), QSize(FilledWidth(FValue), inner.height()));
    // With nothing filled, filled.right() is inner.left() - 1, so the rest starts at the left edge
    // and takes the whole bar.
    const QRect rest(filled.right() + 1, inner.top(), inner.width() - filled.width(),
                     inner.height());
    painter.fillRect(filled, fill);
    painter.fillRect(rest, empty);

    const int percent = Percent();
    QStaticText& label = FTexts[percent];
    if (!FTextReady[percent]) {
        label.setText(QString::number(percent) + QLatin1Char('%'));
        label.setTextFormat(Qt::PlainText);
        label.prepare(QTransform(), font());
        FTextReady[percent] = true;
    }
    const QSizeF size = label.size();
    const QPointF at(inner.left() + (inner.width() - size.width()) / 2,
                     inner.top() + (inner.height() - size.height()) / 2);
    painter.setFont(font());
    // The text is drawn twice at the same place, clipped to each part in turn, so that a digit
    // across the boundary changes colour there.
    painter.setClipRect(filled);
    painter.setPen(textOnFill);
    painter.drawStaticText(at, label);
    painter.setClipRect(rest);
    painter.setPen(text);
    painter.drawStaticText(at, label);
}
