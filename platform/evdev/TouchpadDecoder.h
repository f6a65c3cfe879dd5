#pragma once

#include "platform/evdev/ContactTracker.h"
#include "platform/evdev/PacketBits.h"
#include "platform/evdev/PressureCalibration.h"
#include "platform/evdev/SoftButtons.h"
#include "platform/evdev/ThumbPalmRules.h"
#include "platform/evdev/TouchpadAxisFilter.h"
#include "platform/evdev/TouchpadLayout.h"
#include "ports/TouchpadDevice.h"

#include <array>
#include <bit>
#include <cstdint>

// The whole state of a touchpad at one moment, for a resync after lost events.
struct TTouchpadSnapshot {
    bool Touch = false;
    int Fingers = 0; // 0..5, as BTN_TOOL_FINGER..BTN_TOOL_QUINTTAP say
    bool Left = false;
    bool Right = false;
    bool Middle = false;
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Pressure = 0;
};

// Turns a touchpad's evdev event stream into packets: fed one event at a time, it yields one
// packet per SYN_REPORT, with every contact of the frame and the one-finger position, pressure
// and buttons the pad plays. Allocates nothing; any event stream is safe to feed.
//
// The decisions of each concern sit with its unit: TContactTracker (slots, protocol A, the
// playing contact), TThumbPalmRules, TSoftButtons, TPressureCalibration, TTouchpadAxisFilter.
// Those of the packet itself:
// - A touch is BTN_TOUCH with a playing contact. BTN_TOOL_FINGER without BTN_TOUCH (Synaptics
//   PS/2 pads send it for a few frames before the touch and after it, and while resting
//   lightly) is proximity: FingerProximity, no FingerPresent, so it neither moves the pad nor
//   holds off the spring.
// - Z is the playing contact's pressure, or its size where the pad has no pressure axis; 1 while
//   touching where it has neither; calibrated by TPressureCalibration.
// - Steps restart (0) on a new touch, a change of the playing contact and lost events; with the
//   single-touch pointer also on a change of the finger count (BTN_TOOL_*) and any
//   ABS_MT_TRACKING_ID event, as the pointer may jump to another finger at such moments. When
//   the playing contact changes the step is 0, never a jump.
// - The frame's contacts are listed while BTN_TOUCH is down, in slot order. The playing one
//   carries the packet's X, Y and Z; each other its position through the axis filter (held per
//   contact) and its calibrated Z.
class TTouchpadDecoder {
public:
    explicit TTouchpadDecoder(const TTouchpadLayout& layout = {});

    // Returns true when the event completed a frame; Packet() then holds its packet.
    // SYN_DROPPED marks the stream as broken: the next frame starts a new touch. The events
    // after it are applied as they come, which suits libevdev's sync mode (it follows
    // SYN_DROPPED with the changes that bring the state up to date, then a SYN_REPORT).
    bool Feed(std::uint16_t type, std::uint16_t code, std::int32_t value);
    // Takes the whole state at once, completes a frame from it (a new touch) and returns.
    void Resync(const TTouchpadSnapshot& state);
    // Back to the state after construction, as before the first event.
    void Reset();

    const TTouchpadPacket& Packet() const { return FPacket; }
    const TTouchpadLayout& Layout() const { return FLayout; }

    static constexpr int MaxContacts = TContactTracker::MaxContacts;

private:
    struct THeldPosition {
        TTouchpadAxisFilter::THeld X;
        TTouchpadAxisFilter::THeld Y;
    };

    void FeedKey(std::uint16_t code, bool down);
    void CompleteFrame();
    void ListContacts(int playing);
    // The Z reading of a contact (nullptr: none plays) by the layout's pressure source.
    std::int32_t ZReading(const TTrackedContact* contact, bool touching) const;
    int Fingers() const { return FTools == 0 ? 0 : static_cast<int>(std::bit_width(FTools)); }

    TTouchpadLayout FLayout;
    TContactTracker FContacts;
    TThumbPalmRules FThumbs;
    TSoftButtons FButtons;
    TPressureCalibration FPressureCalibration;
    TTouchpadAxisFilter FXFilter;
    TTouchpadAxisFilter FYFilter;
    bool FPointer = true; // the single-touch pointer only
    bool FCalibrates = false;

    // The device state after the last event.
    bool FTouch = false;
    unsigned FTools = 0; // bit n-1 set: BTN_TOOL_* for n fingers is down
    bool FLeft = false;
    bool FRight = false;
    bool FMiddle = false;
    std::int32_t FX = 0; // the single-touch pointer
    std::int32_t FY = 0;
    std::int32_t FPressure = 0;
    bool FLost = false; // events were lost since the last frame

    // The last completed frame.
    bool FWasTouching = false;
    bool FWasNear = false;
    int FLastFingers = 0;
    std::uint32_t FLastPlayingOrder = 0;
    std::int32_t FLastX = 0;
    std::int32_t FLastY = 0;
    THeldPosition FPlayingHeld;                            // of the playing contact
    std::array<THeldPosition, MaxContacts> FContactHeld{}; // of each contact, for the list
    TTouchpadPacket FPacket;
};
