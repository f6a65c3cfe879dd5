// The pad played with the mouse: the capture, a pointer held or not, what the mouse plays.
#include "app/MainForm.h"
#include "fixtures/WindowHarness.h"
#include "view/LevelGauge.h"

#include <QCheckBox>
#include <QLabel>
#include <QScopeGuard>
#include <QtTest>

class TMouseWindowTest : public QObject {
    Q_OBJECT
private slots:
    void ClipCursorFailure() {
        TWindowHarness h([](TFakeWindow& s) { s.Cursor->FailClip = true; });
        TMainForm& f = *h.Form;
        f.PadSynCheck->setChecked(false);
        h.Key(Qt::Key_Return);
        QCOMPARE(h.Errors, QStringList{"ClipCursor failed."});
        QVERIFY(h.PadGivenBack());
    }

    // Where nothing can hold the pointer (a Wayland compositor without pointer constraints) the
    // pad still plays over the pad image, stops at its edges, and Label2 says so while it is on.
    void PointerThatCannotBeHeldStillPlays() {
        TWindowHarness h([](TFakeWindow& s) { s.Cursor->CannotHold = true; });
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
        TWindowHarness h;
        TMainForm& f = *h.Form;
        f.PadSynCheck->setChecked(false);
        const QString hint = f.Label2->text();
        h.Key(Qt::Key_Return);
        h.Move(QPoint(300, 75)); // x 0.75, y 0.75
        QCOMPARE(f.Label2->text(), hint);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(f.PadImage, &leave);
        QCOMPARE(f.Label2->text(), QString("Pointer not held: see the tooltip")); // whole
        QVERIFY(f.Label2->toolTip().contains("seat * pointer_constraint enable"));
        QVERIFY(f.Label2->toolTip().contains("copy /etc/sway/config"));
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
        QTest::addColumn<QPoint>("first"); // the first move after the switch-on
        QTest::addColumn<int>("button");   // then pressed there (0: none)
        QTest::addColumn<QStringList>("sent");
        const QPoint rest(300, 75);
        QTest::newRow("middle click where it rests")
            << rest << int(Qt::MiddleButton) << QStringList{};
        QTest::newRow("left press where it rests")
            << rest << int(Qt::LeftButton) << QStringList{"E0 7F 5F", "B0 01 5F"};
        QTest::newRow("a move elsewhere plays")
            << QPoint(100, 75) << 0 << QStringList{"E0 00 20", "B0 01 5F"};
    }
    void FirstPressAfterKeyboardSwitchOn() {
        QFETCH(QPoint, first);
        QFETCH(int, button);
        QFETCH(QStringList, sent);
        TWindowHarness h;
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
        TWindowHarness h;
        TMainForm& f = *h.Form;
        const QString hint = f.Label2->text();
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(f.PadImage, &leave);
        h.Key(Qt::Key_Return); // the touchpad is the source
        QApplication::sendEvent(f.PadImage, &leave);
        QCOMPARE(f.Label2->text(), hint);
    }

    void FirstClickOnThePadPlaysPressAndRelease() {
        TWindowHarness h;
        TMainForm& f = *h.Form;
        f.PadSynCheck->setChecked(false);
        f.XPitchCheck->setChecked(false);
        f.YControlCheck->setChecked(false);
        f.XNoteCheck->setChecked(true);
        QTest::mouseClick(f.PadImage, Qt::LeftButton, {}, PixelOf(0.5, 0.5));
        QVERIFY(f.PadEnabledCheck->isChecked());
        QCOMPARE(h.Sent(), (QStringList{"90 42 7F", "80 42 7F"}));
        QCOMPARE(f.HeldNotes().X().Note, -1);
        // Once released by the switch, a press while off plays nothing.
        h.Key(Qt::Key_Escape);
        h.Midi->Clear();
        h.Press(Qt::LeftButton, PixelOf(0.5, 0.5));
        QVERIFY(h.Sent().isEmpty());
    }

    // Leaving the pad with the left button down, by any way, leaves it off at the release over
    // the pad image: only a press that began with the pad off switches it on. Also with the
    // touchpad as the source, the mouse pressed over the image meanwhile.
    void LeavingWithTheButtonDownStaysOff_data() {
        QTest::addColumn<bool>("touchpad"); // the source; else the mouse
        QTest::addColumn<QString>("leave"); // how the pad goes off while the button is down
        for (const bool touchpad : {false, true})
            for (const char* leave : {"escape", "right button", "switch", "off then on then off"})
                QTest::addRow("%s, %s", touchpad ? "touchpad" : "mouse", leave)
                    << touchpad << QString(leave);
    }
    void LeavingWithTheButtonDownStaysOff() {
        QFETCH(bool, touchpad);
        QFETCH(QString, leave);
        TWindowHarness h;
        TMainForm& f = *h.Form;
        f.PadSynCheck->setChecked(touchpad);
        f.XNoteCheck->setChecked(true);
        const QPoint centre = PixelOf(0.5, 0.5);
        if (leave == "off then on then off") {
            // Pressed while off; Enter and Escape come while it is held.
            h.Press(Qt::LeftButton, centre);
            h.Key(Qt::Key_Return);
            h.Key(Qt::Key_Escape);
        } else {
            h.Key(Qt::Key_Return);
            h.Press(Qt::LeftButton, centre);
            if (leave == "escape")
                h.Key(Qt::Key_Escape);
            else if (leave == "right button")
                h.Press(Qt::RightButton, centre);
            else
                f.PadEnabledCheck->click();
        }
        QVERIFY(h.PadGivenBack());
        h.Release(Qt::LeftButton, centre);
        QVERIFY(h.PadGivenBack());
        QCOMPARE(f.HeldNotes().X().Note, -1);
        // The next click, begun with the pad off, switches it on as always.
        h.Click(f.PadImage);
        QVERIFY(f.PadEnabledCheck->isChecked());
    }

    void MousePlays() {
        TWindowHarness h;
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
        QCOMPARE(f.HeldNotes().X().Note, -1);
    }
};

QTEST_MAIN(TMouseWindowTest)
#include "test_mouse_window.moc"
