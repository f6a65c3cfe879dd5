// The real cursor layer on a real X server (an Xvfb of the test's own) and, in child processes,
// on the platforms without X: offscreen, which can move its pointer, and minimal, which cannot.
#include "platform/linux/QtCursor.h"
#include "support/Xvfb.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPalette>
#include <QProcess>
#include <QWidget>
#include <QtEndian>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Set in the environment of a child run on a platform without X.
constexpr char ChildVariable[] = "HALUMO_CURSOR_TEST_CHILD";
constexpr int ToolMs = 10000;
constexpr int ChildMs = 120000;

// The screen as the user sees it, cursor included, from the server's XWD frame buffer file.
class TScreenShot {
public:
    explicit TScreenShot(const std::string& frameBufferDir) {
        QFile file(QString::fromStdString(frameBufferDir + "/Xvfb_screen0"));
        if (file.open(QIODevice::ReadOnly))
            FData = file.readAll();
    }

    // 0xRRGGBB; the server writes 32-bit pixels in its own (little-endian) byte order.
    std::optional<quint32> Pixel(QPoint at) const {
        const quint32 headerSize = Header(0), colours = Header(19), bytesPerLine = Header(12);
        const qsizetype offset = headerSize + colours * 12 + at.y() * bytesPerLine + at.x() * 4;
        if (Header(11) != 32 || offset + 4 > FData.size())
            return std::nullopt;
        return qFromLittleEndian<quint32>(FData.constData() + offset) & 0xFFFFFF;
    }

    // Whether anything but white shows in the square right below the pointer's hot spot, where
    // every cursor shape draws.
    bool CursorDrawnAt(QPoint hotSpot) const {
        for (int y = 2; y < 12; ++y)
            for (int x = 2; x < 12; ++x)
                if (Pixel(hotSpot + QPoint(x, y)) != 0xFFFFFFu)
                    return true;
        return false;
    }

private:
    quint32 Header(int field) const {
        return FData.size() >= 100 ? qFromBigEndian<quint32>(FData.constData() + field * 4) : 0;
    }

    QByteArray FData;
};

QRect ScreenRect(const QWidget& area) {
    return QRect(area.mapToGlobal(QPoint(0, 0)), area.size());
}

// Moves the pointer as another client would.
bool MovePointer(QPoint to) {
    QProcess xdotool;
    xdotool.start("xdotool", {"mousemove", QString::number(to.x()), QString::number(to.y())});
    return xdotool.waitForFinished(ToolMs) && xdotool.exitStatus() == QProcess::NormalExit &&
           xdotool.exitCode() == 0;
}

bool ClickLeft() {
    QProcess xdotool;
    xdotool.start("xdotool", {"click", "1"});
    return xdotool.waitForFinished(ToolMs) && xdotool.exitCode() == 0;
}

// Records the mouse events that reach a widget, in area coordinates.
class TMouseRecorder : public QObject {
public:
    struct TEvent {
        QEvent::Type Type;
        QPoint Pos;
    };
    std::vector<TEvent> Events;

    bool Has(QEvent::Type type, QPoint pos = QPoint(-1, -1)) const {
        for (const auto& e : Events)
            if (e.Type == type && (pos == QPoint(-1, -1) || e.Pos == pos))
                return true;
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            Events.push_back(
                {event->type(), static_cast<QMouseEvent*>(event)->position().toPoint()});
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A window with a pad-sized area that is not at the window's corner, so a rectangle taken from
// the wrong widget shows.
struct TPadWindow {
    TPadWindow() {
        Window.setGeometry(120, 90, 600, 480);
        Area = new QWidget(&Window);
        Area->setGeometry(70, 50, 401, 301);
    }
    QWidget Window;
    QWidget* Area;
};

// Each test's start: a new pad window on the screen, and where its area is there. Whether the
// window was shown.
bool ShowPadWindow(std::unique_ptr<TPadWindow>& pad, QRect& area) {
    pad = std::make_unique<TPadWindow>();
    pad->Window.show();
    if (!QTest::qWaitForWindowExposed(&pad->Window))
        return false;
    area = ScreenRect(*pad->Area);
    return true;
}

bool IsBlank(const QCursor* cursor) {
    return cursor && cursor->shape() == Qt::BlankCursor;
}

enum class EObstacle { OtherClientGrab, AreaHidden, WindowNeverShown };

} // namespace

Q_DECLARE_METATYPE(EObstacle)

// Qt's xcb platform opens a D-Bus connection whose library keeps a buffer until exit; the
// sanitizer build would count it as our leak.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

class TTestQtCursor : public QObject {
    Q_OBJECT

public:
    explicit TTestQtCursor(std::string frameBufferDir)
        : FFrameBufferDir(std::move(frameBufferDir)) {}

private slots:
    void init() {
        QVERIFY(ShowPadWindow(FPad, FRect));
        QCOMPARE(FRect, QRect(190, 140, 401, 301));
        QVERIFY(MovePointer(FRect.center()));
        QTRY_COMPARE(QCursor::pos(), FRect.center());
    }

