// The session's pad input: the mouse on the pad image, touchpad packets, spring ticks.
#include "sessions/RandomSession.h"

#include "fixtures/FakeWindow.h"
#include "view/PadImage.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int PadRight = 400; // last pixel column of the pad image
constexpr int PadBottom = 300;

} // namespace

// ---- Mouse on the pad image ----

// A point for a mouse event on the pad image: beyond its edges only while a button is held
// (the image keeps the mouse then) and the cursor is not confined to it.
QPointF TRandomSession::PadPoint(bool grabbed) {
    const bool mayLeave = grabbed && !App.Cursor->Confined;
    const int kind = FRandom.Below(100);
    double x = FRandom.Between(0, PadRight);
    double y = FRandom.Between(0, PadBottom);
    if (kind < 70)
        return {x, y};
    if (kind < 85) { // on an edge
        if (FRandom.Chance(50))
            x = FRandom.Chance(50) ? 0 : PadRight;
        else
            y = FRandom.Chance(50) ? 0 : PadBottom;
        return {x, y};
    }
    if (kind < 92) // between pixels, as a scaled screen reports
        return {std::min(x + 0.25 * FRandom.Between(1, 3), PadRight + 0.5),
                std::min(y + 0.25 * FRandom.Between(1, 3), PadBottom + 0.5)};
    if (!mayLeave)
        return {FRandom.Chance(50) ? 0.0 : PadRight, y};
    static constexpr double Beyond[] = {-1, PadRight + 1, -37, PadRight + 50, -100000, 100000};
    if (FRandom.Chance(50))
        x = FRandom.Pick(Beyond);
    else
        y = FRandom.Pick(Beyond);
    return {x, y};
}

void TRandomSession::SendMouse(QEvent::Type type, QPointF p, Qt::MouseButton button) {
    TPadImage* image = App.Form->PadImage;
    QMouseEvent event(type, p, image->mapToGlobal(p), button, FHeld, Qt::NoModifier);
    QApplication::sendEvent(image, &event);
}

const char* TRandomSession::ButtonName(Qt::MouseButton button) {
    return button == Qt::LeftButton ? "left" : button == Qt::RightButton ? "right" : "middle";
}

QString TRandomSession::At(QPointF p) {
    return QStringLiteral(" at (%1, %2)").arg(p.x()).arg(p.y());
}

QString TRandomSession::PadMouse() {
    const int kind = FRandom.Below(100);
    const QPointF p = PadPoint(kind < 50 ? FHeld != Qt::NoButton : false);
    const QString at = At(p);
    if (kind < 50) {
        SendMouse(QEvent::MouseMove, p, Qt::NoButton);
        return QStringLiteral("move%1, held 0x%2").arg(at).arg(int(FHeld), 0, 16);
    }
    static constexpr Qt::MouseButton Buttons[] = {Qt::LeftButton, Qt::LeftButton, Qt::LeftButton,
                                                  Qt::RightButton, Qt::MiddleButton};
    if (kind < 75) {
        const Qt::MouseButton button = FRandom.Pick(Buttons);
        if (FHeld.testFlag(button))
            return ReleaseButton(button);
        FHeld |= button;
        SendMouse(QEvent::MouseButtonPress, p, button);
        return QStringLiteral("press %1%2").arg(ButtonName(button), at);
    }
    if (kind < 95) {
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
            if (FHeld.testFlag(button))
                return ReleaseButton(button);
        FHeld |= Qt::LeftButton;
        SendMouse(QEvent::MouseButtonPress, p, Qt::LeftButton);
        return QStringLiteral("press left%1").arg(at);
    }
    if (kind < 97 && FHeld == Qt::NoButton) {
        // The pointer left the pad: it got away from a desktop that did not hold it, or was
        // never held.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(App.Form->PadImage, &leave);
        return QStringLiteral("the pointer leaves the pad");
    }
    QString done;
    if (FHeld.testFlag(Qt::LeftButton))
        done = ReleaseButton(Qt::LeftButton) + QStringLiteral(", then ");
    FHeld |= Qt::LeftButton;
    SendMouse(QEvent::MouseButtonPress, p, Qt::LeftButton);
    FHeld &= ~Qt::MouseButtons(Qt::LeftButton);
    SendMouse(QEvent::MouseButtonRelease, p, Qt::LeftButton);
    FHeld |= Qt::LeftButton;
    SendMouse(QEvent::MouseButtonDblClick, p, Qt::LeftButton);
    FHeld &= ~Qt::MouseButtons(Qt::LeftButton);
    SendMouse(QEvent::MouseButtonRelease, p, Qt::LeftButton);
    return done + QStringLiteral("double click%1").arg(at);
}

