#pragma once

#include "platform/TouchpadDevice.h"

#include <cstdint>

// FingerState bit of a finger near the pad without touching it (BTN_TOOL_FINGER while BTN_TOUCH
// is up: hovering, or resting too lightly to count). The pad acts on FingerPresent only.
constexpr std::int32_t FingerProximity = 0x200;
// ButtonState bit of BTN_MIDDLE; the pad acts on the first two bits only.
constexpr std::int32_t MiddleButton = 4;

// The declared range of one axis (min..max of its absinfo).
struct TTouchpadAxisRange {
    bool Present = false;
    std::int32_t Minimum = 0;
    std::int32_t Maximum = 0;
};

// The axes the decoder follows: the single-touch pointer ABS_X/ABS_Y, which the kernel keeps on
// one finger on every kind of touchpad (slotted, semi-MT and MT protocol A alike), and
// ABS_PRESSURE.
struct TTouchpadLayout {
    TTouchpadAxisRange X;
    TTouchpadAxisRange Y;
    TTouchpadAxisRange Pressure;
};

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
// packet per SYN_REPORT. Allocates nothing; any event stream is safe to feed.
//
// Decisions:
// - A touch is BTN_TOUCH. BTN_TOOL_FINGER without BTN_TOUCH (Synaptics PS/2 pads send it for a
//   few frames before the touch and after it, and while resting lightly) is proximity only:
//   FingerProximity, no FingerPresent, so it neither moves the pad nor holds off the spring.
// - BTN_MIDDLE is reported in bit 2, which the pad ignores: on the pads that have it, it is a
//   third physical button or a three-finger click, and neither should press the pad's button or
//   switch the pad off. Scroll buttons (BTN_0, BTN_1...) are not reported.
// - A touch ends and a new one starts (steps 0) on a BTN_TOUCH press, a change of the finger count
//   (BTN_TOOL_*), any ABS_MT_TRACKING_ID event (a contact began or ended in some slot) and lost
//   events. The single-touch pointer may jump to another finger at such moments (the HP 8470p
//   recording jumps 565 units when its second contact ends, without a new id in slot 0).
// - Readings far outside the declared range are no position. A reading more than a quarter of
//   the axis's width beyond its range is a firmware marker or glitch (a Synaptics pad reports
//   X = 8176, range 1472..5472, for 33 to 73 frames while the finger is past the right edge; its
//   real readings reach 12.6% beyond the range). While such a reading lasts, the axis keeps its
//   last good reading of the same contact and its step is 0; the first good reading after it
//   steps from the held value. With no good reading yet in the contact, it is clamped into the
//   declared range (the finger is past that edge). Readings within the margin pass unchanged.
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

private:
    struct TAxisFilter {
        bool Present = false;
        std::int32_t Minimum = 0;
        std::int32_t Maximum = 0;
        std::int64_t AcceptLow = 0; // readings outside AcceptLow..AcceptHigh are no position
        std::int64_t AcceptHigh = 0;
        std::int32_t Held = 0; // last good reading of the current contact
        bool HeldValid = false;

        void Configure(const TTouchpadAxisRange& range);
        std::int32_t Filter(std::int32_t reading);
    };

    void CompleteFrame();
    int Fingers() const;

    TTouchpadLayout FLayout;
    TAxisFilter FXFilter;
    TAxisFilter FYFilter;

    // The device state after the last event.
    bool FTouch = false;
    unsigned FTools = 0; // bit n-1 set: BTN_TOOL_* for n fingers is down
    bool FLeft = false;
    bool FRight = false;
    bool FMiddle = false;
    std::int32_t FX = 0;
    std::int32_t FY = 0;
    std::int32_t FPressure = 0;
    bool FContactChanged = false; // since the last frame: tracking ids changed or events lost

    // The last completed frame.
    bool FWasTouching = false;
    bool FWasNear = false;
    int FLastFingers = 0;
    std::int32_t FLastX = 0;
    std::int32_t FLastY = 0;
    TTouchpadPacket FPacket;
};