    void cleanup() {
        FPad.reset();
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }

    void displayCount_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("count");
        QTest::newRow("hide") << "hide" << -1;
        QTest::newRow("hide, show") << "hide show" << 0;
        QTest::newRow("hide twice, show once: still hidden") << "hide hide show" << -1;
        QTest::newRow("hide twice, show twice") << "hide hide show show" << 0;
        QTest::newRow("show first") << "show" << 1;
        QTest::newRow("show, hide: still shown") << "show hide" << 0;
        QTest::newRow("show, hide twice") << "show hide hide" << -1;
    }

    // Hidden exactly while the count is below 0, and never more than one blank cursor pushed.
    void displayCount() {
        QFETCH(QString, steps);
        QFETCH(int, count);
        {
            TQtCursor cursor;
            int expected = 0;
            for (const QString& step : steps.split(' ')) {
                expected += step == "show" ? 1 : -1;
                QCOMPARE(cursor.ShowCursor(step == "show"), expected);
                QCOMPARE(IsBlank(QGuiApplication::overrideCursor()), expected < 0);
            }
            QCOMPARE(expected, count);
            if (count < 0) {
                // One show more must bring back the plain cursor, not another override.
                while (expected < 0)
                    expected = cursor.ShowCursor(true);
                QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
                QCOMPARE(cursor.ShowCursor(false), -1);
            }
        }
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // Another part's override cursor (a busy cursor) survives our hiding and showing.
    void keepsOtherOverrideCursor() {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        {
            TQtCursor cursor;
            cursor.ShowCursor(false);
            QVERIFY(IsBlank(QGuiApplication::overrideCursor()));
            cursor.ShowCursor(true);
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
            cursor.ShowCursor(false);
            cursor.ShowCursor(false);
        }
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QGuiApplication::restoreOverrideCursor();
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // What the user sees: no cursor over the pad while hidden and confined, the cursor back after.
    void hiddenCursorIsNotDrawn() {
        QPalette white;
        white.setColor(QPalette::Window, Qt::white);
        FPad->Area->setPalette(white);
        FPad->Area->setAutoFillBackground(true);
        const QPoint at = FRect.center();
        QTRY_VERIFY(TScreenShot(FFrameBufferDir).CursorDrawnAt(at));

        TQtCursor cursor;
        cursor.ShowCursor(false);
        QCOMPARE(cursor.ClipCursor(*FPad->Area), TClipResult::crHeld);
        QTRY_VERIFY(!TScreenShot(FFrameBufferDir).CursorDrawnAt(at));

        cursor.FreeCursor();
        cursor.ShowCursor(true);
        QTRY_VERIFY(TScreenShot(FFrameBufferDir).CursorDrawnAt(at));
    }

    void confinesPointer_data() {
        QTest::addColumn<QPoint>("offset"); // from the area's top-left
        QTest::addColumn<QPoint>("held");   // where the pointer ends, from the area's top-left
        QTest::newRow("left") << QPoint(-60, 100) << QPoint(0, 100);
        QTest::newRow("right") << QPoint(460, 100) << QPoint(400, 100);
        QTest::newRow("above") << QPoint(200, -100) << QPoint(200, 0);
        QTest::newRow("below") << QPoint(200, 340) << QPoint(200, 300);
        QTest::newRow("screen corner top-left") << QPoint(-190, -140) << QPoint(0, 0);
        QTest::newRow("screen corner bottom-right") << QPoint(833, 627) << QPoint(400, 300);
        QTest::newRow("last pixel inside") << QPoint(400, 300) << QPoint(400, 300);
    }

    // While confined the pointer stops at the area's edge; once freed it goes where it is sent.
    void confinesPointer() {
        QFETCH(QPoint, offset);
        QFETCH(QPoint, held);
        const QPoint target = FRect.topLeft() + offset;
        TQtCursor cursor;
        QCOMPARE(cursor.ClipCursor(*FPad->Area), TClipResult::crHeld);
        QVERIFY(MovePointer(target));
        QTRY_COMPARE(QCursor::pos(), FRect.topLeft() + held);

        cursor.FreeCursor();
        QVERIFY(MovePointer(target));
        QTRY_COMPARE(QCursor::pos(), target);
    }

    // A pointer outside the area when confining starts is brought to the nearest edge.
    void confiningBringsPointerIn() {
        QVERIFY(MovePointer(FRect.topLeft() - QPoint(50, 30)));
        QTRY_COMPARE(QCursor::pos(), FRect.topLeft() - QPoint(50, 30));
        TQtCursor cursor;
        QCOMPARE(cursor.ClipCursor(*FPad->Area), TClipResult::crHeld);
        QTRY_COMPARE(QCursor::pos(), FRect.topLeft());
    }

    // The pad's handlers still get moves, presses and releases, and a click keeps the grab.
    void eventsStillReachArea() {
        TMouseRecorder recorder;
        FPad->Area->setMouseTracking(true); // as the pad image has, for moves without a button
        FPad->Area->installEventFilter(&recorder);
        TQtCursor cursor;
        QCOMPARE(cursor.ClipCursor(*FPad->Area), TClipResult::crHeld);

        QVERIFY(MovePointer(FRect.topLeft() + QPoint(100, 225)));
        QTRY_VERIFY(recorder.Has(QEvent::MouseMove, QPoint(100, 225)));
        QVERIFY(ClickLeft());
        QTRY_VERIFY(recorder.Has(QEvent::MouseButtonRelease, QPoint(100, 225)));
        QVERIFY(recorder.Has(QEvent::MouseButtonPress, QPoint(100, 225)));

        QVERIFY(MovePointer(FRect.topLeft() + QPoint(500, 225)));
        QTRY_COMPARE(QCursor::pos(), FRect.topLeft() + QPoint(400, 225));
        QTRY_VERIFY(recorder.Has(QEvent::MouseMove, QPoint(400, 225)));
    }

    void clipFails_data() {
        QTest::addColumn<EObstacle>("obstacle");
        QTest::newRow("another client holds the pointer") << EObstacle::OtherClientGrab;
        QTest::newRow("area hidden") << EObstacle::AreaHidden;
        QTest::newRow("window never shown") << EObstacle::WindowNeverShown;
    }

    // A failed confinement leaves the pointer free, and confining works once the obstacle is gone.
    void clipFails() {
        QFETCH(EObstacle, obstacle);
        TPadWindow hiddenPad;
        QWidget* area = FPad->Area;
        xcb_connection_t* other = nullptr;
        switch (obstacle) {
        case EObstacle::OtherClientGrab: {
            other = xcb_connect(nullptr, nullptr);
            QVERIFY(!xcb_connection_has_error(other));
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
            const auto cookie =
                xcb_grab_pointer(other, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                 XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
            std::unique_ptr<xcb_grab_pointer_reply_t, decltype(&std::free)> reply(
                xcb_grab_pointer_reply(other, cookie, nullptr), &std::free);
            QVERIFY(reply && reply->status == XCB_GRAB_STATUS_SUCCESS);
            break;
        }
        case EObstacle::AreaHidden:
            area->hide();
            break;
        case EObstacle::WindowNeverShown:
            area = hiddenPad.Area;
            break;
        }

        TQtCursor cursor;
        QCOMPARE(cursor.ClipCursor(*area), TClipResult::crFailed);
        const QPoint outside = FRect.topLeft() - QPoint(60, 60);
        QVERIFY(MovePointer(outside));
        QTRY_COMPARE(QCursor::pos(), outside);
        cursor.FreeCursor();

        switch (obstacle) {
        case EObstacle::OtherClientGrab:
            xcb_disconnect(other);
            break;
        case EObstacle::AreaHidden:
            area->show();
            break;
        case EObstacle::WindowNeverShown:
            area = FPad->Area;
            break;
        }
        QTRY_COMPARE(cursor.ClipCursor(*area), TClipResult::crHeld);
        QVERIFY(MovePointer(outside));
        QTRY_COMPARE(QCursor::pos(), FRect.topLeft());
    }

    // Closing while captured gives the cursor back: shown and free.
    void destructorGivesCursorBack() {
        {
            TQtCursor cursor;
            cursor.ShowCursor(false);
            cursor.ShowCursor(false);
            QCOMPARE(cursor.ClipCursor(*FPad->Area), TClipResult::crHeld);
        }
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        const QPoint outside = FRect.bottomRight() + QPoint(30, 30);
        QVERIFY(MovePointer(outside));
        QTRY_COMPARE(QCursor::pos(), outside);
    }

    void platformWithoutX_data() {
        QTest::addColumn<QString>("platform");
        QTest::newRow("offscreen") << "offscreen";
        QTest::newRow("minimal") << "minimal";
    }

    void platformWithoutX() {
        QFETCH(QString, platform);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", platform);
        environment.insert(ChildVariable, platform);
        environment.remove("DISPLAY");
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(ChildMs));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
    }

private:
    std::string FFrameBufferDir;
    std::unique_ptr<TPadWindow> FPad;
    QRect FRect;
};

// Run in a child process on a platform without an X connection.
class TTestQtCursorWithoutX : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(ShowPadWindow(FPad, FRect)); }

