#pragma once

#include "pad/PadState.h"
#include "ports/TouchpadDevice.h"

#include <cstdint>
#include <span>

// What one touchpad packet does to the pad: where its point comes from, and the pad event it
// plays. Made by TTouchpadFollow::Read.
struct TTouchpadStep {
    enum TMove : std::uint8_t {
        tmNone,     // the point stays
        tmAbsolute, // the point is the packet's position
        tmRelative, // the point moves by the packet's steps
    };
    TMove Move = tmNone;
    TPadPosition Position; // the point after the packet, not clamped
    bool Plays = false;    // Event is played
    TPadEvent Event = peMove;
    bool Leave = false; // the second button: the pad goes off
    // The finger and the primary button of this packet, for the next one.
    bool Touching = false;
    bool ButtonDown = false;
};

// The touchpad's packets as pad events. The pad's button follows the touchpad's primary button:
// a change plays a press or a release; a finger on the pad otherwise moves the point (a drag
// while the button is held). With relative moves the point moves only while the finger stays on
// the pad, so that putting it down again does not jump. UI thread.
class TTouchpadFollow {
public:
    // The touchpad was taken: no finger on it yet, and the button counts as held, so that the
    // first packet with the button up releases a note held before.
    void Acquire();
    // What a packet with this finger state and these button bits (ports/TouchpadDevice.h)
    // does; nothing changes until Took.
    TTouchpadStep Read(std::int32_t finger, std::int32_t buttons, bool relative) const;
    // What the packet does to the pad whose point is at current, the touchpad's readings mapped
    // through its ranges.
    TTouchpadStep Read(const TTouchpadPacket& packet, const TTouchpadCalibration& calibration,
                       const TPadPosition& current, bool relative) const;
    // The step was played: its finger and button are the ones the next packet is read against.
    void Took(const TTouchpadStep& step);

    // A finger is on the touchpad (the centering spring waits while one is).
    bool Touching() const { return FTouching; }
    // The touchpad's primary button is held, as the last packet said.
    bool ButtonDown() const { return FButtonDown; }

private:
    bool FTouching = false;
    bool FButtonDown = false;
};

// Every contact of the packet as a voice's touch, mapped through the ranges and clamped, in the
// packet's order; the contacts past the span's end are left out. Returns how many.
std::size_t PacketTouches(const TTouchpadPacket& packet, const TTouchpadCalibration& calibration,
                          std::span<TMpeTouch, MpeMaxTouches> touches);
