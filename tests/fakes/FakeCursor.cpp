/*
 * Keeps the pointer's state in memory: a call is logged before its outcome is decided, and
 * FreeCursor undoes what ClipCursor set.
 */
#include "fakes/FakeCursor.h"

#include <QWidget>

int TFakeCursor::ShowCursor(bool show) {
    Calls.push_back(show ? "show" : "hide");
    DisplayCount += show ? 1 : -1;
    return DisplayCount;
}

TClipResult TFakeCursor::ClipCursor(QWidget& area) {
    Calls.push_back("clip");
    // Both refusals return before Confined and ClipRect are touched, so an earlier confinement
    // stays recorded.
    if (FailClip)
        return TClipResult::crFailed;
    if (CannotHold) {
        Unheld = true;
        return TClipResult::crUnheld;
    }
    Confined = true;
    ClipRect = QRect(area.mapToGlobal(QPoint(0, 0)), area.size());
    return TClipResult::crHeld;
}

void TFakeCursor::FreeCursor() {
    Calls.push_back("free");
    Confined = false;
    Unheld = false;
    ClipRect = QRect();
}
