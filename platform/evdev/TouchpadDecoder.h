#pragma once

#include "platform/TouchpadDevice.h"
#include "platform/evdev/TouchpadLayout.h"

#include <array>
#include <bit>
#include <cstdint>

// FingerState bit of a finger near the pad without playing it (BTN_TOOL_FINGER while BTN_TOUCH
// is up: hovering, or resting too lightly to count; or only a resting thumb on the pad). The pad
// acts on FingerPresent only.
constexpr std::int32_t FingerProximity = 0x200;
// ButtonState bit of the middle button; the pad acts on the first two bits only.
constexpr std::int32_t MiddleButton = 4;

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
// - One playing finger. With multi-touch (slots, or protocol A's anonymous contacts, matched
//   from frame to frame by distance) the pad follows the contact that landed most recently and
//   is not a resting thumb; without it, the single-touch pointer ABS_X/ABS_Y. A resting thumb is
//   a clickpad contact that landed in the bottom button area and has not moved from there (as
//   libinput's thumb rules have it): it plays only while no other contact is on the pad, and
//   once it moves it plays like any finger. When the playing finger changes the step is 0, never
//   a jump.
// - A touch is BTN_TOUCH with a playing finger. BTN_TOOL_FINGER without BTN_TOUCH (Synaptics
//   PS/2 pads send it for a few frames before the touch and after it, and while resting
//   lightly) is proximity: FingerProximity, no FingerPresent, so it neither moves the pad nor
//   holds off the spring.
// - Buttons: BTN_LEFT is the primary button and BTN_RIGHT the second, except on clickpads
//   without a BTN_RIGHT of their own, where the kernel reports every press as BTN_LEFT: there
//   the press is the second button when a finger is in the bottom-right software-button area,
//   or, on click-by-finger-count pads (Apple), when two fingers press; the middle area or three
//   fingers make the middle button. The choice is made when the press begins and holds until it
//   ends. The middle button (bit 2) is ignored by the pad: on the pads that have it, it is a
//   third physical button or a three-finger click, and neither should press the pad's button or
//   switch the pad off. Scroll buttons (BTN_0, BTN_1...) are not reported.
// - Z is the playing contact's pressure, or its size where the pad has no pressure axis; 1 while
//   touching where it has neither. With the layout's calibration it is Z in thousandths: the
//   pad's typical touch gives 500 and a press firmer by the make's FirmStep 1000. The typical
//   touch is the median reading of the touches so far (the make's typical touch counts as 64
//   frames of it to begin with), learnt when a touch ends, so a press held long does not fade.
//   Pads of one make differ (Synaptics PS/2 pads rest at 55 on one laptop and 65 on another),
//   so only a learnt typical touch gives every pad the same Z for the same touch.
// - Steps restart (0) on a new touch, a change of the playing finger and lost events; with the
//   single-touch pointer also on a change of the finger count (BTN_TOOL_*) and any
//   ABS_MT_TRACKING_ID event, as the pointer may jump to another finger at such moments.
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

    static constexpr int MaxContacts = 16;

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

    // One contact on the pad: a slot's, a protocol A report's, or the single-touch pointer's.
    struct TContact {
        std::int32_t X = 0;
        std::int32_t Y = 0;
        std::int32_t Pressure = 0;
        std::int32_t Size = 0; // ABS_MT_TOUCH_MAJOR
        std::int32_t LandX = 0;
        std::int32_t LandY = 0;
        std::uint32_t Order = 0; // landing order: higher landed later
        bool Landing = false;    // landed since the last frame; its position is still coming
        bool Resting = false;    // a thumb resting in the button area
    };

    void CompleteFrame();
    std::int32_t CalibratedZ(std::int32_t reading, bool touching);
    int Bin(std::int32_t reading) const {
        const std::int64_t bin = (std::int64_t{reading} - FLayout.Pressure.Minimum) >> FBinShift;
        return bin < 0 ? 0 : bin >= PressureBins ? PressureBins - 1 : static_cast<int>(bin);
    }
    void LearnTypical();
    void SetTypical(double typical);
    void MatchReports();
    void Land(TContact& contact);
    void Touched(TContact& contact);
    int Fingers() const { return FTools == 0 ? 0 : static_cast<int>(std::bit_width(FTools)); }
    int PlayingContact() const;
    std::int32_t ClickButton() const;

    TTouchpadLayout FLayout;
    TAxisFilter FXFilter;
    TAxisFilter FYFilter;

    // The device state after the last event.
    bool FTouch = false;
    unsigned FTools = 0; // bit n-1 set: BTN_TOOL_* for n fingers is down
    bool FLeft = false;
    bool FRight = false;
    bool FMiddle = false;
    std::int32_t FX = 0; // the single-touch pointer
    std::int32_t FY = 0;
    std::int32_t FPressure = 0;
    bool FContactChanged = false; // since the last frame: tracking ids changed or events lost
    bool FLost = false;           // events were lost since the last frame

    // Contacts: slots by number (protocol B), or this frame's reports (protocol A) matched into
    // FContacts at the frame's end. FActive has bit i set while contact i is on the pad.
    std::array<TContact, MaxContacts> FContacts{};
    std::uint32_t FActive = 0;
    std::uint32_t FTracked = 0; // slots whose tracking ids we have seen
    int FSlot = 0;              // -1: a slot number beyond MaxContacts, whose events are ignored
    std::array<TContact, MaxContacts> FReports{};
    int FReportCount = 0;
    TContact FReport;
    bool FReportHasData = false;
    std::uint32_t FNextOrder = 0;

    // The last completed frame.
    bool FWasTouching = false;
    bool FWasNear = false;
    int FLastFingers = 0;
    std::uint32_t FLastPlayingOrder = 0;
    bool FWasLeft = false;
    std::int32_t FClickButton = 0; // what the BTN_LEFT press that is down stands for
    std::int32_t FLastX = 0;
    std::int32_t FLastY = 0;
    TTouchpadPacket FPacket;

    // The readings of the touches so far, in bins of 2^FBinShift from the Z axis's minimum; the
    // typical touch is their median. Z in thousandths is reading * FZScale + FZOffset.
    static constexpr int PressureBins = 256;
    std::array<std::uint32_t, PressureBins> FPressureCounts{};
    std::uint64_t FPressureTotal = 0;
    int FBinShift = 0;
    double FTypical = 0;
    double FZScale = 0;
    double FZOffset = 0;
};
