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

constexpr int NoHeldNote = -1;

// A note that an axis holds on: its number (NoHeldNote: none) and the channel, 0..15, that its
// note on went to. Its note off goes there too, whatever the axis's settings say by then.
struct THeldNote {
    std::int32_t Note = NoHeldNote;
    std::int32_t Channel = 0;
};

// One contact of a frame as the voices take it.
struct TMpeTouch {
    int Id = 0;         // the same in each of the contact's frames; MpeMouseId for the mouse
    double X = 0;       // 0..1, left to right
    double Y = 0;       // 0..1, bottom to top
    double Z = 0;       // pressure 0..1
    bool Plays = true;  // false for a resting thumb or a palm: never a voice
    bool Exact = false; // it is where it lands from its first frame (the mouse): plays at once
};
constexpr int MpeMouseId = -1;
// The most contacts a frame may carry; further ones are left silent.
constexpr int MpeMaxTouches = 16;
