// The session's keys and panel: focus, keys, clicks and picks on the controls, MIDI switched
// off and on, and input that runs nested in a device's close.
#include "sessions/RandomSession.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

// ---- Keyboard ----

QWidget* TRandomSession::Focused() {
    // With no focused child, the window itself receives the keys.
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
    // Taken before the press, which may move the focus, as Tab does.
    const QString target = Name(Focused());
    // On a list, Space opens the pop-up and letters search by the clock: an arrow instead.
    if (qobject_cast<QComboBox*>(Focused()) &&
        (key == Qt::Key_Space || QChar::isLetterOrNumber(static_cast<uchar>(*text)))) {
        // Everything about the key is replaced, so Alt+O on a list becomes a plain Down. Keys with
        // an empty text, such as the arrows, are not affected, as the terminating zero is neither
        // letter nor digit.
        key = Qt::Key_Down;
        modifiers = Qt::NoModifier;
        text = "";
        name = "Down";
    }
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString::fromLatin1(text));
    QApplication::sendEvent(Focused(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString::fromLatin1(text));
    // The focus is asked for again: after a Tab press the release goes to the newly focused
    // control, as it does with a real keyboard.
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
    // Enter and Escape stand in the table twice to raise their share of the draw.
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
    // Otherwise the key goes wherever earlier steps left the focus. A greyed target refuses the
    // focus, so the text names both the target and the control that SendKey found.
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
    // Matches by pointer; a widget that is not in FControls gets one of the general names below.
    for (const auto& [control, name] : FControls)
        if (control == w)
            return QString::fromLatin1(name);
    return w == App.Form.get() ? QStringLiteral("the window") : QStringLiteral("another widget");
}

// A left click on a control's indicator; the cursor cannot reach it while confined to the pad.
QString TRandomSession::ClickOn(QWidget* w) {
    // The pad image keeps the mouse while a button is down, so held buttons are released there
    // first, and their text opens this step's text.
    QString done = ReleaseHeld();
    if (w->focusPolicy() & Qt::ClickFocus)
        FocusOn(w, Qt::MouseFocusReason);
    // Six pixels in and half way down: a control 20 pixels high is hit at (6, 10).
    const QPointF p(6, w->height() / 2.0);
    // The buttons argument is the state after the event: left for the press, none for the release.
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

// A confined cursor leaves only the keyboard; otherwise the mouse is used in about 60 of 100
// draws.
QString TRandomSession::Operate(QWidget* w) {
    if (!App.Cursor->Confined && FRandom.Chance(60))
        return ClickOn(w);
    return KeyOn(w, Qt::Key_Space, " ", "Space");
}

QString TRandomSession::ToggleBox() {
    TMainForm& f = *App.Form;
    // Repeated entries weight the draw: the pad's main switch has three of the 21 places, the MIDI
    // switch one, as SwitchMidi works that one too.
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
    // An empty list has no index to draw, so it goes to the arrow keys, as does any list while the
    // cursor is confined.
    if (!App.Cursor->Confined && list->count() > 0 && FRandom.Chance(50)) {
        QString done = ReleaseHeld();
        FocusOn(list, Qt::MouseFocusReason);
        const int index = FRandom.Below(list->count());
        list->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so it
        // is emitted here, even when the index stays the same.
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
    // The device list is absent because SwitchMidi picks from it.
    QComboBox* const lists[] = {f.XChannelCombo, f.YChannelCombo, f.ZChannelCombo,
                                f.XControlCombo, f.YControlCombo, f.ZControlCombo};
    return PickFrom(FRandom.Pick(lists));
}

QString TRandomSession::PushButton() {
    TMainForm& f = *App.Form;
    QPushButton* button =
        FRandom.Chance(60) ? f.MidiAllNotesOffButton : f.MidiResetControllersButton;
    // A click drawn while the cursor is confined falls through to Space, which then takes two of
    // the three draws.
    const int how = FRandom.Below(3);
    if (how == 0 && !App.Cursor->Confined)
        return ClickOn(button);
    if (how == 1)
        return KeyOn(button, Qt::Key_Return, "\r", "Enter");
    return KeyOn(button, Qt::Key_Space, " ", "Space");
}

// Queues a pad event, in some of the draws, before it works the MIDI switch or the device list. If
// a close then processes events, FNester runs the action in the middle of it. The counter in the
// ledger tells TWatchedMidi::Close to skip its rest checks, as such input may have played into the
// device.
QString TRandomSession::SwitchMidi() {
    TMainForm& f = *App.Form;
    // Closing a device processes pending events: let one of them be a pad event.
    QString nested;
    if (FNesting && FRandom.Chance(35)) {
        nested = QStringLiteral(" [input pending]");
        // Must be in place before the event is posted, since the event carries no data of its own.
        FNester.Action = [this] {
            ++App.Ledger.NestedRuns;
            ++FTally.Nested;
            App.NestedEver = true;
            Trail << QStringLiteral("    inside the close: ") + NestedPadEvent();
        };
        // Qt's queue takes ownership of the event and deletes it.
        QCoreApplication::postEvent(&FNester, new QEvent(NestedEvent));
    }
    QString done;
    // With MIDI off the switch is favoured, 80 draws in 100 against 40, so that a session does not
    // stay silent for long.
    if (FRandom.Chance(f.MidiEnabledCheck->isChecked() ? 40 : 80))
        done = Operate(f.MidiEnabledCheck);
    else
        done = PickFrom(f.MidiDeviceCombo);
    // If no close processed the queue, the event is still waiting. It is removed here so that it
    // cannot run in a later step, outside a close. The returned text says only that input was
    // pending; the trail line shows whether it ran.
    QCoreApplication::removePostedEvents(&FNester, NestedEvent);
    return done + nested;
}

// Input that was queued when the close began: mostly pad events, now and then keys typed
// ahead on the MIDI panel.
QString TRandomSession::NestedPadEvent() {
    // These keys can switch MIDI again while the close is still under way. They go through KeyOn,
    // not SwitchMidi, so they queue no further nested event.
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
        // Does nothing while the timer is stopped.
        TimerTick(App.Form->PadCenteringTimer);
        return QStringLiteral("spring tick from the timer");
    case 3:
        return SendKey(Qt::Key_Return, Qt::NoModifier, "\r", "Enter");
    default:
        return SendKey(Qt::Key_Escape, Qt::NoModifier, "\x1b", "Escape");
    }
}