    void cleanup() { FPad.reset(); }

    // offscreen moves its virtual pointer: the pointer is held by warping it back. minimal has no
    // pointer to move: confining fails, and freeing and showing stay harmless.
    void confinesOrFails() {
        const bool canMove = QGuiApplication::platformName() == "offscreen";
        const QPoint outside = FRect.topLeft() - QPoint(40, 20);
        QCursor::setPos(outside);
        TQtCursor cursor;
        cursor.ShowCursor(false);
        QCOMPARE(cursor.ClipCursor(*FPad->Area),
                 canMove ? TClipResult::crHeld : TClipResult::crFailed);
        if (!canMove) {
            cursor.FreeCursor();
            QCOMPARE(cursor.ShowCursor(true), 0);
            QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
            return;
        }
        QCOMPARE(QCursor::pos(), FRect.topLeft());

        QCursor::setPos(FRect.topLeft() + QPoint(200, 400));
        QTRY_COMPARE(QCursor::pos(), FRect.topLeft() + QPoint(200, 300));
        QCursor::setPos(FRect.topLeft() + QPoint(-5, 150));
        QTRY_COMPARE(QCursor::pos(), FRect.topLeft() + QPoint(0, 150));

        // The area follows the window.
        FPad->Window.move(FPad->Window.pos() + QPoint(30, 10));
        const QRect moved = ScreenRect(*FPad->Area);
        QCOMPARE(moved, FRect.translated(30, 10));
        QTRY_COMPARE(QCursor::pos(), moved.topLeft() + QPoint(0, 140));

        cursor.FreeCursor();
        QCursor::setPos(outside);
        // Nothing may pull it back now: give a stray warp timer many periods to show itself.
        QTest::qWait(100);
        QCOMPARE(QCursor::pos(), outside);
    }

