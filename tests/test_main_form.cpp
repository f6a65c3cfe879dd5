// The window on fakes: its layout and defaults, start-up, the switches and keys, the MIDI
// panel, the error box.
#include "app/ErrorBox.h"
#include "app/MainForm.h"
#include "fixtures/WindowHarness.h"
#include "midi/MidiOutput.h"
#include "view/LevelGauge.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QtTest>

// Runs the main form on fake touchpad, cursor and MIDI services and checks the widgets, the
// recorded calls and the messages sent. Each window test builds its own TWindowHarness. Where
// start-up itself matters, it passes a lambda that changes the fakes first, because the form opens
// the touchpad and the MIDI device while it is being built. Qt Test runs a slot ending in _data
// before the slot of the same name, then runs that slot once per row, and QFETCH reads the row's
// columns by name. User actions go through keys and clicks, since changes made from code do not
// always reach the same handlers.
class TMainFormTest : public QObject {
    Q_OBJECT
private slots:
    // Checks the form as built, without showing it or touching any control. Pixel positions are
    // compared exactly, so moving a control means changing the figures here as well.
    void LayoutAndDefaults() {
        TWindowHarness h;
        TMainForm& f = *h.Form;
        QCOMPARE(f.windowTitle(), QString("Halumo"));
        QCOMPARE(f.size(), QSize(617, 486));
        // Equal minimum and maximum sizes are what keep the user from resizing the window, which
        // is why the maximize button is absent while the minimize button stays.
        QCOMPARE(f.minimumSize(), f.maximumSize());
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(f.PadImage->geometry(), QRect(208, 8, 401, 301));
        QCOMPARE(f.PadEnabledCheck->geometry(), QRect(416, 317, 193, 17));
        QVERIFY(f.PadEnabledCheck->font().bold());
        QCOMPARE(f.PadSynCheck->text(), QString::fromUtf8("Use Synaptics TouchPad™"));
        QCOMPARE(f.MidiAllNotesOffButton->text(), QString("All Notes &Off"));
        QCOMPARE(f.MidiResetControllersButton->text(), QString("&Reset Controllers"));
        QCOMPARE(f.YAxisGroup->geometry(), QRect(8, 141, 193, 169));
        QCOMPARE(f.XControlCombo->geometry(), QRect(8, 73, 177, 21));
        QCOMPARE(f.XControlCombo->maxVisibleItems(), 16);
        QCOMPARE(f.XGauge->maximum(), 127);
        // The form is not shown here, so focusWidget() gives the child that will take the focus
        // once the window is active. Enter and Escape in the later tests start from this state.
        QCOMPARE(f.focusWidget(), f.PadEnabledCheck);
        // Rows count from 0 but the texts count from 1: row 0 reads "1" and row 15 reads "16".
        for (QComboBox* list : {f.XChannelCombo, f.YChannelCombo, f.ZChannelCombo}) {
            QCOMPARE(list->count(), 16);
            QCOMPARE(list->currentText(), QString("1"));
            QCOMPARE(list->itemText(15), QString("16"));
        }
        for (QComboBox* list : {f.XControlCombo, f.YControlCombo, f.ZControlCombo}) {
            QCOMPARE(list->count(), 120);
            QCOMPARE(list->currentText(), QString("001 - Modulation Wheel or Lever"));
        }
        // Of the nine assignment boxes, these three start checked, one for each axis; the next
        // check holds the other six unchecked.
        QVERIFY(f.XPitchCheck->isChecked() && f.YControlCheck->isChecked() &&
                f.ZVelocityCheck->isChecked());
        QVERIFY(!f.XNoteCheck->isChecked() && !f.YNoteCheck->isChecked() &&
                !f.XControlCheck->isChecked() && !f.YPitchCheck->isChecked() &&
                !f.ZPitchCheck->isChecked() && !f.ZControlCheck->isChecked());
        // The interval is in milliseconds, so a running timer ticks about 100 times a second.
        QCOMPARE(f.PadCenteringTimer->interval(), 10);
        // The tab order starts at the pad switch and walks the X group first.
        QCOMPARE(f.PadEnabledCheck->nextInFocusChain(), f.XChannelCombo);
        // Leaving the last list of the Z group leads to the MIDI switch, so the chain passes
        // through the axis groups before the MIDI controls.
        QCOMPARE(f.ZControlCombo->nextInFocusChain(), f.MidiEnabledCheck);
        QCOMPARE(f.PadSynCheck->nextInFocusChain(), f.PadRelativeCheck);
    }

