#pragma once

// Which pad pixel the captured mouse plays. While the pointer stays on the pad it plays the
// pointer's own pixel. A pointer that got away (a compositor that does not hold it) and comes
// back would jump from where it left to where it came in: from its return on, the point carries
// on from where it was by the pointer's steps instead, kept inside the pad.
class TPointerFollow {
public:
    // The capture starts: the pointer's pixel is the point again.
    void Start();
    // The pointer left the pad while captured.
    void Left();
    // The pixel to play for the pointer at (x, y) of a pad width x height, written back.
    void Follow(int& x, int& y, int width, int height);
    // Whether the pointer has got away since the capture started.
    bool Escaped() const { return FEscaped; }

private:
    bool FEscaped = false;
    bool FAway = false;     // left, and not yet back
    bool FStepping = false; // back: the point moves by the pointer's steps
    int FPointX = 0, FPointY = 0;
    int FLastX = 0, FLastY = 0; // the pointer's pixel at the last step
};
