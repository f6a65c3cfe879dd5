// The notes the pad holds end on every way it is left: a failed capture, leaving mid-note,
// failures between a press and its release, shut-down.
#include "app/MainForm.h"
#include "fixtures/WindowHarness.h"

#include <QCheckBox>
#include <QComboBox>
#include <QtTest>

class TPadEndingsTest : public QObject {
    Q_OBJECT
private slots:
    // A click on the pad plays its press before it switches the pad on; when the capture then
    // fails, its release goes out too, so no note is left sounding.
    void ClipCursorFailureAfterAClickSilencesItsNote() {
        TWindowHarness h([](TFakeWindow& s) { s.Cursor->FailClip = true; });
        TMainForm& f = *h.Form;
        f.PadSynCheck->setChecked(false);
        f.XPitchCheck->setChecked(false);
        f.YControlCheck->setChecked(false);
        f.XNoteCheck->setChecked(true);
        QTest::mouseClick(f.PadImage, Qt::LeftButton, {}, PixelOf(0.5, 0.5));
        QCOMPARE(h.Errors, QStringList{"ClipCursor failed."});
        QCOMPARE(h.Sent(), (QStringList{"90 42 7F", "80 42 7F"}));
        QCOMPARE(f.HeldNotes().X().Note, -1);
        QVERIFY(h.PadGivenBack());
        // Switching on by key after a failure holds no press: nothing to release then.
        h.Midi->Clear();
        h.Key(Qt::Key_Return);
        QVERIFY(h.Sent().isEmpty());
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
            << true << "release refused" << pressAndEnd << QStringList{"Release failed."};
    }
    void HeldNoteEndsWhenThePadIsLeft() {
        QFETCH(bool, touchpad);
        QFETCH(QString, action);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, errors);

        TWindowHarness h([&](TFakeWindow& s) {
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
            h.Touchpad->Failing = {"Release"};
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
        QCOMPARE(f.HeldNotes().X().Note, -1);
    }

    void ShutDownSilencesAndGivesBack() {
        TWindowHarness h;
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
};

QTEST_MAIN(TPadEndingsTest)
#include "test_pad_endings.moc"