    // The hint under the pad switch says how to leave the pad from the touchpad at hand.
    void ShowsHowToLeaveThePad_data() {
        // The enum travels as an int, a type Qt's test tables know already, and is cast back in
        // the test body.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("touchpadFails");
        QTest::addColumn<QString>("text");
        const auto kind = [](TSecondButtonKind k) { return static_cast<int>(k); };
        QTest::newRow("a right button")
            << kind(TSecondButtonKind::sbButton) << false << "Escape or the right button: stop";
        QTest::newRow("a clickpad") << kind(TSecondButtonKind::sbBottomRightClick) << false
                                    << "Escape or click bottom right: stop";
        QTest::newRow("a clickpad clicking by finger count")
            << kind(TSecondButtonKind::sbTwoFingerClick) << false
            << "Escape or a two-finger click: stop";
        // The fake still claims a clickpad here, but Open fails. The expected text is therefore
        // the one for the mouse, which shows that the kind of second button counts only when the
        // touchpad opened.
        QTest::newRow("no touchpad: the mouse's right button")
            << kind(TSecondButtonKind::sbBottomRightClick) << true
            << "Escape or the right button: stop";
    }

    void ShowsHowToLeaveThePad() {
        QFETCH(int, kind);
        QFETCH(bool, touchpadFails);
        QFETCH(QString, text);
        // The kind and the failure must be set inside the lambda: the form calls Open during its
        // construction, so a change made afterwards would come too late for this label.
        TWindowHarness h([&](TFakeWindow& harness) {
            harness.Touchpad->SecondButton = static_cast<TSecondButtonKind>(kind);
            if (touchpadFails)
                harness.Touchpad->Failing.insert("Open");
        });
        QCOMPARE(h.Form->Label2->text(), text);
    }

