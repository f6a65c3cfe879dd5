#include "app/ErrorBox.h"
#include "app/MainForm.h"
#include "fixtures/FakeWindow.h"
#include "midi/MidiOutput.h"
#include "view/LevelGauge.h"
#include "view/PadImage.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QScopeGuard>
#include <QStyleFactory>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The window on fakes, with the user's gestures at hand.
struct THarness : TFakeWindow {
    using TFakeWindow::TFakeWindow;

    void Key(int key) { QTest::keyClick(Form->focusWidget(), static_cast<Qt::Key>(key)); }
    void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5)); }
    void Press(Qt::MouseButton b, QPoint p) { QTest::mousePress(Form->PadImage, b, {}, p); }
    void Release(Qt::MouseButton b, QPoint p) { QTest::mouseRelease(Form->PadImage, b, {}, p); }
    void Move(QPoint p, Qt::MouseButtons held = Qt::LeftButton) {
        QMouseEvent e(QEvent::MouseMove, p, Form->PadImage->mapToGlobal(p), Qt::NoButton, held, {});
        QApplication::sendEvent(Form->PadImage, &e);
    }
    void Packet(int finger, int buttons, int x = 0, int y = 0, int z = 0, int dx = 0, int dy = 0) {
        Touchpad->Deliver({finger, buttons, x, y, z, dx, dy});
    }
    // The pad is off and nothing is held: cursor shown and free, touchpad let go.
    bool PadGivenBack() const {
        return !Form->PadEnabledCheck->isChecked() && Cursor->DisplayCount == 0 &&
               !Cursor->Confined && !Touchpad->Acquired && !Touchpad->Started &&
               !Form->MouseHandlersBound();
    }
};

QPoint PixelOf(double x, double y) {
    return {static_cast<int>(x * 400 + 0.5), static_cast<int>((1 - y) * 300 + 0.5)};
}

} // namespace

class TMainFormTest : public QObject {
    Q_OBJECT
private slots:
    void LayoutAndDefaults() {
        THarness h;
        TMainForm& f = *h.Form;
        QCOMPARE(f.windowTitle(), QString("Halumo"));
        QCOMPARE(f.size(), QSize(617, 486));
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
        QCOMPARE(f.focusWidget(), f.PadEnabledCheck);
        for (QComboBox* list : {f.XChannelCombo, f.YChannelCombo, f.ZChannelCombo}) {
            QCOMPARE(list->count(), 16);
            QCOMPARE(list->currentText(), QString("1"));
            QCOMPARE(list->itemText(15), QString("16"));
        }
        for (QComboBox* list : {f.XControlCombo, f.YControlCombo, f.ZControlCombo}) {
            QCOMPARE(list->count(), 120);
            QCOMPARE(list->currentText(), QString("001 - Modulation Wheel or Lever"));
        }
        QVERIFY(f.XPitchCheck->isChecked() && f.YControlCheck->isChecked() &&
                f.ZVelocityCheck->isChecked());
        QVERIFY(!f.XNoteCheck->isChecked() && !f.YNoteCheck->isChecked() &&
                !f.XControlCheck->isChecked() && !f.YPitchCheck->isChecked() &&
                !f.ZPitchCheck->isChecked() && !f.ZControlCheck->isChecked());
        QCOMPARE(f.PadCenteringTimer->interval(), 10);
        // The tab order starts at the pad switch and walks the X group first.
        QCOMPARE(f.PadEnabledCheck->nextInFocusChain(), f.XChannelCombo);
        QCOMPARE(f.ZControlCombo->nextInFocusChain(), f.MidiEnabledCheck);
        QCOMPARE(f.PadSynCheck->nextInFocusChain(), f.PadRelativeCheck);
    }

    // The hint under the pad switch says how to leave the pad from the touchpad at hand.
    void ShowsHowToLeaveThePad_data() {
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
        QTest::newRow("no touchpad: the mouse's right button")
            << kind(TSecondButtonKind::sbBottomRightClick) << true
            << "Escape or the right button: stop";
    }

    void ShowsHowToLeaveThePad() {
        QFETCH(int, kind);
        QFETCH(bool, touchpadFails);
        QFETCH(QString, text);
        THarness h([&](TFakeWindow& harness) {
            harness.Touchpad->SecondButton = static_cast<TSecondButtonKind>(kind);
            if (touchpadFails)
                harness.Touchpad->Failing.insert("ApiOpen");
        });
        QCOMPARE(h.Form->Label2->text(), text);
    }

    // Some styles (Fusion) open a list over its box and would give it every row up to the
    // screen's height.
    void ControllerListsOpenWithSixteenRows_data() {
        QTest::addColumn<QString>("style");
        for (const QString& style : QStyleFactory::keys())
            QTest::newRow(qPrintable(style)) << style;
    }

