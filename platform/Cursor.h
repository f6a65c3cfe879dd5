#pragma once

class QWidget;

// The mouse cursor: shown or hidden by a display count (hidden while below 0), and confined to
// a widget's area on the screen or free.
class ICursor {
public:
    virtual ~ICursor() = default;

    // Moves the display count up (show) or down (hide) by one; returns the new count.
    virtual int ShowCursor(bool show) = 0;
    // Keeps the pointer inside area's screen rectangle; false when that cannot be done.
    virtual bool ClipCursor(QWidget& area) = 0;
    // Lets the pointer go anywhere again.
    virtual void FreeCursor() = 0;
};
