#include "view/FramePacer.h"
#include "view/LevelGauge.h"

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
};

QTEST_MAIN(TViewWidgetsTest)
#include "test_view_widgets.moc"
