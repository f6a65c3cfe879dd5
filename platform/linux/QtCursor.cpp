#include "platform/linux/QtCursor.h"

#include "platform/linux/WaylandPointerHold.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// How often a pointer that no X server confines is pulled back into the area: short enough that
// it never gets far out, and only while the pad is captured.
constexpr int WarpIntervalMs = 5;

QRect ScreenRect(const QWidget& area) {
    return QRect(area.mapToGlobal(QPoint(0, 0)), area.size());
}

QPoint NearestInside(const QRect& rect, const QPoint& point) {
    return {std::clamp(point.x(), rect.left(), rect.right()),
            std::clamp(point.y(), rect.top(), rect.bottom())};
}

// The application's own X connection; null on every platform but xcb.
xcb_connection_t* X11Connection() {
    if (!qGuiApp)
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace

TQtCursor::TQtCursor() = default;

TQtCursor::~TQtCursor() {
    FreeCursor();
    if (FBlankPushed && qGuiApp)
        QGuiApplication::restoreOverrideCursor();
}

int TQtCursor::ShowCursor(bool show) {
    FDisplayCount += show ? 1 : -1;
    if (!qGuiApp)
        return FDisplayCount;
    const bool hidden = FDisplayCount < 0;
    if (hidden && !FBlankPushed)
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    else if (!hidden && FBlankPushed)
        QGuiApplication::restoreOverrideCursor();
    FBlankPushed = hidden;
    return FDisplayCount;
}

TClipResult TQtCursor::ClipCursor(QWidget& area) {
    // A new confinement replaces the old one, also when it cannot be made.
    FreeCursor();
    if (!qGuiApp || area.width() <= 0 || area.height() <= 0)
        return TClipResult::crFailed;
    if (auto* connection = X11Connection())
        return GrabPointer(connection, area) ? TClipResult::crHeld : TClipResult::crFailed;
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        return HoldOnWayland(area);
    return StartWarping(area) ? TClipResult::crHeld : TClipResult::crFailed;
}

TClipResult TQtCursor::HoldOnWayland(QWidget& area) {
    if (!FWaylandTried) {
        FWaylandTried = true;
        FWayland = TWaylandPointerHold::Connect();
    }
    // A Wayland client can neither move the pointer nor keep it anywhere by itself: without the
    // compositor's constraints the pointer stays free, and the area follows it while it is over.
    if (FWayland && FWayland->Confine(area))
        return TClipResult::crHeld;
    return TClipResult::crUnheld;
}

void TQtCursor::FreeCursor() {
    // Once the application is gone its connection is closed, and with it the grab.
    if (FGrabConnection && X11Connection() == FGrabConnection) {
        xcb_ungrab_pointer(FGrabConnection, XCB_CURRENT_TIME);
        xcb_flush(FGrabConnection);
    }
    FGrabConnection = nullptr;
    if (FWayland)
        FWayland->Release();
    if (FWarpTimer)
        FWarpTimer->stop();
    FWarpArea = nullptr;
}

bool TQtCursor::GrabPointer(xcb_connection_t* connection, QWidget& area) {
    // The server confines to a window, not a rectangle: a native window of the area's own keeps
    // the confinement on the area wherever it is. winId() creates it (and maps it if the area is
    // visible) on the same connection, so the server has mapped it before it sees the grab.
    area.setAttribute(Qt::WA_NativeWindow);
    const auto window = static_cast<xcb_window_t>(area.winId());
    // owner_events: our windows get their events as usual, so Qt still sees every move and press.
    constexpr std::uint16_t events =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    // No grab cursor: the area's own one shows, which is blank while the cursor is hidden.
    const auto cookie = xcb_grab_pointer(connection, 1, window, events, XCB_GRAB_MODE_ASYNC,
                                         XCB_GRAB_MODE_ASYNC, window, XCB_NONE, XCB_CURRENT_TIME);
    xcb_generic_error_t* error = nullptr;
    const std::unique_ptr<xcb_grab_pointer_reply_t, decltype(&std::free)> reply(
        xcb_grab_pointer_reply(connection, cookie, &error), &std::free);
    std::free(error);
    // AlreadyGrabbed (another client holds the pointer), NotViewable (area not on screen) and
    // Frozen all leave the pointer free.
    if (!reply || reply->status != XCB_GRAB_STATUS_SUCCESS)
        return false;
    FGrabConnection = connection;
    return true;
}

bool TQtCursor::StartWarping(QWidget& area) {
    // Whether the platform can move the pointer shows only by trying: Wayland refuses (the
    // position stays where it was) and platforms without a cursor ignore the call. Where the
    // pointer is already inside, a one-pixel step and back is the try (the pad hides the cursor
    // before it confines it).
    const QRect rect = ScreenRect(area);
    const QPoint from = QCursor::pos();
    const QPoint inside = NearestInside(rect, from);
    const QPoint probe =
        inside != from ? inside : from + QPoint(from.x() < rect.right() ? 1 : -1, 0);
    QCursor::setPos(probe);
    if (QCursor::pos() != probe)
        return false;
    QCursor::setPos(inside);

    FWarpArea = &area;
    if (!FWarpTimer) {
        FWarpTimer = std::make_unique<QTimer>();
        FWarpTimer->setInterval(WarpIntervalMs);
        QObject::connect(FWarpTimer.get(), &QTimer::timeout, [this] { WarpInside(); });
    }
    FWarpTimer->start();
    return true;
}

void TQtCursor::WarpInside() {
    if (!FWarpArea) {
        FreeCursor();
        return;
    }
    const QRect rect = ScreenRect(*FWarpArea);
    const QPoint pos = QCursor::pos();
    if (!rect.isEmpty() && !rect.contains(pos))
        QCursor::setPos(NearestInside(rect, pos));
}