    // The warping stops when the area goes away.
    void warpingEndsWithArea() {
        if (QGuiApplication::platformName() != "offscreen")
            QSKIP("this platform cannot move the pointer");
        TQtCursor cursor;
        QCOMPARE(cursor.ClipCursor(*FPad->Area), TClipResult::crHeld);
        FPad.reset();
        const QPoint outside = FRect.bottomRight() + QPoint(10, 10);
        QCursor::setPos(outside);
        QTest::qWait(100);
        QCOMPARE(QCursor::pos(), outside);
    }

private:
    std::unique_ptr<TPadWindow> FPad;
    QRect FRect;
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(ChildVariable)) {
        QApplication app(argc, argv);
        TTestQtCursorWithoutX test;
        return QTest::qExec(&test, argc, argv);
    }
    // Declared first so that it outlives the application's connection to it.
    TXvfb xvfb("1024x768x24", true);
    if (const std::string error = xvfb.Start(); !error.empty()) {
        std::fprintf(stderr, "test_cursor: cannot start Xvfb: %s\n", error.c_str());
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", QByteArray::fromStdString(xvfb.Display()));
    QApplication app(argc, argv);
    TTestQtCursor test(xvfb.FrameBufferDir());
    return QTest::qExec(&test, argc, argv);
}

#include "test_cursor.moc"