    // The two labels fit the pad switch and the MIDI system: no hint wrong for the state (how to
    // play while the pad is on), how to stop stays while it is on, and every text shows whole at
    // the window's size (a label cut short would differ from the text expected).
    void LabelsFitTheState_data() {
        QTest::addColumn<bool>("padOn");
        QTest::addColumn<int>("kind");          // the touchpad's second button
        QTest::addColumn<QString>("route");     // "own": Halumo:out with one connection
        QTest::addColumn<int>("condition");     // reported by the service; no MIDI system at start
        QTest::addColumn<QStringList>("shown"); // Label1, Label2
        using C = TMidiOutCondition;
        const auto kind = [](TSecondButtonKind k) { return static_cast<int>(k); };
        const int button = kind(TSecondButtonKind::sbButton);
        const QString play = "Enter or a click on the pad: play",
                      stop = "Escape or the right button: stop",
                      own = "Halumo:out \u2192 1 connection";
        // Builds one row from typed arguments and casts the condition to int for its column. The
        // route is a code word for the test body: "own" gives a connected port, "off" unchecks the
        // MIDI switch, and "" leaves the route alone.
        const auto row = [&](const char* name, bool on, int k, const char* route, C condition,
                             QStringList shown) {
            QTest::newRow(name) << on << k << QString(route) << int(condition) << shown;
        };
        row("off, all well", false, button, "own", C::mcNone, {own, stop});
        row("on, all well", true, button, "own", C::mcNone, {own, stop});
        // With the pad off, a MIDI problem takes Label2 and Label1 says how to play. With the pad
        // on, as in the next row, the problem moves to Label1 so that Label2 can keep saying how
        // to stop.
        row("off, JACK gone", false, button, "", C::mcJackStopped,
            {play, "JACK server stopped, waiting"});
        row("on, JACK gone: how to stop stays", true, button, "", C::mcJackStopped,
            {"JACK server stopped, waiting", stop});
        row("on, a clickpad, output stuck", true, kind(TSecondButtonKind::sbBottomRightClick),
            "own", C::mcOutputStuck,
            {"MIDI output stuck, messages dropped", "Escape or click bottom right: stop"});
        row("on, finger-count clicks, not answering", true,
            kind(TSecondButtonKind::sbTwoFingerClick), "own", C::mcJackNotAnswering,
            {"JACK server not answering", "Escape or a two-finger click: stop"});
        // With MIDI switched off there is neither a route nor a problem to report, so Label1 is
        // empty and only the way out of the pad remains.
        row("on, MIDI switched off", true, button, "off", C::mcNone, {"", stop});
        row("off, no MIDI system", false, button, "", C::mcNoMidiSystem,
            {"No MIDI output", "No MIDI system"});
        row("on, no MIDI system", true, button, "", C::mcNoMidiSystem, {"No MIDI system", stop});
    }
    void LabelsFitTheState() {
        QFETCH(bool, padOn);
        QFETCH(int, kind);
        QFETCH(QString, route);
        QFETCH(int, condition);
        QFETCH(QStringList, shown);
        const auto problem = static_cast<TMidiOutCondition>(condition);
        // Only the missing MIDI system is set up before the form exists, since it is a state found
        // at start-up. The other conditions arise later, in a form that started with a working
        // device.
        TWindowHarness h([&](TFakeWindow& s) {
            s.Touchpad->SecondButton = static_cast<TSecondButtonKind>(kind);
            if (problem == TMidiOutCondition::mcNoMidiSystem) {
                s.Midi->Devices.clear();
                s.Midi->ReportedProblem = problem;
            }
        });
        TMainForm& f = *h.Form;
        if (route == "own") {
            h.Midi->ReportedStatus.OwnPort = "Halumo:out";
            h.Midi->ReportedStatus.Connections = 1;
        }
        // The running service reports its condition through ReportedStatus, while the missing
        // system was given through ReportedProblem above.
        if (problem != TMidiOutCondition::mcNoMidiSystem)
            h.Midi->ReportedStatus.Condition = problem;
        if (route == "off")
            f.MidiEnabledCheck->setChecked(false);
        // Changing the fake's fields tells the form nothing by itself. This call stands for the
        // service's notice and makes the form read the new status.
        f.MidiServiceChanged();
        // The pad goes on after the status has arrived, so the labels must also be rearranged by
        // the switch and not just by a notice from the service.
        if (padOn)
            h.Key(Qt::Key_Return);
        QCOMPARE(f.PadEnabledCheck->isChecked(), padOn);
        // The outer parentheses are needed: QCOMPARE is a macro, and the preprocessor would take
        // the comma between the braces for the end of an argument.
        QCOMPARE((QStringList{f.Label1->text(), f.Label2->text()}), shown);
        if (problem == TMidiOutCondition::mcNoMidiSystem) {
            const QString whole = "No MIDI system (no JACK server, no ALSA sequencer)";
            QCOMPARE(f.MidiEnabledCheck->toolTip(), whole);
            // The label shows the short "No MIDI system" and its tooltip the whole sentence. The
            // label to look at depends on the pad: Label1 when on, Label2 when off. startsWith
            // lets more text follow the sentence.
            QVERIFY((padOn ? f.Label1 : f.Label2)->toolTip().startsWith(whole));
        }
    }

