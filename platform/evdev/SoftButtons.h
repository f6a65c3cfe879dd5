#pragma once

#include "platform/evdev/ContactTracker.h"
#include "platform/evdev/PacketBits.h"
#include "platform/evdev/TouchpadLayout.h"
#include "ports/TouchpadDevice.h"

#include <cstdint>

// The packet's button bits, with a clickpad's second and middle buttons made from where or how
// many fingers press.
//
// Decisions:
// - BTN_LEFT is the primary button and BTN_RIGHT the second, except on clickpads without a
//   BTN_RIGHT of their own, where the kernel reports every press as BTN_LEFT: there the press is
//   the second button when a finger is in the bottom-right software-button area, or, on
//   click-by-finger-count pads (Apple), when two fingers press; the middle area (or a left and a
//   right finger at once) or three fingers make the middle button. Resting thumbs do not count
//   as fingers of the click.
// - The choice is made when the press begins and holds until it ends, so a finger that moves
//   while pressing does not change the button.
// - The middle button (bit 2, MiddleButton) is ignored by the pad: on the pads that have it, it
//   is a third physical button or a three-finger click, and neither should press the pad's
//   button or switch the pad off. Scroll buttons (BTN_0, BTN_1...) are not reported.
class TSoftButtons {
public:
    explicit TSoftButtons(const TTouchpadLayout& layout = {});

    // The button bits of a completed frame; fingers is the BTN_TOOL_* finger count.
    std::int32_t Buttons(bool left, bool right, bool middle, const TContactTracker& contacts,
                         int fingers);

private:
    std::int32_t ClickButton(const TContactTracker& contacts, int fingers) const;

    bool FSoftButtons = false;
    bool FClickByFingerCount = false;
    bool FPointer = true;
    std::int32_t FButtonAreaTop = 0;
    std::int32_t FMiddleAreaLeft = 0;
    std::int32_t FRightAreaLeft = 0;

    bool FWasLeft = false;
    std::int32_t FClickButton = 0; // what the BTN_LEFT press that is down stands for
};

// Runs every frame: inline.
inline std::int32_t TSoftButtons::Buttons(bool left, bool right, bool middle,
                                          const TContactTracker& contacts, int fingers) {
    if (left && !FWasLeft)
        FClickButton = ClickButton(contacts, fingers);
    FWasLeft = left;
    return (left ? FClickButton : 0) | (right ? SecondButton : 0) | (middle ? MiddleButton : 0);
}
