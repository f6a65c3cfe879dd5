#pragma once

#include "platform/evdev/ContactTracker.h"
#include "platform/evdev/TouchpadLayout.h"
#include "ports/TouchpadDevice.h"

#include <linux/input.h>

#include <bit>
#include <cstdint>

// Tells fingers from thumbs and palms, as libinput's thumb rules have it.
//
// Decisions:
// - A resting thumb is a clickpad contact that landed in the bottom button area and has not
//   moved from there: it plays only while no other contact is on the pad (TContactTracker picks
//   the player), and it does not count as a finger of a click by finger count. Once it moves
//   further than the layout's ThumbMoveLimit from where it landed, or leaves the button area, it
//   is a finger from then on.
// - A palm is what the kernel marks MT_TOOL_PALM. A palm is reported in the frame's contacts;
//   the one-finger packet still follows it like any contact, as it always has.
inline std::int64_t ThumbDistance(std::int32_t a, std::int32_t b) {
    return a > b ? std::int64_t{a} - b : std::int64_t{b} - a;
}

class TThumbPalmRules {
public:
    explicit TThumbPalmRules(const TTouchpadLayout& layout = {});

    // Decides, for each contact on the pad after the frame, whether it rests as a thumb.
    void Update(TContactTracker& contacts) const;
    TContactKind KindOf(const TTrackedContact& contact) const {
        if (contact.ToolType == MT_TOOL_PALM)
            return TContactKind::ckPalm;
        return contact.Resting ? TContactKind::ckThumb : TContactKind::ckFinger;
    }

private:
    bool FRestingThumbs = false;
    std::int32_t FButtonAreaTop = 0;
    std::int32_t FMoveLimit = 0;
};

// Runs every frame: inline.
inline void TThumbPalmRules::Update(TContactTracker& contacts) const {
    for (std::uint32_t left = contacts.Active(); left != 0; left &= left - 1) {
        TTrackedContact& contact = contacts.Contact(std::countr_zero(left));
        if (contact.Landed)
            contact.Resting = FRestingThumbs && contact.Y >= FButtonAreaTop;
        else if (contact.Resting && (ThumbDistance(contact.X, contact.LandX) > FMoveLimit ||
                                     ThumbDistance(contact.Y, contact.LandY) > FMoveLimit ||
                                     contact.Y < FButtonAreaTop))
            contact.Resting = false;
    }
}
