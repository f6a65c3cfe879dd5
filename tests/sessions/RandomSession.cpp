#include "sessions/RandomSession.h"

#include "fixtures/FakeWindow.h"
#include "view/PadImage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr int ShortestSession = 300;
constexpr int LongestSession = 8000;
constexpr int PadRight = 400; // last pixel column of the pad image
constexpr int PadBottom = 300;
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();

} // namespace

TRandomSession::~TRandomSession() {
    App.Form.reset();
    QCoreApplication::removePostedEvents(&FNester, NestedEvent);
}

int TRandomSession::Length() {
    return FRandom.Between(ShortestSession, LongestSession);
}

void TRandomSession::Start() {
    ++FTally.Sessions;
    FNesting = FRandom.Chance(50);
    auto midi = std::make_unique<TWatchedMidi>(App.Ledger, FTally);
    auto touchpad = std::make_unique<TWatchedTouchpad>(App.Ledger);
    auto cursor = std::make_unique<TWatchedCursor>(App.Ledger);
    App.Midi = midi.get();
    App.Touchpad = touchpad.get();
    App.Cursor = cursor.get();

    const int devices = FRandom.Chance(5) ? 0 : FRandom.Between(1, 4);
    App.Midi->Devices.clear();
    for (int i = 0; i < devices; ++i)
        App.Midi->Devices.push_back("Synth " + std::to_string(i + 1));
    const bool openFails = FRandom.Chance(8);
    if (openFails)
        App.Midi->FailingOpens = {0};
    const bool noTouchpad = FRandom.Chance(10);
    if (noTouchpad)
        App.Touchpad->Failing = {FRandom.Chance(50) ? "ApiOpen" : "DeviceSelect"};
    ChooseCalibration();
    App.Touchpad->SetRanges(FLeft, FTop, FRight, FBottom, FZLow, FZHigh);

    App.Form =
        MakeFakeWindow({std::move(midi), std::move(touchpad), std::move(cursor)}, App.Errors);
    App.Form->MidiOutput().Pause = {};
    App.Ledger.Port = &App.Form->MidiOutput();
    App.Form->PadCenteringTimer->installEventFilter(&FMute);
    App.Touchpad->Failing.clear();
    App.Midi->FailingOpens.clear();
    FDevices = App.Midi->Devices;
    TMainForm& f = *App.Form;
    FControls = {{f.PadEnabledCheck, "PadEnabledCheck"},
                 {f.PadSynCheck, "PadSynCheck"},
                 {f.PadRelativeCheck, "PadRelativeCheck"},
                 {f.MidiEnabledCheck, "MidiEnabledCheck"},
                 {f.MidiDeviceCombo, "MidiDeviceCombo"},
                 {f.MidiAllNotesOffButton, "MidiAllNotesOffButton"},
                 {f.MidiResetControllersButton, "MidiResetControllersButton"},
                 {f.XChannelCombo, "XChannelCombo"},
                 {f.YChannelCombo, "YChannelCombo"},
                 {f.ZChannelCombo, "ZChannelCombo"},
                 {f.XControlCombo, "XControlCombo"},
                 {f.YControlCombo, "YControlCombo"},
                 {f.ZControlCombo, "ZControlCombo"},
                 {f.XNoteCheck, "XNoteCheck"},
                 {f.YNoteCheck, "YNoteCheck"},
                 {f.ZVelocityCheck, "ZVelocityCheck"},
                 {f.XPitchCheck, "XPitchCheck"},
                 {f.YPitchCheck, "YPitchCheck"},
                 {f.ZPitchCheck, "ZPitchCheck"},
                 {f.XControlCheck, "XControlCheck"},
                 {f.YControlCheck, "YControlCheck"},
                 {f.ZControlCheck, "ZControlCheck"},
                 {f.XCenterCheck, "XCenterCheck"},
                 {f.YCenterCheck, "YCenterCheck"}};

    Conditions = QStringLiteral("%1 MIDI device(s)%2%3, calibration x %4..%5, y %6..%7, "
                                "z %8..%9%10")
                     .arg(devices)
                     .arg(openFails ? ", device 0 does not open" : "")
                     .arg(noTouchpad ? ", no touchpad" : "")
                     .arg(FLeft)
                     .arg(FRight)
                     .arg(FTop)
                     .arg(FBottom)
                     .arg(FZLow)
                     .arg(FZHigh)
                     .arg(FNesting ? ", events nested in device closes" : "");
    Trail.clear();
}