    // Some styles (Fusion) open a list over its box and would give it every row up to the
    // screen's height.
    void ControllerListsOpenWithSixteenRows_data() {
        // The rows come from the styles installed on the machine running the test, so their number
        // differs between platforms.
        QTest::addColumn<QString>("style");
        for (const QString& style : QStyleFactory::keys())
            QTest::newRow(qPrintable(style)) << style;
    }

    void ControllerListsOpenWithSixteenRows() {
        QFETCH(QString, style);
        // The name is kept rather than the pointer, because the application owns its style and
        // deletes the old one when another is set.
        const QString appStyle = QApplication::style()->name();
        QApplication::setStyle(style);
        {
            // The inner block ends the window's life before the former style is put back, so the
            // widgets live under one style throughout.
            TWindowHarness h;
            TMainForm& f = *h.Form;
            f.show();
            QVERIFY(QTest::qWaitForWindowExposed(&f));
            for (QComboBox* list : {f.XControlCombo, f.YControlCombo, f.ZControlCombo}) {
                // One row near the top, one in the middle and the last of the 120, so that the
                // list has to scroll by different amounts to show the current row.
                for (int selected : {1, 60, 119}) {
                    list->setCurrentIndex(selected);
                    list->showPopup();
                    QAbstractItemView* rows = list->view();
                    // The popup opens and closes through the event loop, possibly with an
                    // animation, so its state is awaited here and again after hidePopup.
                    QTRY_VERIFY(rows->isVisible());
                    QTest::qWait(20); // the style's scroll arrows settle
                    // The visible area must hold exactly sixteen rows. With rows 18 pixels high,
                    // for instance, it must be 288 pixels high; a cut row or space taken by scroll
                    // arrows would make a difference.
                    QCOMPARE(rows->viewport()->height(), 16 * rows->sizeHintForRow(0));
                    const QRect current = rows->visualRect(rows->currentIndex());
                    // QRect::bottom() is the last pixel inside the rectangle, hence the strict
                    // comparison. In an area 288 pixels high, an 18 pixel row at top 270 ends at
                    // 287 and still counts as wholly visible.
                    QVERIFY2(current.top() >= 0 && current.bottom() < rows->viewport()->height(),
                             qPrintable(
                                 QStringLiteral("row %1 at %2").arg(selected).arg(current.top())));
                    list->hidePopup();
                    QTRY_VERIFY(!rows->isVisible());
                }
            }
        }
        QApplication::setStyle(appStyle);
    }