QString TRandomSession::ReleaseButton(Qt::MouseButton button) {
    const QPointF p = PadPoint(true);
    FHeld &= ~Qt::MouseButtons(button);
    SendMouse(QEvent::MouseButtonRelease, p, button);
    return QStringLiteral("release %1%2").arg(ButtonName(button), At(p));
}

// Lets go of the pad image before the mouse goes to another control.
QString TRandomSession::ReleaseHeld() {
    QString done;
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
        if (FHeld.testFlag(button))
            done += ReleaseButton(button) + QStringLiteral(", ");
    return done;
}

// ---- Touchpad ----

std::int32_t TRandomSession::Reading(std::int32_t low, std::int32_t high) {
    const int kind = FRandom.Below(100);
    const double span = static_cast<double>(high) - low;
    double value;
    if (kind < 75)
        value = low + span * FRandom.Unit();
    else if (kind < 90)
        value = low + span * (FRandom.Unit() * 3 - 1); // up to a range beyond either end
    else if (kind < 96)
        return FRandom.Pick({Int32Min, Int32Max, 0, -1, 1, Int32Min + 1, Int32Max - 1});
    else
        return FRandom.Any32();
    return static_cast<std::int32_t>(
        std::clamp(std::round(value), double(Int32Min), double(Int32Max)));
}

std::int32_t TRandomSession::Delta() {
    const int kind = FRandom.Below(100);
    if (kind < 80)
        return FRandom.Between(-300, 300);
    if (kind < 92)
        return FRandom.Between(-20000, 20000);
    if (kind < 97)
        return FRandom.Pick({Int32Min, Int32Max, Int32Min + 1});
    return FRandom.Any32();
}

QString TRandomSession::Packet() {
    // The device reports while it runs; a packet now and then also comes when it should not.
    if (!App.Touchpad->Started && !FRandom.Chance(10))
        return Tick();
    if (FRandom.Chance(20))
        FFinger = !FFinger;
    if (FRandom.Chance(15))
        FPrimary = !FPrimary;
    TFakeTouchpad::TPacket packet;
    packet.FingerState = FFinger ? FingerPresent : 0;
    packet.ButtonState = (FPrimary ? PrimaryButton : 0) | (FRandom.Chance(3) ? SecondButton : 0);
    if (FRandom.Chance(3))
        packet.FingerState = FRandom.Any32();
    if (FRandom.Chance(2))
        packet.ButtonState = FRandom.Any32();
    packet.X = Reading(FLeft, FRight);
    packet.Y = Reading(FTop, FBottom);
    packet.Z = Reading(FZLow, FZHigh);
    packet.XDelta = Delta();
    packet.YDelta = Delta();
    const bool started = App.Touchpad->Started;
    ++FTally.Packets;
    App.Touchpad->Deliver(packet);
    return QStringLiteral("packet finger 0x%1 buttons 0x%2 x %3 y %4 z %5 dx %6 dy %7%8")
        .arg(std::uint32_t(packet.FingerState), 0, 16)
        .arg(std::uint32_t(packet.ButtonState), 0, 16)
        .arg(packet.X)
        .arg(packet.Y)
        .arg(packet.Z)
        .arg(packet.XDelta)
        .arg(packet.YDelta)
        .arg(started ? "" : " (device stopped)");
}

// ---- Spring ----

QString TRandomSession::Tick() {
    if (!App.Form->PadCenteringTimer->isActive())
        return PadMouse(); // the timer is stopped with the mouse source: no tick comes
    ++FTally.Ticks;
    if (FRandom.Chance(80)) {
        App.Form->PadCenteringTimerTimer();
        return QStringLiteral("spring tick");
    }
    TimerTick(App.Form->PadCenteringTimer);
    return QStringLiteral("spring tick from the timer");
}

// A tick as the timer delivers it, through the window's own binding.
void TRandomSession::TimerTick(QTimer* timer) {
    if (timer == nullptr || !timer->isActive())
        return;
    FMute.Open = true;
    QTimerEvent event(timer->timerId());
    QCoreApplication::sendEvent(timer, &event);
    FMute.Open = false;
}
