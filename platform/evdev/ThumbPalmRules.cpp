#include "platform/evdev/ThumbPalmRules.h"

#include <linux/input.h>

#include <bit>
#include <cstdlib>

namespace {

std::int64_t Distance(std::int32_t a, std::int32_t b) {
    return std::abs(std::int64_t{a} - b);
}

} // namespace

TThumbPalmRules::TThumbPalmRules(const TTouchpadLayout& layout)
    : FRestingThumbs(layout.RestingThumbs), FButtonAreaTop(layout.ButtonAreaTop),
      FMoveLimit(layout.ThumbMoveLimit) {}

void TThumbPalmRules::Update(TContactTracker& contacts) const {
    for (std::uint32_t left = contacts.Active(); left != 0; left &= left - 1) {
        TTrackedContact& contact = contacts.Contact(std::countr_zero(left));
        if (contact.Landed)
            contact.Resting = FRestingThumbs && contact.Y >= FButtonAreaTop;
        else if (contact.Resting &&
                 (Distance(contact.X, contact.LandX) > FMoveLimit ||
                  Distance(contact.Y, contact.LandY) > FMoveLimit || contact.Y < FButtonAreaTop))
            contact.Resting = false;
    }
}

TContactKind TThumbPalmRules::KindOf(const TTrackedContact& contact) const {
    if (contact.ToolType == MT_TOOL_PALM)
        return TContactKind::ckPalm;
    return contact.Resting ? TContactKind::ckThumb : TContactKind::ckFinger;
}