    void StartUpOutcomes_data() {
        // The two failures are independent, and the rows include both together. midiUsable is the
        // expected result: it takes at least one device, and device 0 must open.
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<bool>("openFails");
        QTest::addColumn<bool>("touchpadFails");
        QTest::addColumn<bool>("midiUsable");
        QTest::newRow("both work") << QStringList{"Synth", "Other"} << false << false << true;
        QTest::newRow("no MIDI device") << QStringList{} << false << false << false;
        QTest::newRow("device 0 does not open") << QStringList{"Synth"} << true << false << false;
        QTest::newRow("no touchpad") << QStringList{"Synth"} << false << true << true;
        QTest::newRow("neither") << QStringList{} << false << true << false;
    }
    void StartUpOutcomes() {
        QFETCH(QStringList, devices);
        QFETCH(bool, openFails);
        QFETCH(bool, touchpadFails);
        QFETCH(bool, midiUsable);
        TWindowHarness h([&](TFakeWindow& s) {
            // The harness's own devices are removed first, so the list holds just those of the
            // row, and an empty row means a machine with no device at all.
            s.Midi->Devices.clear();
            for (const QString& d : devices)
                s.Midi->Devices.push_back(d.toStdString());
            // The number is the device's index in the list, and 0 is the one the form tries at
            // start-up.
            if (openFails)
                s.Midi->FailingOpens = {0};
            if (touchpadFails)
                s.Touchpad->Failing = {"Open"};
        });
        TMainForm& f = *h.Form;
        QVERIFY(h.Errors.isEmpty()); // silent, whatever failed
        // A failed start leaves the MIDI switch checked and only disables it. The touchpad switch
        // differs: without a touchpad it is both unchecked and disabled.
        QVERIFY(f.MidiEnabledCheck->isChecked());
        QCOMPARE(f.MidiEnabledCheck->isEnabled(), midiUsable);
        QCOMPARE(f.MidiOutput().Active(), midiUsable);
        QCOMPARE(f.MidiDeviceCombo->count(), devices.size());
        // An empty combo box has the current index -1; otherwise the first device is selected,
        // even if it did not open.
        QCOMPARE(f.MidiDeviceCombo->currentIndex(), devices.isEmpty() ? -1 : 0);
        QCOMPARE(f.PadSynCheck->isChecked(), !touchpadFails);
        QCOMPARE(f.PadSynCheck->isEnabled(), !touchpadFails);
        QVERIFY(f.PadRelativeCheck->isChecked());
        QCOMPARE(f.PadRelativeCheck->isEnabled(), !touchpadFails);
        QCOMPARE(f.XCenterCheck->isEnabled(), !touchpadFails);
        QCOMPARE(f.YCenterCheck->isEnabled(), !touchpadFails);
        // The centering timer belongs to the touchpad as source: it runs from the start when the
        // touchpad opened, although the pad itself is still off.
        QCOMPARE(f.PadCenteringTimer->isActive(), !touchpadFails);
        QVERIFY(!f.PadEnabledCheck->isChecked());
        QCOMPARE(f.Position().X, 0.5);
        QCOMPARE(f.Position().Z, 0.5);
        // A note of -1 means that none is held. 0 could not serve for this, as it is a valid MIDI
        // note number.
        QCOMPARE(f.HeldNotes().X().Note, -1);
        QCOMPARE(f.ZGauge->value(), 64);
        // The pad is 401 by 301 pixels with its middle at (200, 150), so this pixel lies seven
        // columns to the right of the middle, on the middle row.
        QCOMPARE(f.PadImage->Picture().pixel(207, 150), qRgb(128, 128, 128));
        QVERIFY(h.Sent().isEmpty());
        if (!touchpadFails) {
            // These figures come from the fake touchpad. When Open fails, the ranges keep the 0
            // checked in the other branch.
            QCOMPARE(f.TouchpadRanges().MapRect.Right, 5000);
            QCOMPARE(f.TouchpadRanges().ZHigh, 200);
        } else {
            QCOMPARE(f.TouchpadRanges().MapRect.Right, 0);
        }
    }

    // The touchpad is opened once at the start, and its ranges are kept.
    void TouchpadRangesReadAtStart() {
        TWindowHarness h;
        // "Open" must stand alone: Start and Acquire belong to switching the pad on, and would
        // show up here if start-up already took hold of the touchpad.
        QCOMPARE(h.Touchpad->Calls, (std::vector<std::string>{"Open"}));
        QCOMPARE(h.Form->TouchpadRanges().MapRect.Left, 1000);
        QCOMPARE(h.Form->TouchpadRanges().MapRect.Top, 2000);
        QCOMPARE(h.Form->TouchpadRanges().MapRect.Bottom, 4000);
    }

