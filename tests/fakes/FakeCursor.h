#pragma once

#include "ports/Cursor.h"

#include <QRect>

#include <string>
#include <vector>

// A cursor that keeps its display count and confinement, and can be told to refuse confining.
class TFakeCursor : public ICursor {
public:
    int DisplayCount = 0;
    bool Confined = false;
    QRect ClipRect;          // the area's screen rectangle while confined
    bool FailClip = false;   // ClipCursor reports failure
    bool CannotHold = false; // ClipCursor reports a pointer that stays free (no constraints)
    bool Unheld = false;     // the last ClipCursor reported so, and no FreeCursor came since
    std::vector<std::string> Calls;

    int ShowCursor(bool show) override;
    TClipResult ClipCursor(QWidget& area) override;
    void FreeCursor() override;

    bool Visible() const { return DisplayCount >= 0; }
};
