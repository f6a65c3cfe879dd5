/*
 * An event filter on the window decides on each UpdateRequest: once a full frame has elapsed since
 * the last repaint it passes, otherwise it is swallowed and left to a single-shot timer set for
 * the rest of the frame. When the timer fires, Repaint sends a request itself, with FRepainting
 * set so that the filter lets it by. Both paths restart FLastRepaint, from which the next wait is
 * measured.
 */
#include "view/FramePacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {
constexpr double DefaultRefreshRate = 60; // Hz
constexpr double MinRefreshRate = 10;
constexpr double MaxRefreshRate = 1000;
} // namespace

TFramePacer::TFramePacer(QWidget& window) : QObject(&window), FWindow(window) {
    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    FTimer->setTimerType(Qt::PreciseTimer);
    connect(FTimer, &QTimer::timeout, this, &TFramePacer::Repaint);
    FWindow.installEventFilter(this);
}

qint64 TFramePacer::FrameIntervalNs() const {
    if (FIntervalNs > 0)
        return FIntervalNs;
    const QScreen* screen = FWindow.screen();
    double rate = screen ? screen->refreshRate() : 0;
    // A missing screen gives 0 and falls back; the negated test makes a NaN rate do so too.
    if (!(rate >= MinRefreshRate && rate <= MaxRefreshRate))
        rate = DefaultRefreshRate;
    return static_cast<qint64>(1e9 / rate);
}

bool TFramePacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &FWindow || event->type() != QEvent::UpdateRequest || FRepainting)
        return false;
    if (FTimer->isActive())
        return true; // the next frame paints what this asks for
    const qint64 interval = FrameIntervalNs();
    const qint64 elapsed = FLastRepaint.isValid() ? FLastRepaint.nsecsElapsed() : interval;
    if (elapsed >= interval) {
        FLastRepaint.start();
        return false; // Qt repaints now
    }
    const qint64 waitNs = interval - elapsed;
    // Rounded up to whole milliseconds so as not to cut the frame short: 6,666,666 ns left gives 7
    // ms.
    FTimer->start(static_cast<int>((waitNs + 999'999) / 1'000'000));
    return true;
}

void TFramePacer::Repaint() {
    FLastRepaint.start();
    FRepainting = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&FWindow, &request);
    FRepainting = false;
}