    // Fixes which changes run a handler. For a check box it is any real change of state, from code
    // or by the user; for the device list it is only the user's pick.
    void CheckBoxAndListHandlerSemantics() {
        TWindowHarness h;
        TMainForm& f = *h.Form;
        // From code, to the state it has: nothing runs.
        f.PadSynCheck->setChecked(true);
        QVERIFY(f.PadCenteringTimer->isActive());
        // To the other state, while disabled: the handler runs once and sees the new state.
        f.PadSynCheck->setEnabled(false);
        // Disabling a check box stops the user, not the code, so setChecked still changes the
        // state and the handler stops the timer and greys the options.
        f.PadSynCheck->setChecked(false);
        QVERIFY(!f.PadCenteringTimer->isActive());
        QVERIFY(!f.PadRelativeCheck->isEnabled());
        // A list changed from code runs nothing; a user's pick moves the port.
        h.Midi->Devices = {"A", "B"};
        // The fake service and the list both need a second entry, so that row 1 exists and has a
        // device behind it. The calls recorded so far are then dropped to make the check for an
        // empty record meaningful.
        f.MidiDeviceCombo->addItem("B");
        h.Midi->Clear();
        f.MidiDeviceCombo->setCurrentIndex(1);
        QCOMPARE(f.MidiOutput().PortId(), 0);
        QVERIFY(h.Midi->Calls.empty());
        // Back to row 0 from code, again without effect on the port, so that the Down key has a
        // row to move to and ends on row 1.
        f.MidiDeviceCombo->setCurrentIndex(0);
        f.MidiDeviceCombo->setFocus();
        QTest::keyClick(f.MidiDeviceCombo, Qt::Key_Down);
        QCOMPARE(f.MidiOutput().PortId(), 1);
        QVERIFY(f.MidiOutput().Active());
        QCOMPARE(h.Midi->Calls.back(), std::string("open 1"));
    }