void TRandomSession::Step() {
    App.Ledger.NestedRuns = 0;
    ++Steps;
    const qsizetype at = Trail.size(); // before what runs inside the step
    const int kind = FRandom.Below(100);
    QString done;
    if (kind < 27)
        done = PadMouse();
    else if (kind < 51)
        done = Packet();
    else if (kind < 60)
        done = Tick();
    else if (kind < 71)
        done = Keys();
    else if (kind < 80)
        done = ToggleBox();
    else if (kind < 86)
        done = PickFromList();
    else if (kind < 90)
        done = PushButton();
    else if (kind < 96)
        done = SwitchMidi();
    else if (kind < 99)
        done = Failure();
    else
        done = Recover();
    Trail.insert(at, QStringLiteral("%1: %2").arg(Steps).arg(done));
    App.LeftHeld = FHeld.testFlag(Qt::LeftButton);
}

bool TRandomSession::CloseWindow() {
    App.Ledger.NestedRuns = 0;
    const QPointer<QTimer> timer = App.Form->PadCenteringTimer;
    if (FNesting && FRandom.Chance(50)) {
        // A spring tick due while the port closes, during close or as the window goes.
        FNester.Action = [this, timer] {
            ++App.Ledger.NestedRuns;
            TimerTick(timer);
        };
        QCoreApplication::postEvent(&FNester, new QEvent(NestedEvent));
    }
    Trail << QStringLiteral("%1: close the window").arg(++Steps);
    App.Form->close();
    return !App.Errors.isEmpty();
}

void TRandomSession::DropWindow() {
    App.Form.reset();
    QCoreApplication::removePostedEvents(&FNester, NestedEvent);
    App.Ledger.Port = nullptr;
}

// ---- Start-up ----

void TRandomSession::ChooseCalibration() {
    const int kind = FRandom.Below(100);
    if (kind < 50) {
        FLeft = 1000, FTop = 2000, FRight = 5000, FBottom = 4000, FZLow = 0, FZHigh = 200;
    } else if (kind < 75) {
        FLeft = FRandom.Between(-5000, 5000);
        FRight = FLeft + FRandom.Between(1, 8000);
        FTop = FRandom.Between(-5000, 5000);
        FBottom = FTop + FRandom.Between(1, 8000);
        FZLow = FRandom.Between(-100, 100);
        FZHigh = FZLow + FRandom.Between(1, 300);
    } else if (kind < 85) { // inverted axes
        FLeft = 5000, FTop = 4000, FRight = 1000, FBottom = 2000, FZLow = 200, FZHigh = 0;
    } else if (kind < 95) { // an empty range
        FLeft = FRight = 3000, FTop = 2000, FBottom = FRandom.Chance(50) ? 2000 : 4000;
        FZLow = FZHigh = 50;
    } else {
        FLeft = FTop = FZLow = Int32Min;
        FRight = FBottom = FZHigh = Int32Max;
    }
}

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

// ---- Keyboard ----

QWidget* TRandomSession::Focused() {
    return App.Form->focusWidget() ? App.Form->focusWidget() : App.Form.get();
}

// Tabbing to a control, or clicking it; a greyed control takes no focus.
void TRandomSession::FocusOn(QWidget* w, Qt::FocusReason reason) {
    if (w->isEnabled())
        w->setFocus(reason);
}

// Presses and releases a key on the focused control.
QString TRandomSession::SendKey(int key, Qt::KeyboardModifiers modifiers, const char* text,
                                const char* name) {
    const QString target = Name(Focused());
    // On a list, Space opens the pop-up and letters search by the clock: an arrow instead.
    if (qobject_cast<QComboBox*>(Focused()) &&
        (key == Qt::Key_Space || QChar::isLetterOrNumber(static_cast<uchar>(*text)))) {
        key = Qt::Key_Down;
        modifiers = Qt::NoModifier;
        text = "";
        name = "Down";
    }
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString::fromLatin1(text));
    QApplication::sendEvent(Focused(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString::fromLatin1(text));
    QApplication::sendEvent(Focused(), &release);
    return QStringLiteral("key %1 to %2").arg(QLatin1String(name), target);
}

QString TRandomSession::Keys() {
    struct TKey {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        const char* Text;
        const char* Name;
    };
    static const TKey Table[] = {
        {Qt::Key_Return, Qt::NoModifier, "\r", "Enter"},
        {Qt::Key_Return, Qt::NoModifier, "\r", "Enter"},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", "keypad Enter"},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", "Escape"},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", "Escape"},
        {Qt::Key_Space, Qt::NoModifier, " ", "Space"},
        {Qt::Key_Tab, Qt::NoModifier, "\t", "Tab"},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", "Shift+Tab"},
        {Qt::Key_Up, Qt::NoModifier, "", "Up"},
        {Qt::Key_Down, Qt::NoModifier, "", "Down"},
        {Qt::Key_Left, Qt::NoModifier, "", "Left"},
        {Qt::Key_Right, Qt::NoModifier, "", "Right"},
        {Qt::Key_Home, Qt::NoModifier, "", "Home"},
        {Qt::Key_End, Qt::NoModifier, "", "End"},
        {Qt::Key_PageDown, Qt::NoModifier, "", "Page Down"},
        {Qt::Key_A, Qt::NoModifier, "a", "A"},
        {Qt::Key_O, Qt::AltModifier, "o", "Alt+O"},
        {Qt::Key_Delete, Qt::NoModifier, "", "Delete"},
    };
    QString done;
    if (FRandom.Chance(30)) {
        QWidget* target = FControls[FRandom.Below(static_cast<int>(FControls.size()))].first;
        FocusOn(target, Qt::TabFocusReason);
        done = QStringLiteral("focus %1, ").arg(Name(target));
    }
    const TKey& key = FRandom.Pick(Table);
    return done + SendKey(key.Key, key.Modifiers, key.Text, key.Name);
}

