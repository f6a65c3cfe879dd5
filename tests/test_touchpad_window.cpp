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
        TWindowHarness h([](TFakeWindow& s) { s.Touchpad->Failing = {"Acquire"}; });
        h.Key(Qt::Key_Return);
        QCOMPARE(h.Errors, QStringList{"Acquire failed."});
        QVERIFY(h.PadGivenBack());
        QCOMPARE(h.Touchpad->Calls.back(), std::string("Stop"));
    }

    void ReleaseRefusedStillShowsTheCursor() {
        TWindowHarness h;
        h.Key(Qt::Key_Return);
        h.Touchpad->Failing = {"Release"};
        h.Key(Qt::Key_Escape);
        QCOMPARE(h.Errors, QStringList{"Release failed."});
        QVERIFY(!h.Form->PadEnabledCheck->isChecked());
        QCOMPARE(h.Cursor->DisplayCount, 0);
    }

    // A touchpad that start-up could not read becomes readable while Halumo runs (a udev rule
    // applied, or a large recording read behind the window): it is offered without a restart,
    // ticked unless the mouse is playing; one that still cannot be read stays greyed with what is
    // wrong in its tooltip. While a recording is read the greyed option says how far, and Enter
    // plays the mouse, as without a touchpad.
    void TouchpadReadableLater_data() {
        QTest::addColumn<bool>("reading");
        QTest::addColumn<bool>("mousePlaying");
        QTest::addColumn<bool>("stillFails");
        QTest::newRow("pad off") << false << false << false;
        QTest::newRow("the mouse playing") << false << true << false;
        QTest::newRow("still not readable") << false << false << true;
        QTest::newRow("a recording read") << true << false << false;
        QTest::newRow("a recording read, the pad on meanwhile") << true << true << false;
        QTest::newRow("a broken recording") << true << false << true;
    }
    void TouchpadReadableLater() {
        QFETCH(bool, reading);
        QFETCH(bool, mousePlaying);
        QFETCH(bool, stillFails);
        TWindowHarness h([](TFakeWindow& s) { s.Touchpad->Failing = {"Open"}; });
        TMainForm& f = *h.Form;
        const QString caption = f.PadSynCheck->text();
        QVERIFY(!f.PadSynCheck->isEnabled());
        if (reading) {
            h.Touchpad->Loading(0);
            h.Touchpad->Loading(42);
            QCOMPARE(f.PadSynCheck->text(), QString::fromUtf8("Reading recording\u2026 42 %"));
            QVERIFY(!f.PadSynCheck->isEnabled());
        }
        if (mousePlaying) {
            h.Key(Qt::Key_Return);
            QVERIFY(f.PadEnabledCheck->isChecked());
            QVERIFY(f.MouseHandlersBound());
        }
        QVERIFY(!h.Touchpad->Started);
        if (!stillFails)
            h.Touchpad->Failing.clear();
        h.Touchpad->Arrive();
        QVERIFY(h.Errors.isEmpty());
        QCOMPARE(f.PadSynCheck->text(), caption);
        QCOMPARE(f.PadSynCheck->isEnabled(), !stillFails);
        QCOMPARE(f.PadSynCheck->isChecked(), !stillFails && !mousePlaying);
        QCOMPARE(f.PadSynCheck->toolTip(), stillFails ? QString("Open failed") : QString());
        QCOMPARE(f.PadEnabledCheck->isChecked(), mousePlaying);
        QCOMPARE(f.PadRelativeCheck->isEnabled(), !stillFails && !mousePlaying);
        QCOMPARE(f.PadCenteringTimer->isActive(), !stillFails && !mousePlaying);
        QCOMPARE(f.TouchpadRanges().MapRect.Right, stillFails ? 0 : 5000);
        if (mousePlaying)
            h.Key(Qt::Key_Escape);
        if (!stillFails) {
            // Enter now plays the touchpad.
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
        QCOMPARE(f.Position().X, 0.5);
        QCOMPARE(f.Position().Z, 0.5);
        h.Packet(FingerPresent, PrimaryButton, 4000, 2000, 300); // moves, then presses there
        QCOMPARE(f.Position().Y, 1.0);
        QCOMPARE(f.Position().Z, 1.0);                           // 3 is stored as 1
        h.Packet(FingerPresent, PrimaryButton, 4000, 2000, 300); // same note: drag sends nothing
        h.Packet(0, 0);                                          // lift: release at last place
        QCOMPARE(h.Sent(), (QStringList{"90 4E 7F", "80 4E 7F"}));
        h.Midi->Clear();
        h.Packet(0, 0); // no finger, no change: nothing
        QVERIFY(h.Sent().isEmpty());
        QCOMPARE(f.Position().X, 0.75);
    }

    void TouchpadRelative() {
        TWindowHarness h;
        TMainForm& f = *h.Form;
        h.Key(Qt::Key_Return);
        h.Packet(0, 0);
        h.Midi->Clear();
        // The first packet of a touch moves nothing (Z included), from the second the steps add.
        h.Packet(FingerPresent, 0, 0, 0, 100, 800, 0);
        QCOMPARE(f.Position().X, 0.5);
        QCOMPARE(f.Position().Z, 0.5);
        h.Packet(FingerPresent, 0, 0, 0, 100, 800, -400); // +0.2 in X, +0.2 in Y
        QCOMPARE(f.Position().X, 0.7);
        QCOMPARE(f.Position().Y, 0.7);
        QCOMPARE(f.Position().Z, 1.0);
        h.Packet(FingerPresent, 0, 0, 0, 100, 4000, 0); // past the edge: clamped
        QCOMPARE(f.Position().X, 1.0);
        h.Packet(FingerPresent, 0, 0, 0, 100, -400, 0); // back at once from the edge
        QCOMPARE(f.Position().X, 0.9);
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
        QVERIFY(f.TouchpadButtonDown());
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
        f.PlayPad(peMove, {1.0, 0.0, 1.0});
        h.Midi->Clear();
        f.PadCenteringTimerTimer();
        QCOMPARE(f.Position().X, 0.75);
        QCOMPARE(f.Position().Y, 0.0);
        QCOMPARE(f.Position().Z, 0.5);
        QCOMPARE(h.Sent(), (QStringList{"E0 7F 5F", "B0 01 00"}));
        // While a finger touches the spring waits, also after the pad went off.
        h.Key(Qt::Key_Return);
        h.Packet(FingerPresent, 0, 3000, 3000, 100, 0, 0);
        h.Key(Qt::Key_Escape);
        h.Midi->Clear();
        f.PadCenteringTimerTimer();
        QCOMPARE(f.Position().X, 0.75);
        QVERIFY(h.Sent().isEmpty());
    }
};

QTEST_MAIN(TTouchpadWindowTest)
#include "test_touchpad_window.moc"