    void ControllerListsOpenWithSixteenRows() {
        QFETCH(QString, style);
        const QString appStyle = QApplication::style()->name();
        QApplication::setStyle(style);
        {
            THarness h;
            TMainForm& f = *h.Form;
            f.show();
            QVERIFY(QTest::qWaitForWindowExposed(&f));
            for (QComboBox* list : {f.XControlCombo, f.YControlCombo, f.ZControlCombo}) {
                for (int selected : {1, 60, 119}) {
                    list->setCurrentIndex(selected);
                    list->showPopup();
                    QAbstractItemView* rows = list->view();
                    QTRY_VERIFY(rows->isVisible());
                    QTest::qWait(20); // the style's scroll arrows settle
                    QCOMPARE(rows->viewport()->height(), 16 * rows->sizeHintForRow(0));
                    const QRect current = rows->visualRect(rows->currentIndex());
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
        THarness h([&](TFakeWindow& s) {
            s.Midi->Devices.clear();
            for (const QString& d : devices)
                s.Midi->Devices.push_back(d.toStdString());
            if (openFails)
                s.Midi->FailingOpens = {0};
            if (touchpadFails)
                s.Touchpad->Failing = {"DeviceSelect"};
        });
        TMainForm& f = *h.Form;
        QVERIFY(h.Errors.isEmpty()); // silent, whatever failed
        QVERIFY(f.MidiEnabledCheck->isChecked());
        QCOMPARE(f.MidiEnabledCheck->isEnabled(), midiUsable);
        QCOMPARE(f.MidiOutput().Active(), midiUsable);
        QCOMPARE(f.MidiDeviceCombo->count(), devices.size());
        QCOMPARE(f.MidiDeviceCombo->currentIndex(), devices.isEmpty() ? -1 : 0);
        QCOMPARE(f.PadSynCheck->isChecked(), !touchpadFails);
        QCOMPARE(f.PadSynCheck->isEnabled(), !touchpadFails);
        QVERIFY(f.PadRelativeCheck->isChecked());
        QCOMPARE(f.PadRelativeCheck->isEnabled(), !touchpadFails);
        QCOMPARE(f.XCenterCheck->isEnabled(), !touchpadFails);
        QCOMPARE(f.YCenterCheck->isEnabled(), !touchpadFails);
        QCOMPARE(f.PadCenteringTimer->isActive(), !touchpadFails);
        QVERIFY(!f.PadEnabledCheck->isChecked());
        QCOMPARE(f.PadPosition.X, 0.5);
        QCOMPARE(f.PadPosition.Z, 0.5);
        QCOMPARE(f.XHeldNote.Note, -1);
        QCOMPARE(f.ZGauge->value(), 64);
        QCOMPARE(f.PadImage->Picture().pixel(207, 150), qRgb(128, 128, 128));
        QVERIFY(h.Sent().isEmpty());
        if (!touchpadFails) {
            QCOMPARE(f.Calibration.MapRect.Right, 5000);
            QCOMPARE(f.Calibration.ZHigh, 200);
        } else {
            QCOMPARE(f.Calibration.MapRect.Right, 0);
        }
    }

    void CalibrationReadInOrder() {
        THarness h;
        const std::vector<std::string> start(h.Touchpad->Calls.begin(),
                                             h.Touchpad->Calls.begin() + 5);
        QCOMPARE(start, (std::vector<std::string>{"ApiOpen", "ApiStart", "ApiFindDevice 0 2 -1",
                                                  "DeviceSelect 7", "DeviceRelease"}));
        QCOMPARE(h.Touchpad->Calls.size(), std::size_t(5 + 20));
        QCOMPARE(h.Form->Calibration.MapRect.Left, 1000);
        QCOMPARE(h.Form->Calibration.MapRect.Top, 2000);
        QCOMPARE(h.Form->Calibration.MapRect.Bottom, 4000);
    }

    void CheckBoxAndListHandlerSemantics() {
        THarness h;
        TMainForm& f = *h.Form;
        // From code, to the state it has: nothing runs.
        f.PadSynCheck->setChecked(true);
        QVERIFY(f.PadCenteringTimer->isActive());
        // To the other state, while disabled: the handler runs once and sees the new state.
        f.PadSynCheck->setEnabled(false);
        f.PadSynCheck->setChecked(false);
        QVERIFY(!f.PadCenteringTimer->isActive());
        QVERIFY(!f.PadRelativeCheck->isEnabled());
        // A list changed from code runs nothing; a user's pick moves the port.
        h.Midi->Devices = {"A", "B"};
        f.MidiDeviceCombo->addItem("B");
        h.Midi->Clear();
        f.MidiDeviceCombo->setCurrentIndex(1);
        QCOMPARE(f.MidiOutput().PortId(), 0);
        QVERIFY(h.Midi->Calls.empty());
        f.MidiDeviceCombo->setCurrentIndex(0);
        f.MidiDeviceCombo->setFocus();
        QTest::keyClick(f.MidiDeviceCombo, Qt::Key_Down);
        QCOMPARE(f.MidiOutput().PortId(), 1);
        QVERIFY(f.MidiOutput().Active());
        QCOMPARE(h.Midi->Calls.back(), std::string("open 1"));
    }

    void PadSwitchTransitions_data() {
        QTest::addColumn<bool>("touchpad");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("displayCount");
        QTest::addColumn<bool>("confined");
        QTest::addColumn<QStringList>("touchpadCalls");
        const QStringList acquire{"DeviceStart 0", "DeviceAcquire"};
        const QStringList release{"DeviceRelease", "DeviceStop"};
        QTest::newRow("touchpad: Enter")
            << true << QStringList{"enter"} << true << -1 << false << acquire;
        QTest::newRow("touchpad: Enter, Escape")
            << true << QStringList{"enter", "escape"} << false << 0 << false << acquire + release;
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
        QTest::newRow("mouse: click on the pad while on")
            << false << QStringList{"enter", "pad"} << true << -1 << true << QStringList{};
        QTest::newRow("mouse: source changed to touchpad")
            << false << QStringList{"enter", "source"} << false << 0 << false << QStringList{};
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
        THarness h;
        TMainForm& f = *h.Form;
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
        if (confined)
            QCOMPARE(h.Cursor->ClipRect,
                     QRect(f.PadImage->mapToGlobal(QPoint(0, 0)), QSize(401, 301)));
        QCOMPARE(f.MouseHandlersBound(), on && !touchpad);
        QStringList calls;
        for (const std::string& c : h.Touchpad->Calls)
            if (c.rfind("DeviceFetchPacket", 0) != 0)
                calls << QString::fromStdString(c);
        QCOMPARE(calls, touchpadCalls);
        QVERIFY(h.Errors.isEmpty());
    }

    void SourceOptionFollowsTheBox() {
        THarness h;
        TMainForm& f = *h.Form;
        h.Click(f.PadSynCheck); // to the mouse
        QVERIFY(!f.PadCenteringTimer->isActive());
        QVERIFY(!f.PadRelativeCheck->isEnabled() && !f.XCenterCheck->isEnabled());
        QVERIFY(f.PadRelativeCheck->isChecked()); // only greyed, not changed
        h.Click(f.PadSynCheck);
        QVERIFY(f.PadCenteringTimer->isActive());
        QVERIFY(f.PadRelativeCheck->isEnabled() && f.YCenterCheck->isEnabled());
    }

    void EnterOnAFocusedButtonPressesIt() {
        THarness h;
        TMainForm& f = *h.Form;
        const std::uint8_t noteOn[3] = {0x90, 60, 100};
        f.MidiOutput().SendShortMessage(noteOn);
        f.MidiAllNotesOffButton->setFocus();
        h.Key(Qt::Key_Return);
        QVERIFY(!f.PadEnabledCheck->isChecked());
        QCOMPARE(h.Sent(), (QStringList{"90 3C 64", "80 3C 00"}));
        // Escape still switches the pad off from there.
        f.PadEnabledCheck->setChecked(true);
        f.MidiAllNotesOffButton->setFocus();
        h.Key(Qt::Key_Escape);
        QVERIFY(!f.PadEnabledCheck->isChecked());
    }

    void ButtonsWithOutputOffSendNothing() {
        THarness h;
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
        THarness h([](TFakeWindow& s) { s.Midi->Devices = {"Synth", "Broken"}; });
        TMainForm& f = *h.Form;
        f.MidiDeviceCombo->setFocus();
        h.Midi->FailingOpens = {1};
        QTest::keyClick(f.MidiDeviceCombo, Qt::Key_Down);
        QCOMPARE(h.Errors, QStringList{"Unable to open port."});
        QVERIFY(!f.MidiOutput().Active());
        QCOMPARE(f.MidiOutput().PortId(), 1);
        QVERIFY(f.MidiEnabledCheck->isChecked());
        // Unchecking changes nothing at the port; checking again tries once more.
        h.Click(f.MidiEnabledCheck);
        h.Click(f.MidiEnabledCheck);
        QCOMPARE(h.Errors.size(), 2);
        h.Midi->FailingOpens.clear();
        h.Click(f.MidiEnabledCheck);
        h.Click(f.MidiEnabledCheck);
        QVERIFY(f.MidiOutput().Active());
    }

    void ClipCursorFailure() {
        THarness h([](TFakeWindow& s) { s.Cursor->FailClip = true; });
        TMainForm& f = *h.Form;
        f.PadSynCheck->setChecked(false);
        h.Key(Qt::Key_Return);
        QCOMPARE(h.Errors, QStringList{"ClipCursor failed."});
        QVERIFY(h.PadGivenBack());
    }

    // A click on the pad plays its press before it switches the pad on; when the capture then
    // fails, its release goes out too, so no note is left sounding.
    void ClipCursorFailureAfterAClickSilencesItsNote() {
        THarness h([](TFakeWindow& s) { s.Cursor->FailClip = true; });
        TMainForm& f = *h.Form;
        f.PadSynCheck->setChecked(false);
        f.XPitchCheck->setChecked(false);
        f.YControlCheck->setChecked(false);
        f.XNoteCheck->setChecked(true);
        QTest::mouseClick(f.PadImage, Qt::LeftButton, {}, PixelOf(0.5, 0.5));
        QCOMPARE(h.Errors, QStringList{"ClipCursor failed."});
        QCOMPARE(h.Sent(), (QStringList{"90 42 7F", "80 42 7F"}));
        QCOMPARE(f.XHeldNote.Note, -1);
        QVERIFY(h.PadGivenBack());
        // Switching on by key after a failure holds no press: nothing to release then.
        h.Midi->Clear();
        h.Key(Qt::Key_Return);
        QVERIFY(h.Sent().isEmpty());
    }

    // Where nothing can hold the pointer (a Wayland compositor without pointer constraints) the
    // pad still plays over the pad image, stops at its edges, and Label2 says so while it is on.
    void PointerThatCannotBeHeldStillPlays() {
        THarness h([](TFakeWindow& s) { s.Cursor->CannotHold = true; });
        TMainForm& f = *h.Form;
        f.PadSynCheck->setChecked(false);
        const QString hint = f.Label2->text();
        h.Key(Qt::Key_Return);
        QVERIFY(h.Errors.isEmpty());
        QVERIFY(f.PadEnabledCheck->isChecked());
        QCOMPARE(h.Cursor->DisplayCount, -1);
        QCOMPARE(f.Label2->text(), QString("The pointer cannot be held here"));
        QVERIFY(f.Label2->toolTip().contains("over it"));
        h.Move(PixelOf(0.75, 0.25));
        h.Move(QPoint(460, -20)); // dragged past the top-right corner
        QCOMPARE(h.Sent(), (QStringList{"E0 7F 5F", "B0 01 20", "E0 7F 7F", "B0 01 7F"}));
        h.Key(Qt::Key_Escape);
        QVERIFY(h.PadGivenBack());
        QCOMPARE(f.Label2->text(), hint);
    }

    // A pointer that the desktop did not hold (Xwayland on a compositor that does not confine
    // it) leaves the pad while it is on: Label2 says so with the remedy, and coming back in at
    // another place carries on from where the point was instead of jumping there.
    void PointerThatGotAwayComesBackWithoutAJump_data() {
        QTest::addColumn<QPoint>("back");      // where the pointer comes back in
        QTest::addColumn<QPoint>("then");      // its next move
        QTest::addColumn<QStringList>("sent"); // after coming back
        QTest::newRow("back at the left edge, then 10 right")
            << QPoint(0, 200) << QPoint(10, 200) << QStringList{"E0 19 63", "B0 01 5F"};
        QTest::newRow("back below, then 40 up")
            << QPoint(300, 300) << QPoint(300, 260) << QStringList{"E0 7F 5F", "B0 01 70"};
        QTest::newRow("steps past the edge stop there")
            << QPoint(100, 75) << QPoint(-500, -90) << QStringList{"E0 00 00", "B0 01 7F"};
    }

    void PointerThatGotAwayComesBackWithoutAJump() {
        QFETCH(QPoint, back);
        QFETCH(QPoint, then);
        QFETCH(QStringList, sent);
        THarness h;
        TMainForm& f = *h.Form;
        f.PadSynCheck->setChecked(false);
        const QString hint = f.Label2->text();
        h.Key(Qt::Key_Return);
        h.Move(QPoint(300, 75)); // x 0.75, y 0.75
        QCOMPARE(f.Label2->text(), hint);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(f.PadImage, &leave);
        QVERIFY(f.Label2->text().startsWith("Pointer not held"));
        QVERIFY(f.Label2->toolTip().contains("seat * pointer_constraint enable"));
        h.Midi->Clear();
        h.Move(back);
        // The first move back plays the point where it was.
        QCOMPARE(h.Sent(), (QStringList{"E0 7F 5F", "B0 01 5F"}));
        h.Midi->Clear();
        h.Move(then);
        QCOMPARE(h.Sent(), sent);
        // Off and on again: the pointer's own pixel once more; the note stays until then.
        h.Key(Qt::Key_Escape);
        QVERIFY(f.Label2->text().startsWith("Pointer not held"));
        h.Key(Qt::Key_Return);
        QCOMPARE(f.Label2->text(), hint);
        h.Midi->Clear();
        h.Move(QPoint(0, 300));
        QCOMPARE(h.Sent(), (QStringList{"E0 00 00", "B0 01 00"}));
        QCOMPARE(h.Cursor->Calls.back(), std::string("clip"));
    }

    // Switched on by keyboard, the pad has not seen the pointer that rests over it; for the first
    // press Qt makes up a move to where it rests, which plays nothing: the press plays only what a
    // press plays. A move of the player's plays at once, as always.
    void FirstPressAfterKeyboardSwitchOn_data() {
        QTest::addColumn<QPoint>("first");       // the first move after the switch-on
        QTest::addColumn<int>("button");         // then pressed there (0: none)
        QTest::addColumn<QStringList>("sent");
        const QPoint rest(300, 75);
        QTest::newRow("middle click where it rests") << rest << int(Qt::MiddleButton) << QStringList{};
        QTest::newRow("left press where it rests")
            << rest << int(Qt::LeftButton) << QStringList{"E0 7F 5F", "B0 01 5F"};
        QTest::newRow("a move elsewhere plays")
            << QPoint(100, 75) << 0 << QStringList{"E0 00 20", "B0 01 5F"};
    }
    void FirstPressAfterKeyboardSwitchOn() {
        QFETCH(QPoint, first);
        QFETCH(int, button);
        QFETCH(QStringList, sent);
        THarness h;
        TMainForm& f = *h.Form;
        f.PadSynCheck->setChecked(false);
        const QPoint before = QCursor::pos();
        const auto restore = qScopeGuard([before] { QCursor::setPos(before); });
        QCursor::setPos(f.PadImage->mapToGlobal(QPoint(300, 75)));
        h.Key(Qt::Key_Return);
        QVERIFY(f.MouseHandlersBound());
        h.Midi->Clear();
        h.Move(first, Qt::NoButton);
        if (button)
            h.Press(static_cast<Qt::MouseButton>(button), first);
        QCOMPARE(h.Sent(), sent);
    }

    // Leaving the pad image while the pad is off, or on with the touchpad, says nothing.
    void LeavingWhenNotCapturedSaysNothing() {
        THarness h;
        TMainForm& f = *h.Form;
        const QString hint = f.Label2->text();
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(f.PadImage, &leave);
        h.Key(Qt::Key_Return); // the touchpad is the source
        QApplication::sendEvent(f.PadImage, &leave);
        QCOMPARE(f.Label2->text(), hint);
    }

    void GrabRefused() {
        THarness h([](TFakeWindow& s) { s.Touchpad->Failing = {"DeviceAcquire"}; });
        h.Key(Qt::Key_Return);
        QCOMPARE(h.Errors, QStringList{"DeviceAcquire failed."});
        QVERIFY(h.PadGivenBack());
        QCOMPARE(h.Touchpad->Calls.back(), std::string("DeviceStop"));
    }

    void ReleaseRefusedStillShowsTheCursor() {
        THarness h;
        h.Key(Qt::Key_Return);
        h.Touchpad->Failing = {"DeviceRelease"};
        h.Key(Qt::Key_Escape);
        QCOMPARE(h.Errors, QStringList{"DeviceRelease failed."});
        QVERIFY(!h.Form->PadEnabledCheck->isChecked());
        QCOMPARE(h.Cursor->DisplayCount, 0);
    }

    // A touchpad that start-up could not read becomes readable while Halumo runs (a udev rule
    // applied): it is offered without a restart, ticked unless the mouse is playing.
    void TouchpadReadableLater_data() {
        QTest::addColumn<bool>("mousePlaying");
        QTest::addColumn<bool>("stillFails");
        QTest::newRow("pad off") << false << false;
        QTest::newRow("the mouse playing") << true << false;
        QTest::newRow("still not readable") << false << true;
    }
    void TouchpadReadableLater() {
        QFETCH(bool, mousePlaying);
        QFETCH(bool, stillFails);
        THarness h([](TFakeWindow& s) { s.Touchpad->Failing = {"ApiOpen"}; });
        TMainForm& f = *h.Form;
        QVERIFY(!f.PadSynCheck->isEnabled());
        if (mousePlaying)
            h.Key(Qt::Key_Return);
        if (!stillFails)
            h.Touchpad->Failing.clear();
        h.Touchpad->Arrive();
        QVERIFY(h.Errors.isEmpty());
        QCOMPARE(f.PadSynCheck->isEnabled(), !stillFails);
        QCOMPARE(f.PadSynCheck->isChecked(), !stillFails && !mousePlaying);
        QCOMPARE(f.PadSynCheck->toolTip().isEmpty(), !stillFails);
        QCOMPARE(f.PadEnabledCheck->isChecked(), mousePlaying);
        QCOMPARE(f.PadRelativeCheck->isEnabled(), !stillFails && !mousePlaying);
        QCOMPARE(f.PadCenteringTimer->isActive(), !stillFails && !mousePlaying);
        QCOMPARE(f.Calibration.MapRect.Right, stillFails ? 0 : 5000);
        if (!stillFails && !mousePlaying) {
            // Enter now plays the touchpad.
            h.Key(Qt::Key_Return);
            QVERIFY(h.Touchpad->Acquired);
        }
    }

    // A large recording is read behind the window: the greyed touchpad option says how far, and
    // Enter meanwhile plays the mouse, as without a touchpad. At the end the recording is offered
    // as at a start with it (ticked unless the mouse is playing), or the option stays greyed with
    // what is wrong with the file in its tooltip.
    void RecordingReadBehindTheWindow_data() {
        QTest::addColumn<bool>("padOnWhileReading");
        QTest::addColumn<bool>("broken");
        QTest::newRow("read") << false << false;
        QTest::newRow("pad switched on while reading") << true << false;
        QTest::newRow("the file is broken") << false << true;
    }
    void RecordingReadBehindTheWindow() {
        QFETCH(bool, padOnWhileReading);
        QFETCH(bool, broken);
        THarness h([](TFakeWindow& s) { s.Touchpad->Failing = {"ApiOpen"}; });
        TMainForm& f = *h.Form;
        const QString caption = f.PadSynCheck->text();
        h.Touchpad->Loading(0);
        h.Touchpad->Loading(42);
        QCOMPARE(f.PadSynCheck->text(), QString::fromUtf8("Reading recording\u2026 42 %"));
        QVERIFY(!f.PadSynCheck->isEnabled());
        if (padOnWhileReading) {
            h.Key(Qt::Key_Return);
            QVERIFY(f.PadEnabledCheck->isChecked());
            QVERIFY(f.MouseHandlersBound());
        }
        QVERIFY(!h.Touchpad->Started);
        if (!broken)
            h.Touchpad->Failing.clear();
        h.Touchpad->Arrive();
        QVERIFY(h.Errors.isEmpty());
        QCOMPARE(f.PadSynCheck->text(), caption);
        QCOMPARE(f.PadSynCheck->isEnabled(), !broken);
        QCOMPARE(f.PadSynCheck->toolTip(), broken ? QString("ApiOpen failed") : QString());
        QCOMPARE(f.PadSynCheck->isChecked(), !broken && !padOnWhileReading);
        QCOMPARE(f.PadEnabledCheck->isChecked(), padOnWhileReading);
        if (padOnWhileReading)
            h.Key(Qt::Key_Escape);
        if (!broken) {
            f.PadSynCheck->setChecked(true);
            h.Key(Qt::Key_Return);
            QVERIFY(h.Touchpad->Acquired);
        }
    }

    void TouchpadLostMidStroke() {
        THarness h;
        h.Key(Qt::Key_Return);
        h.Packet(FingerPresent, 0, 3000, 3000, 100);
        h.Touchpad->Fail("The touchpad was disconnected");
        QCOMPARE(h.Errors, QStringList{"The touchpad was disconnected."});
        QVERIFY(!h.Form->PadEnabledCheck->isChecked());
        QCOMPARE(h.Cursor->DisplayCount, 0);
    }

    void FirstClickOnThePadPlaysPressAndRelease() {
        THarness h;
        TMainForm& f = *h.Form;
        f.PadSynCheck->setChecked(false);
        f.XPitchCheck->setChecked(false);
        f.YControlCheck->setChecked(false);
        f.XNoteCheck->setChecked(true);
        QTest::mouseClick(f.PadImage, Qt::LeftButton, {}, PixelOf(0.5, 0.5));
        QVERIFY(f.PadEnabledCheck->isChecked());
        QCOMPARE(h.Sent(), (QStringList{"90 42 7F", "80 42 7F"}));
        QCOMPARE(f.XHeldNote.Note, -1);
        // Once released by the switch, a press while off plays nothing.
        h.Key(Qt::Key_Escape);
        h.Midi->Clear();
        h.Press(Qt::LeftButton, PixelOf(0.5, 0.5));
        QVERIFY(h.Sent().isEmpty());
    }

    void MousePlays() {
        THarness h;
        TMainForm& f = *h.Form;
        f.PadSynCheck->setChecked(false);
        f.XNoteCheck->setChecked(true);
        h.Key(Qt::Key_Return);
        QVERIFY(h.Sent().isEmpty()); // switching on by key plays nothing
        h.Press(Qt::LeftButton, PixelOf(0.5, 0.5));
        h.Move(PixelOf(0.75, 0.25));
        h.Release(Qt::LeftButton, PixelOf(0.75, 0.25));
        QCOMPARE(h.Sent(), (QStringList{"90 42 7F", "E0 00 40", "B0 01 40",             // press
                                        "80 42 7F", "90 4E 7F", "E0 7F 5F", "B0 01 20", // drag
                                        "80 4E 7F", "E0 7F 5F", "B0 01 20"}));          // release
        QCOMPARE(f.ZGauge->value(), 127);
        // The picture shows a green ring of radius 10 where the button went up.
        const QPoint up = PixelOf(0.75, 0.25);
        QCOMPARE(f.PadImage->Picture().pixel(up.x() + 10, up.y()), qRgb(0, 128, 0));
        QCOMPARE(f.PadImage->Picture().pixel(205, 155), qRgb(255, 255, 255)); // old ring gone
        h.Midi->Clear();
        h.Press(Qt::MiddleButton, PixelOf(0.1, 0.1));
        h.Release(Qt::MiddleButton, PixelOf(0.1, 0.1));
        QVERIFY(h.Sent().isEmpty());
        // A right press leaves the pad, playing no release: the note held only ends.
        h.Press(Qt::LeftButton, PixelOf(0.5, 0.5));
        h.Midi->Clear();
        h.Press(Qt::RightButton, PixelOf(0.5, 0.5));
        QCOMPARE(h.Sent(), QStringList{"80 42 7F"});
        QVERIFY(h.PadGivenBack());
        QCOMPARE(f.XHeldNote.Note, -1);
    }

    // A note held when the pad is left, or when a failure comes between the press and its
    // release, ends at once with a note off on its own channel; nothing else is added, and the
    // release that may follow plays nothing more.
    void HeldNoteEndsWhenThePadIsLeft_data() {
        QTest::addColumn<bool>("touchpad");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("messages"); // from the press on
        QTest::addColumn<QStringList>("errors");
        const QStringList pressAndEnd{"90 42 7F", "80 42 7F"};
        QTest::newRow("mouse: Escape") << false << "escape" << pressAndEnd << QStringList{};
        QTest::newRow("mouse: right press") << false << "right" << pressAndEnd << QStringList{};
        QTest::newRow("mouse: source changed") << false << "source" << pressAndEnd << QStringList{};
        QTest::newRow("mouse: release lost, the next move is without the button")
            << false << "lost release"
            << QStringList{"90 42 7F", "E0 00 40", "80 42 7F", "E0 00 40", "E0 00 40"}
            << QStringList{};
        QTest::newRow("mouse: channel changed, then released")
            << false << "channel" << pressAndEnd << QStringList{};
        QTest::newRow("mouse: Note unticked, then released")
            << false << "untick" << pressAndEnd << QStringList{};
        QTest::newRow("mouse: capture refused at the first click")
            << false << "first click, capture refused" << pressAndEnd
            << QStringList{"ClipCursor failed."};
        // The mouse not captured: its press plays, its release has no handler.
        QTest::newRow("mouse: first press released outside the pad, which stays off")
            << false << "mouse press, pad off, released outside" << pressAndEnd << QStringList{};
        QTest::newRow("touchpad: a mouse press on the pad, released outside it")
            << true << "mouse press, pad on, released outside" << pressAndEnd << QStringList{};
        QTest::newRow("touchpad: a mouse click on the pad")
            << true << "mouse press, pad on, released inside" << pressAndEnd << QStringList{};
        QTest::newRow("touchpad: Escape") << true << "escape" << pressAndEnd << QStringList{};
        QTest::newRow("touchpad: second button")
            << true << "second button" << pressAndEnd << QStringList{};
        QTest::newRow("touchpad: lost")
            << true << "lost" << pressAndEnd << QStringList{"Touchpad gone."};
        QTest::newRow("touchpad: release refused while leaving")
            << true << "release refused" << pressAndEnd << QStringList{"DeviceRelease failed."};
    }
    void HeldNoteEndsWhenThePadIsLeft() {
        QFETCH(bool, touchpad);
        QFETCH(QString, action);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, errors);

        THarness h([&](TFakeWindow& s) {
            if (action.contains("capture refused"))
                s.Cursor->FailClip = true;
        });
        TMainForm& f = *h.Form;
        f.PadSynCheck->setChecked(touchpad);
        f.XNoteCheck->setChecked(true);
        f.YControlCheck->setChecked(false);
        f.ZVelocityCheck->setChecked(false);
        f.XPitchCheck->setChecked(action == "lost release"); // to show the move
        // Velocity 0.9 -> 114 = 0x72: the table's 7F stands for it.
        const QPoint centre = PixelOf(0.5, 0.5);
        if (action.startsWith("first click")) {
            QTest::mouseClick(f.PadImage, Qt::LeftButton, {}, centre);
        } else if (action.startsWith("mouse press")) {
            if (action.contains("pad on"))
                h.Key(Qt::Key_Return);
            h.Press(Qt::LeftButton, centre);
            h.Release(Qt::LeftButton, action.contains("outside") ? QPoint(450, 150) : centre);
            QCOMPARE(f.PadEnabledCheck->isChecked(), action.contains("pad on"));
        } else {
            h.Key(Qt::Key_Return);
            if (touchpad) {
                h.Packet(0, 0);
                h.Packet(FingerPresent, PrimaryButton, 3000, 3000, 100);
            } else {
                h.Press(Qt::LeftButton, centre);
            }
        }
        if (action == "escape")
            h.Key(Qt::Key_Escape);
        else if (action == "right")
            h.Press(Qt::RightButton, centre);
        else if (action == "source")
            f.PadSynCheck->setChecked(!touchpad);
        else if (action == "lost release")
            h.Move(centre, Qt::NoButton);
        else if (action == "channel")
            f.XChannelCombo->setCurrentIndex(3);
        else if (action == "untick")
            f.XNoteCheck->setChecked(false);
        else if (action == "second button")
            h.Packet(FingerPresent, PrimaryButton | SecondButton, 3000, 3000, 100);
        else if (action == "lost")
            h.Touchpad->Fail("Touchpad gone");
        else if (action == "release refused") {
            h.Touchpad->Failing = {"DeviceRelease"};
            h.Key(Qt::Key_Escape);
        }
        // The release, where one can still come: it ends the note if nothing did before.
        if (!action.startsWith("mouse press")) {
            if (touchpad)
                h.Packet(FingerPresent, 0, 3000, 3000, 100);
            else
                h.Release(Qt::LeftButton, centre);
        }

        QStringList expected;
        for (const QString& m : messages)
            expected << QString(m).replace(" 7F", " 72");
        QStringList notes;
        for (const QString& m : h.Sent())
            if (m.startsWith('8') || m.startsWith('9') || m.startsWith('E'))
                notes << m;
        QCOMPARE(notes, expected);
        QCOMPARE(h.Errors, errors);
        QCOMPARE(f.XHeldNote.Note, -1);
    }

    void TouchpadAbsolute() {
        THarness h;
        TMainForm& f = *h.Form;
        f.PadRelativeCheck->setChecked(false);
        f.XNoteCheck->setChecked(true);
        f.XPitchCheck->setChecked(false);
        f.YControlCheck->setChecked(false);
        h.Key(Qt::Key_Return);
        h.Packet(0, 0); // the first packet after acquiring is a release; nothing held
        QVERIFY(h.Sent().isEmpty());
        h.Packet(FingerPresent, 0, 3000, 3000, 50); // X 0.5, Y 0.5, Z 0.5
        QCOMPARE(f.PadPosition.X, 0.5);
        QCOMPARE(f.PadPosition.Z, 0.5);
        h.Packet(FingerPresent, PrimaryButton, 4000, 2000, 300); // moves, then presses there
        QCOMPARE(f.PadPosition.Y, 1.0);
        QCOMPARE(f.PadPosition.Z, 1.0);                          // 3 is stored as 1
        h.Packet(FingerPresent, PrimaryButton, 4000, 2000, 300); // same note: drag sends nothing
        h.Packet(0, 0);                                          // lift: release at last place
        QCOMPARE(h.Sent(), (QStringList{"90 4E 7F", "80 4E 7F"}));
        h.Midi->Clear();
        h.Packet(0, 0); // no finger, no change: nothing
        QVERIFY(h.Sent().isEmpty());
        QCOMPARE(f.PadPosition.X, 0.75);
    }

    void TouchpadRelative() {
        THarness h;
        TMainForm& f = *h.Form;
        h.Key(Qt::Key_Return);
        h.Packet(0, 0);
        h.Midi->Clear();
        // The first packet of a touch moves nothing (Z included), from the second the steps add.
        h.Packet(FingerPresent, 0, 0, 0, 100, 800, 0);
        QCOMPARE(f.PadPosition.X, 0.5);
        QCOMPARE(f.PadPosition.Z, 0.5);
        h.Packet(FingerPresent, 0, 0, 0, 100, 800, -400); // +0.2 in X, +0.2 in Y
        QCOMPARE(f.PadPosition.X, 0.7);
        QCOMPARE(f.PadPosition.Y, 0.7);
        QCOMPARE(f.PadPosition.Z, 1.0);
        h.Packet(FingerPresent, 0, 0, 0, 100, 4000, 0); // past the edge: clamped
        QCOMPARE(f.PadPosition.X, 1.0);
        h.Packet(FingerPresent, 0, 0, 0, 100, -400, 0); // back at once from the edge
        QCOMPARE(f.PadPosition.X, 0.9);
        QCOMPARE(h.Sent().size(), 4 * 2); // each packet: X pitch wheel, Y control change
    }

    void BothButtonsInOnePacket() {
        THarness h;
        TMainForm& f = *h.Form;
        f.XNoteCheck->setChecked(true);
        f.XPitchCheck->setChecked(false);
        f.YControlCheck->setChecked(false);
        h.Key(Qt::Key_Return);
        h.Packet(0, 0);
        h.Packet(FingerPresent, PrimaryButton | SecondButton);
        // Press first, then the pad goes off, ending the note.
        QCOMPARE(h.Sent(), (QStringList{"90 42 40", "80 42 40"}));
        QVERIFY(f.ButtonDown);
        QVERIFY(h.PadGivenBack());
    }

    void ButtonHeldWhenAcquired() {
        THarness h;
        h.Key(Qt::Key_Return);
        h.Packet(0, PrimaryButton); // held, no finger: nothing
        QVERIFY(h.Sent().isEmpty());
        h.Packet(FingerPresent, PrimaryButton); // held with a finger: a drag
        QCOMPARE(h.Sent().size(), 2);
    }

    void Spring() {
        THarness h;
        TMainForm& f = *h.Form;
        f.XCenterCheck->setChecked(true);
        f.PadPosition = {1.0, 0.0, 1.0};
        f.PadCenteringTimerTimer();
        QCOMPARE(f.PadPosition.X, 0.75);
        QCOMPARE(f.PadPosition.Y, 0.0);
        QCOMPARE(f.PadPosition.Z, 0.5);
        QCOMPARE(h.Sent(), (QStringList{"E0 7F 5F", "B0 01 00"}));
        // While a finger touches the spring waits, also after the pad went off.
        h.Key(Qt::Key_Return);
        h.Packet(FingerPresent, 0, 3000, 3000, 100, 0, 0);
        h.Key(Qt::Key_Escape);
        h.Midi->Clear();
        f.PadCenteringTimerTimer();
        QCOMPARE(f.PadPosition.X, 0.75);
        QVERIFY(h.Sent().isEmpty());
    }

    void ShutDownSilencesAndGivesBack() {
        THarness h;
        TMainForm& f = *h.Form;
        f.PadSynCheck->setChecked(false);
        f.XNoteCheck->setChecked(true);
        f.XPitchCheck->setChecked(false);
        f.YControlCheck->setChecked(false);
        f.XControlCheck->setChecked(true);
        f.XControlCombo->setCurrentIndex(7);
        h.Key(Qt::Key_Return);
        h.Press(Qt::LeftButton, PixelOf(0.5, 0.5));
        f.close();
        QVERIFY(h.PadGivenBack());
        // The pad going off ends the note; the output going off finds nothing more sounding.
        QCOMPARE(h.Sent(), (QStringList{"90 42 7F", "B0 07 40", "80 42 7F", "B0 07 5A"}));
        QVERIFY(h.Midi->OpenHandles.empty());
        QCOMPARE(h.Midi->Calls.back(), std::string("close 1"));
        f.close(); // no second shut-down
        QCOMPARE(h.Sent().size(), 4);
        QCOMPARE(h.Midi->Calls.back(), std::string("close 1"));
    }

    void ErrorBoxText_data() {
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
        QCOMPARE(::ErrorBoxText(message), shown);
    }
};

QTEST_MAIN(TMainFormTest)
#include "test_main_form.moc"
