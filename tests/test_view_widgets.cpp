#include "view/FramePacer.h"
#include "view/LevelGauge.h"
#include "view/PadImage.h"

#include <QMouseEvent>
#include <QWidget>
#include <QtTest>

namespace {

// A window that counts its paints.
class TCountingWindow : public QWidget {
public:
    int Paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++Paints; }
};

void SendMouse(QWidget& w, QEvent::Type type, QPoint p, Qt::MouseButton button) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? button : Qt::NoButton;
    QMouseEvent e(type, p, w.mapToGlobal(p), button, held, {});
    QApplication::sendEvent(&w, &e);
}

bool Shown(QWidget& w) {
    w.show();
    return QTest::qWaitForWindowExposed(&w);
}

} // namespace

class TViewWidgetsTest : public QObject {
    Q_OBJECT
private slots:
    // The level shown as a whole percentage of 0..127, truncated as a progress bar shows it.
    void GaugePercent_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("percent");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1 is 0.79%") << 1 << 0;
        QTest::newRow("64 is 50.4%") << 64 << 50;
        QTest::newRow("81 is 63.8%") << 81 << 63;
        QTest::newRow("126 is 99.2%") << 126 << 99;
        QTest::newRow("127") << 127 << 100;
    }
    void GaugePercent() {
        QFETCH(int, level);
        QFETCH(int, percent);
        TLevelGauge gauge;
        gauge.setRange(0, 127);
        gauge.setValue(level);
        QCOMPARE(gauge.value(), level);
        QCOMPARE(gauge.Percent(), percent);
    }

    void GaugeIgnoresLevelsOutsideItsRange() {
        TLevelGauge gauge;
        gauge.setRange(0, 127);
        gauge.setValue(40);
        gauge.setValue(128);
        gauge.setValue(-1);
        QCOMPARE(gauge.value(), 40);
    }

    // A horizontal bar: filled from the left in proportion to the level, the rest empty, the
    // percentage in the middle.
    void GaugeLook() {
        TLevelGauge gauge;
        gauge.setRange(0, 127);
        gauge.resize(177, 20);
        gauge.setValue(32); // 25%: the bar fills 44 of the 175 pixels inside the border
        const QImage picture = gauge.grab().toImage();
        const QColor fill = gauge.palette().color(QPalette::Active, QPalette::Highlight);
        const QColor empty = gauge.palette().color(QPalette::Active, QPalette::Base);
        QCOMPARE(picture.pixelColor(2, 3), fill);
        QCOMPARE(picture.pixelColor(44, 3), fill);
        QCOMPARE(picture.pixelColor(45, 3), empty);
        QCOMPARE(picture.pixelColor(170, 16), empty);
        bool lettered = false;
        for (int x = 70; x < 110; ++x)
            for (int y = 4; y < 16; ++y)
                lettered = lettered || picture.pixelColor(x, y) != empty;
        QVERIFY2(lettered, "no percentage in the middle of the gauge");
    }

    // Setting a level paints nothing at once; Qt's update cycle paints, and only what changes
    // on screen is painted.
    void GaugeRepaintsLaterAndOnlyOnChange() {
        TLevelGauge gauge;
        gauge.setRange(0, 127);
        gauge.resize(177, 20);
        QVERIFY(Shown(gauge));
        QTest::qWait(50);
        int paints = 0;
        struct TPaintCounter : QObject {
            int* Count;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint)
                    ++*Count;
                return false;
            }
        } counter;
        counter.Count = &paints;
        gauge.installEventFilter(&counter);

        gauge.setValue(100);
        QCOMPARE(paints, 0);
        QTRY_COMPARE(paints, 1);
        gauge.setValue(100); // same level
        QTest::qWait(50);
        QCOMPARE(paints, 1);
    }

    // The first repaint after a quiet frame goes at once; the next one waits for the next
    // frame, and everything marked meanwhile is painted then.
    void PacerHoldsRepaintsToFrames() {
        TCountingWindow window;
        window.resize(100, 100);
        TFramePacer pacer(window);
        pacer.SetFrameIntervalNs(300'000'000); // long frames, so that "held" shows
        QVERIFY(Shown(window));
        QTest::qWait(400);
        const int quiet = window.Paints;

        window.update();
        QTest::qWait(30);
        QCOMPARE(window.Paints, quiet + 1); // at once
        window.update();
        window.update();
        QTest::qWait(30);
        QCOMPARE(window.Paints, quiet + 1);     // held for the rest of the frame
        QTRY_COMPARE(window.Paints, quiet + 2); // both marks, one paint
        QTest::qWait(400);
        QCOMPARE(window.Paints, quiet + 2);
    }

    void PacerFollowsTheScreen() {
        QWidget window;
        TFramePacer pacer(window);
        const qint64 interval = pacer.FrameIntervalNs();
        QVERIFY(interval >= 1'000'000 && interval <= 100'000'000);
    }

    // Held back, the first move plays with the mouse event after it, ahead of that event; a press
    // at its very place drops it, as Qt made it up for that press: only the press plays. Then a
    // move at (7, 7) ends each case.
    void PadImageHoldsBackTheFirstMove_data() {
        QTest::addColumn<QList<QPoint>>("moves");
        QTest::addColumn<QPoint>("press"); // (-1, -1): none
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("made up for a press: dropped")
            << QList<QPoint>{{10, 20}} << QPoint(10, 20) << QStringList{"press 10,20", "move 7,7"};
        QTest::newRow("a move of the player's: ahead of the next one")
            << QList<QPoint>{{30, 40}} << QPoint(-1, -1) << QStringList{"move 30,40", "move 7,7"};
        QTest::newRow("a press elsewhere: the move first")
            << QList<QPoint>{{5, 5}} << QPoint(6, 6)
            << QStringList{"move 5,5", "press 6,6", "move 7,7"};
        QTest::newRow("a click first, which switches the pad on: nothing held back")
            << QList<QPoint>{} << QPoint(3, 3) << QStringList{"press 3,3", "move 7,7"};
        QTest::newRow("only the first move waits")
            << QList<QPoint>{{1, 1}, {2, 2}} << QPoint(-1, -1)
            << QStringList{"move 1,1", "move 2,2", "move 7,7"};
    }
    void PadImageHoldsBackTheFirstMove() {
        QFETCH(QList<QPoint>, moves);
        QFETCH(QPoint, press);
        QFETCH(QStringList, calls);

        TPadImage image;
        QStringList played;
        image.OnMouseMove = [&played](Qt::MouseButtons, int x, int y) {
            played << QString("move %1,%2").arg(x).arg(y);
        };
        image.OnMouseDown = [&played](Qt::MouseButton, int x, int y) {
            played << QString("press %1,%2").arg(x).arg(y);
        };
        image.HoldBackNextMove();
        for (const QPoint p : moves)
            SendMouse(image, QEvent::MouseMove, p, Qt::NoButton);
        // A click that switches the pad on asks for the holding back, too late to matter.
        image.OnClick = [&image] { image.HoldBackNextMove(); };
        if (press.x() >= 0) {
            SendMouse(image, QEvent::MouseButtonPress, press, Qt::LeftButton);
            SendMouse(image, QEvent::MouseButtonRelease, press, Qt::LeftButton);
        }
        QCoreApplication::processEvents(); // nothing waits for the event loop
        SendMouse(image, QEvent::MouseMove, {7, 7}, Qt::NoButton);
        QCOMPARE(played, calls);
    }
};

QTEST_MAIN(TViewWidgetsTest)
#include "test_view_widgets.moc"