    void PadSwitchTransitions_data() {
        // The first column is the source, the second the actions in order, the rest the expected
        // end state. A displayCount of -1 means the cursor has been hidden once, and 0 that hides
        // and shows balance.
        QTest::addColumn<bool>("touchpad");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("displayCount");
        QTest::addColumn<bool>("confined");
        QTest::addColumn<QStringList>("touchpadCalls");
        // Taking and giving up the touchpad mirror each other: started before it is acquired,
        // released before it is stopped. The mouse rows expect neither pair.
        const QStringList acquire{"Start", "Acquire"};
        const QStringList release{"Release", "Stop"};
        QTest::newRow("touchpad: Enter")
            << true << QStringList{"enter"} << true << -1 << false << acquire;
        QTest::newRow("touchpad: Enter, Escape")
            << true << QStringList{"enter", "escape"} << false << 0 << false << acquire + release;
        // A second Enter must not hide the cursor again: the count stays at -1 instead of reaching
        // -2, and the touchpad is acquired once.
        QTest::newRow("touchpad: Enter twice engages once")
            << true << QStringList{"enter", "enter"} << true << -1 << false << acquire;
        QTest::newRow("touchpad: Escape while off does nothing")
            << true << QStringList{"escape"} << false << 0 << false << QStringList{};
        QTest::newRow("touchpad: click on the switch")
            << true << QStringList{"switch", "switch"} << false << 0 << false << acquire + release;
        QTest::newRow("touchpad: click on the pad, right press")
            << true << QStringList{"pad", "right"} << false << 0 << false << acquire + release;
        QTest::newRow("touchpad: second button")
            << true << QStringList{"enter", "second"} << false << 0 << false << acquire + release;
        QTest::newRow("touchpad: Relative clicked")
            << true << QStringList{"enter", "relative"} << false << 0 << false << acquire + release;
        QTest::newRow("touchpad: source changed to mouse")
            << true << QStringList{"enter", "source"} << false << 0 << false << acquire + release;
        QTest::newRow("mouse: Enter")
            << false << QStringList{"enter"} << true << -1 << true << QStringList{};
        QTest::newRow("mouse: Enter, Escape")
            << false << QStringList{"enter", "escape"} << false << 0 << false << QStringList{};
        QTest::newRow("mouse: right press")
            << false << QStringList{"enter", "right"} << false << 0 << false << QStringList{};
        // While the mouse plays, a left click on the pad belongs to the playing and leaves the pad
        // on. The right button is the one that ends it.
        QTest::newRow("mouse: click on the pad while on")
            << false << QStringList{"enter", "pad"} << true << -1 << true << QStringList{};
        QTest::newRow("mouse: source changed to touchpad")
            << false << QStringList{"enter", "source"} << false << 0 << false << QStringList{};
        // Hiding, showing and hiding again must end at -1. A missed show when the pad goes off
        // would leave -2 here.
        QTest::newRow("mouse: on again after off")
            << false << QStringList{"enter", "escape", "enter"} << true << -1 << true
            << QStringList{};
    }
    void PadSwitchTransitions() {
        QFETCH(bool, touchpad);
        QFETCH(QStringList, actions);
        QFETCH(bool, on);
        QFETCH(int, displayCount);
        QFETCH(bool, confined);
        QFETCH(QStringList, touchpadCalls);
        TWindowHarness h;
        TMainForm& f = *h.Form;
        // The source is chosen before the record is cleared, so only calls caused by the row's
        // actions are compared. The harness starts with the touchpad as source.
        if (!touchpad)
            f.PadSynCheck->setChecked(false);
        h.Touchpad->Calls.clear();
        for (const QString& a : actions) {
            if (a == "enter")
                h.Key(Qt::Key_Return);
            else if (a == "escape")
                h.Key(Qt::Key_Escape);
            else if (a == "switch")
                h.Click(f.PadEnabledCheck);
            else if (a == "pad")
                QTest::mouseClick(f.PadImage, Qt::LeftButton, {}, QPoint(10, 10));
            else if (a == "right")
                h.Press(Qt::RightButton, QPoint(10, 10));
            else if (a == "second")
                h.Packet(0, SecondButton);
            else if (a == "relative")
                h.Click(f.PadRelativeCheck);
            else if (a == "source")
                h.Click(f.PadSynCheck);
        }
        QCOMPARE(f.PadEnabledCheck->isChecked(), on);
        QCOMPARE(h.Cursor->DisplayCount, displayCount);
        QCOMPARE(h.Cursor->Confined, confined);
        // The cursor is confined in screen coordinates, so the pad's corner is mapped to the
        // screen. The rectangle is compared only when the cursor is confined, as it means nothing
        // otherwise.
        if (confined)
            QCOMPARE(h.Cursor->ClipRect,
                     QRect(f.PadImage->mapToGlobal(QPoint(0, 0)), QSize(401, 301)));
        // The pad's mouse handlers are bound only while the pad is on and the mouse is its source.
        QCOMPARE(f.MouseHandlersBound(), on && !touchpad);
        QStringList calls;
        for (const std::string& c : h.Touchpad->Calls)
            calls << QString::fromStdString(c);
        QCOMPARE(calls, touchpadCalls);
        QVERIFY(h.Errors.isEmpty());
    }

    // Switches the source away and back by clicks: the centering timer and the options that go
    // with the touchpad must follow both ways.
    void SourceOptionFollowsTheBox() {
        TWindowHarness h;
        TMainForm& f = *h.Form;
        h.Click(f.PadSynCheck); // to the mouse
        QVERIFY(!f.PadCenteringTimer->isActive());
        QVERIFY(!f.PadRelativeCheck->isEnabled() && !f.XCenterCheck->isEnabled());
        QVERIFY(f.PadRelativeCheck->isChecked()); // only greyed, not changed
        h.Click(f.PadSynCheck);
        QVERIFY(f.PadCenteringTimer->isActive());
        QVERIFY(f.PadRelativeCheck->isEnabled() && f.YCenterCheck->isEnabled());
    }

