#pragma once

#include "ports/Cursor.h"

#include <QPointer>

#include <memory>

class QTimer;
class TWaylandPointerHold;
class QWidget;
struct xcb_connection_t;

// The real cursor. Hidden by a blank override cursor while the display count is below 0.
// Confined by an X pointer grab whose confine window is the area's own native window; on a
// Wayland window by the compositor's pointer constraints, and where the compositor offers none
// the pointer stays free (moves over the area still reach it). Elsewhere (offscreen) the pointer
// is warped back into the area instead, and where the platform cannot move the pointer at all,
// confining fails.
// The override cursor is one application-wide stack: whoever pushes on top of our blank cursor
// while it is hidden must pop before we show it again.
class TQtCursor : public ICursor {
public:
    TQtCursor();
    ~TQtCursor() override;
    TQtCursor(const TQtCursor&) = delete;
    TQtCursor& operator=(const TQtCursor&) = delete;

    int ShowCursor(bool show) override;
    TClipResult ClipCursor(QWidget& area) override;
    void FreeCursor() override;

private:
    bool GrabPointer(xcb_connection_t* connection, QWidget& area);
    TClipResult HoldOnWayland(QWidget& area);
    bool StartWarping(QWidget& area);
    void WarpInside();

    int FDisplayCount = 0;
    bool FBlankPushed = false;
    xcb_connection_t* FGrabConnection = nullptr; // set while our pointer grab holds
    QPointer<QWidget> FWarpArea;                 // set while the pointer is held by warping
    std::unique_ptr<QTimer> FWarpTimer;
    std::unique_ptr<TWaylandPointerHold> FWayland; // made at the first hold on Wayland
    bool FWaylandTried = false;
};
