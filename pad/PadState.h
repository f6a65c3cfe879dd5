#pragma once

#include <cstdint>

// The pad's one point: X 0..1 left to right, Y 0..1 bottom to top, Z pressure 0..1.
// Sources may write values outside 0..1; UpdatePad clamps them before any use.
struct TPadPosition {
    double X = 0;
    double Y = 0;
    double Z = 0;
};

// The kind of a pad event; also the index of the ring colour.
enum TPadEvent : std::uint8_t {
    peMove = 0,    // new position, button up
    pePress = 1,   // the pad's button went down
    peRelease = 2, // the pad's button went up
    peDrag = 3,    // new position, button held
};

// A rectangle of touchpad readings.
struct TTouchpadRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
};

// The touchpad's ranges, read once at start. MapRect and ZLow/ZHigh give the ranges of the
// X, Y and pressure readings; the rest is kept as read.
struct TTouchpadCalibration {
    std::int32_t Value113 = 0;
    std::int32_t Value114 = 0;
    std::int32_t ZLow = 0;  // pressure reading for Z = 0
    std::int32_t ZHigh = 0; // pressure reading for Z = 2 (halfway gives Z = 1)
    TTouchpadRect Rect115;
    TTouchpadRect Rect119;
    TTouchpadRect MapRect; // X reading at left/right edge, Y reading at top/bottom edge
    TTouchpadRect Rect123;
};

constexpr int NoHeldNote = -1;

// A note that an axis holds on: its number (NoHeldNote: none) and the channel, 0..15, that its
// note on went to. Its note off goes there too, whatever the axis's settings say by then.
struct THeldNote {
    std::int32_t Note = NoHeldNote;
    std::int32_t Channel = 0;
};
