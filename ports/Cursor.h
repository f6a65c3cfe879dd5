#pragma once

class QWidget;

// What confining the pointer came to.
enum class TClipResult {
    crHeld,   // the pointer is kept inside the area
    crUnheld, // nothing can keep it there (a compositor without pointer constraints), but the
              // area still gets the moves made over it
    crFailed, // the pointer can be neither kept nor followed
};

// The mouse cursor: shown or hidden by a display count (hidden while below 0), and confined to
// a widget's area on the screen or free.
class ICursor {
public:
    virtual ~ICursor() = default;

    // Moves the display count up (show) or down (hide) by one; returns the new count.
    virtual int ShowCursor(bool show) = 0;
    // Keeps the pointer inside area's screen rectangle, where that can be done.
    virtual TClipResult ClipCursor(QWidget& area) = 0;
    // Lets the pointer go anywhere again.
    virtual void FreeCursor() = 0;
};
