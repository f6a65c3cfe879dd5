// The pad played with the touchpad: taking and giving it back, one arriving late or lost,
// its packets as pad events, the centering spring.
#include "app/MainForm.h"
#include "fixtures/WindowHarness.h"

#include <QCheckBox>
#include <QTimer>
#include <QtTest>

class TTouchpadWindowTest : public QObject {
    Q_OBJECT
private slots:
    void GrabRefused() {
        TWindowHarness h([](TFakeWindow& s) { s.Touchpad->Failing = {"DeviceAcquire"}; });
        h.Key(Qt::Key_Return);
        QCOMPARE(h.Errors, QStringList{"DeviceAcquire failed."});
        QVERIFY(h.PadGivenBack());
        QCOMPARE(h.Touchpad->Calls.back(), std::string("DeviceStop"));
    }

    void ReleaseRefusedStillShowsTheCursor() {
        TWindowHarness h;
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
        TWindowHarness h([](TFakeWindow& s) { s.Touchpad->Failing = {"ApiOpen"}; });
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
        TWindowHarness h([](TFakeWindow& s) { s.Touchpad->Failing = {"ApiOpen"}; });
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
        TWindowHarness h;
        h.Key(Qt::Key_Return);
        h.Packet(FingerPresent, 0, 3000, 3000, 100);
        h.Touchpad->Fail("The touchpad was disconnected");
        QCOMPARE(h.Errors, QStringList{"The touchpad was disconnected."});
        QVERIFY(!h.Form->PadEnabledCheck->isChecked());
        QCOMPARE(h.Cursor->DisplayCount, 0);
    }

    void TouchpadAbsolute() {
        TWindowHarness h;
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
        TWindowHarness h;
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
        TWindowHarness h;
        TMainForm& f = *h.Form;
        f.XNoteCheck->setChecked(true);
        f.XPitchCheck->setChecked(false);
        f.YControlCheck->setChecked(false);
        h.Key(Qt::Key_Return);
        h.Packet(0, 0);
        h.Packet(FingerPresent, PrimaryButton | SecondButton);
        // Press first, then the pad goes off, ending the note.
        QCOMPARE(h.Sent(), (QStringList{"90 42 40", "80 42 40"}));
        QVERIFY(f.TouchpadFollow.ButtonDown());
        QVERIFY(h.PadGivenBack());
    }

    void ButtonHeldWhenAcquired() {
        TWindowHarness h;
        h.Key(Qt::Key_Return);
        h.Packet(0, PrimaryButton); // held, no finger: nothing
        QVERIFY(h.Sent().isEmpty());
        h.Packet(FingerPresent, PrimaryButton); // held with a finger: a drag
        QCOMPARE(h.Sent().size(), 2);
    }

    void Spring() {
        TWindowHarness h;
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
};

QTEST_MAIN(TTouchpadWindowTest)
#include "test_touchpad_window.moc"
