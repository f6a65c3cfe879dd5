#include "fakes/FakeCursor.h"

#include <QWidget>

int TFakeCursor::ShowCursor(bool show) {
    Calls.push_back(show ? "show" : "hide");
    DisplayCount += show ? 1 : -1;
    return DisplayCount;
}

bool TFakeCursor::ClipCursor(QWidget& area) {
    Calls.push_back("clip");
    if (FailClip)
        return false;
    Confined = true;
    ClipRect = QRect(area.mapToGlobal(QPoint(0, 0)), area.size());
    return true;
}

void TFakeCursor::FreeCursor() {
    Calls.push_back("free");
    Confined = false;
    ClipRect = QRect();
}