    // Enter normally switches the pad on, but a focused button takes the key for itself. Escape
    // has no such exception.
    void EnterOnAFocusedButtonPressesIt() {
        TWindowHarness h;
        TMainForm& f = *h.Form;
        const std::uint8_t noteOn[3] = {0x90, 60, 100};
        f.MidiOutput().SendShortMessage(noteOn);
        f.MidiAllNotesOffButton->setFocus();
        h.Key(Qt::Key_Return);
        QVERIFY(!f.PadEnabledCheck->isChecked());
        // The first message is the note sent above: 60 is 3C and 100 is 64 in hexadecimal. The
        // second is the note off sent by the button, which shows that Enter pressed it.
        QCOMPARE(h.Sent(), (QStringList{"90 3C 64", "80 3C 00"}));
        // Escape still switches the pad off from there.
        f.PadEnabledCheck->setChecked(true);
        f.MidiAllNotesOffButton->setFocus();
        h.Key(Qt::Key_Escape);
        QVERIFY(!f.PadEnabledCheck->isChecked());
    }

    // The controller message gives the port something to reset. Switching the output off does
    // that, and the record is cleared afterwards, so anything found later would come from the two
    // buttons.
    void ButtonsWithOutputOffSendNothing() {
        TWindowHarness h;
        TMainForm& f = *h.Form;
        const std::uint8_t cc[3] = {0xB0, 7, 100};
        f.MidiOutput().SendShortMessage(cc);
        h.Click(f.MidiEnabledCheck); // off: resets and closes
        h.Midi->Clear();
        h.Click(f.MidiAllNotesOffButton);
        h.Click(f.MidiResetControllersButton);
        QVERIFY(h.Sent().isEmpty());
        QVERIFY(h.Errors.isEmpty());
    }

    void OpenFailuresReachTheBox() {
        TWindowHarness h([](TFakeWindow& s) { s.Midi->Devices = {"Synth", "Broken"}; });
        TMainForm& f = *h.Form;
        f.MidiDeviceCombo->setFocus();
        // Set after the harness is built: device 0 opened normally at start-up, and only the move
        // to device 1 fails.
        h.Midi->FailingOpens = {1};
        QTest::keyClick(f.MidiDeviceCombo, Qt::Key_Down);
        // The port's message has no full stop; the error box text adds it.
        QCOMPARE(h.Errors, QStringList{"Unable to open port."});
        QVERIFY(!f.MidiOutput().Active());
        // The failed pick stands: the port keeps the number 1 and the switch stays checked, so a
        // later attempt goes to the same device.
        QCOMPARE(f.MidiOutput().PortId(), 1);
        QVERIFY(f.MidiEnabledCheck->isChecked());
        // Unchecking changes nothing at the port; checking again tries once more.
        h.Click(f.MidiEnabledCheck);
        h.Click(f.MidiEnabledCheck);
        // One error from the pick and one from checking the box again; unchecking a port that is
        // not open adds none.
        QCOMPARE(h.Errors.size(), 2);
        h.Midi->FailingOpens.clear();
        h.Click(f.MidiEnabledCheck);
        h.Click(f.MidiEnabledCheck);
        QVERIFY(f.MidiOutput().Active());
    }

    void ErrorBoxText_data() {
        // A full stop is added only when the message ends in a letter or digit, so "port" and "5"
        // gain one while ".", "!" and ")" do not. An empty message stays empty.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("full stop added") << "Unable to open port"
                                         << "Unable to open port.";
        QTest::newRow("full stop kept") << "Done."
                                        << "Done.";
        QTest::newRow("exclamation kept") << "Stop!"
                                          << "Stop!";
        QTest::newRow("closing bracket kept") << "Lost (device)"
                                              << "Lost (device)";
        QTest::newRow("digit gains one") << "Error 5"
                                         << "Error 5.";
        QTest::newRow("empty") << ""
                               << "";
    }
    void ErrorBoxText() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // The leading :: is needed because this slot has the same name as the function under test
        // and would hide it inside the class.
        QCOMPARE(::ErrorBoxText(message), shown);
    }
};

// The macro supplies main with the application object that widgets need. The moc include below it
// is required because a class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(TMainFormTest)
#include "test_main_form.moc"