// ---- Panel ----

QString TRandomSession::Name(const QWidget* w) const {
    for (const auto& [control, name] : FControls)
        if (control == w)
            return QString::fromLatin1(name);
    return w == App.Form.get() ? QStringLiteral("the window") : QStringLiteral("another widget");
}

// A left click on a control's indicator; the cursor cannot reach it while confined to the pad.
QString TRandomSession::ClickOn(QWidget* w) {
    QString done = ReleaseHeld();
    if (w->focusPolicy() & Qt::ClickFocus)
        FocusOn(w, Qt::MouseFocusReason);
    const QPointF p(6, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
    return done + QStringLiteral("click %1%2").arg(Name(w), w->isEnabled() ? "" : " (greyed)");
}

// Tab to a control and press a key on it.
QString TRandomSession::KeyOn(QWidget* w, int key, const char* text, const char* name) {
    FocusOn(w, Qt::TabFocusReason);
    return QStringLiteral("tab to %1, ").arg(Name(w)) + SendKey(key, Qt::NoModifier, text, name);
}

QString TRandomSession::Operate(QWidget* w) {
    if (!App.Cursor->Confined && FRandom.Chance(60))
        return ClickOn(w);
    return KeyOn(w, Qt::Key_Space, " ", "Space");
}

QString TRandomSession::ToggleBox() {
    TMainForm& f = *App.Form;
    QCheckBox* const boxes[] = {
        f.PadEnabledCheck,  f.PadEnabledCheck,  f.PadEnabledCheck, f.PadSynCheck,  f.PadSynCheck,
        f.PadRelativeCheck, f.PadRelativeCheck, f.XNoteCheck,      f.XNoteCheck,   f.YNoteCheck,
        f.YNoteCheck,       f.ZVelocityCheck,   f.XPitchCheck,     f.YPitchCheck,  f.ZPitchCheck,
        f.XControlCheck,    f.YControlCheck,    f.ZControlCheck,   f.XCenterCheck, f.YCenterCheck,
        f.MidiEnabledCheck};
    return Operate(FRandom.Pick(boxes));
}

// A pick from a list: from its pop-up with the mouse, or with arrow keys while it has focus.
QString TRandomSession::PickFrom(QComboBox* list) {
    if (!App.Cursor->Confined && list->count() > 0 && FRandom.Chance(50)) {
        QString done = ReleaseHeld();
        FocusOn(list, Qt::MouseFocusReason);
        const int index = FRandom.Below(list->count());
        list->setCurrentIndex(index);
        emit list->activated(index);
        return done + QStringLiteral("pick item %1 of %2").arg(index).arg(Name(list));
    }
    static const std::pair<int, const char*> Arrows[] = {{Qt::Key_Down, "Down"},
                                                         {Qt::Key_Up, "Up"},
                                                         {Qt::Key_Home, "Home"},
                                                         {Qt::Key_End, "End"},
                                                         {Qt::Key_PageUp, "Page Up"}};
    const auto& [key, name] = FRandom.Pick(Arrows);
    return KeyOn(list, key, "", name);
}

QString TRandomSession::PickFromList() {
    TMainForm& f = *App.Form;
    QComboBox* const lists[] = {f.XChannelCombo, f.YChannelCombo, f.ZChannelCombo,
                                f.XControlCombo, f.YControlCombo, f.ZControlCombo};
    return PickFrom(FRandom.Pick(lists));
}

QString TRandomSession::PushButton() {
    TMainForm& f = *App.Form;
    QPushButton* button =
        FRandom.Chance(60) ? f.MidiAllNotesOffButton : f.MidiResetControllersButton;
    const int how = FRandom.Below(3);
    if (how == 0 && !App.Cursor->Confined)
        return ClickOn(button);
    if (how == 1)
        return KeyOn(button, Qt::Key_Return, "\r", "Enter");
    return KeyOn(button, Qt::Key_Space, " ", "Space");
}

QString TRandomSession::SwitchMidi() {
    TMainForm& f = *App.Form;
    // Closing a device processes pending events: let one of them be a pad event.
    QString nested;
    if (FNesting && FRandom.Chance(35)) {
        nested = QStringLiteral(" [input pending]");
        FNester.Action = [this] {
            ++App.Ledger.NestedRuns;
            ++FTally.Nested;
            App.NestedEver = true;
            Trail << QStringLiteral("    inside the close: ") + NestedPadEvent();
        };
        QCoreApplication::postEvent(&FNester, new QEvent(NestedEvent));
    }
    QString done;
    if (FRandom.Chance(f.MidiEnabledCheck->isChecked() ? 40 : 80))
        done = Operate(f.MidiEnabledCheck);
    else
        done = PickFrom(f.MidiDeviceCombo);
    QCoreApplication::removePostedEvents(&FNester, NestedEvent);
    return done + nested;
}

// Input that was queued when the close began: mostly pad events, now and then keys typed
// ahead on the MIDI panel.
QString TRandomSession::NestedPadEvent() {
    if (FRandom.Chance(10)) {
        TMainForm& f = *App.Form;
        if (FRandom.Chance(50))
            return KeyOn(f.MidiEnabledCheck, Qt::Key_Space, " ", "Space");
        return KeyOn(f.MidiDeviceCombo, FRandom.Chance(50) ? Qt::Key_Down : Qt::Key_Up, "",
                     "an arrow");
    }
    switch (FRandom.Below(5)) {
    case 0:
        return PadMouse();
    case 1:
        return Packet();
    case 2:
        TimerTick(App.Form->PadCenteringTimer);
        return QStringLiteral("spring tick from the timer");
    case 3:
        return SendKey(Qt::Key_Return, Qt::NoModifier, "\r", "Enter");
    default:
        return SendKey(Qt::Key_Escape, Qt::NoModifier, "\x1b", "Escape");
    }
}

// ---- Devices ----

QString TRandomSession::Failure() {
    const int kind = FRandom.Below(100);
    if (kind < 30) {
        const std::string operation = FRandom.Pick(TouchpadOperations);
        if (App.Touchpad->Failing.erase(operation) == 0) {
            App.Touchpad->Failing.insert(operation);
            return QStringLiteral("touchpad: %1 fails").arg(operation.c_str());
        }
        return QStringLiteral("touchpad: %1 works again").arg(operation.c_str());
    }
    if (kind < 42) {
        App.Touchpad->Failing.clear();
        return QStringLiteral("touchpad: every call works again");
    }
    if (kind < 52) {
        const char* message = FRandom.Pick(LossMessages);
        App.Touchpad->Fail(message);
        return QStringLiteral("touchpad lost: \"%1\"").arg(message);
    }
    if (kind < 67) {
        const int id = FRandom.Below(4);
        std::vector<int>& failing = App.Midi->FailingOpens;
        const auto found = std::find(failing.begin(), failing.end(), id);
        if (found == failing.end()) {
            failing.push_back(id);
            return QStringLiteral("MIDI device %1 stops opening").arg(id);
        }
        failing.erase(found);
        return QStringLiteral("MIDI device %1 opens again").arg(id);
    }
    if (kind < 80) {
        std::vector<std::string>& devices = App.Midi->Devices;
        const int change = FRandom.Below(10);
        if (change < 4 && devices.size() < 6) {
            devices.push_back("Plugged " + std::to_string(devices.size() + 1));
            return QStringLiteral("MIDI device plugged in (%1 now)").arg(devices.size());
        }
        if (change < 8 && !devices.empty()) {
            devices.pop_back();
            return QStringLiteral("MIDI device unplugged (%1 now)").arg(devices.size());
        }
        if (change < 9 && !devices.empty()) {
            devices.front() = "Renamed";
            return QStringLiteral("MIDI device 0 renamed");
        }
        devices.clear();
        return QStringLiteral("every MIDI device unplugged");
    }
    if (kind < 87) {
        App.Cursor->FailClip = !App.Cursor->FailClip;
        return QStringLiteral("confining the cursor %1")
            .arg(App.Cursor->FailClip ? "fails" : "works");
    }
    if (kind < 90) {
        App.Cursor->CannotHold = !App.Cursor->CannotHold;
        return QStringLiteral("the pointer %1")
            .arg(App.Cursor->CannotHold ? "cannot be held" : "can be held again");
    }
    return Recover();
}

QString TRandomSession::Recover() {
    App.Touchpad->Failing.clear();
    App.Midi->FailingOpens.clear();
    App.Cursor->FailClip = false;
    App.Cursor->CannotHold = false;
    if (App.Midi->Devices.size() < FDevices.size())
        App.Midi->Devices = FDevices;
    return QStringLiteral("every device works again");
}
