/*
 * Gathers touchpad input events into stored device state and builds one packet from it whenever a
 * report ends. Feed records axes, tools and buttons and leaves the other ABS codes to the contact
 * tracker; Resync fills the same fields from a snapshot, and both end a frame in CompleteFrame.
 * That filters the playing contact's position, compares it with the previous frame to decide on
 * steps, and has ListContacts add the rest. The FWas and FLast values are replaced only after the
 * packet is built, since the comparisons need them.
 */
#include "platform/evdev/TouchpadDecoder.h"

#include "ports/TouchpadDevice.h"

#include <linux/input.h>

#include <algorithm>
#include <bit>
#include <limits>

namespace {

constexpr int MaxFingers = 5;

std::int32_t Step(std::int32_t from, std::int32_t to) {
    // Subtracted in 64 bits because 32 can overflow: from -2000000000 to 2000000000 is 4000000000,
    // returned as 2147483647.
    const std::int64_t step = std::int64_t{to} - from;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        step, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// BTN_TOOL_* code to the finger count it stands for, 0 for other codes.
int ToolFingers(std::uint16_t code) {
    switch (code) {
    case BTN_TOOL_FINGER:
        return 1;
    case BTN_TOOL_DOUBLETAP:
        return 2;
    case BTN_TOOL_TRIPLETAP:
        return 3;
    case BTN_TOOL_QUADTAP:
        return 4;
    case BTN_TOOL_QUINTTAP:
        return 5;
    default:
        return 0;
    }
}

} // namespace

TTouchpadDecoder::TTouchpadDecoder(const TTouchpadLayout& layout)
    : FLayout(layout), FContacts(layout), FThumbs(layout), FButtons(layout),
      FPressureCalibration(layout), FXFilter(layout.X), FYFilter(layout.Y),
      FPointer(layout.Protocol == TContactProtocol::cpPointer),
      FCalibrates(layout.PressureSource != TPressureSource::psNone && layout.Pressure.Present) {}

void TTouchpadDecoder::Reset() {
    *this = TTouchpadDecoder(FLayout);
}

bool TTouchpadDecoder::Feed(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    switch (type) {
    case EV_ABS:
        if (code == ABS_X)
            FX = value;
        else if (code == ABS_Y)
            FY = value;
        else if (code == ABS_PRESSURE)
            FPressure = value;
        else
            FContacts.FeedAbs(code, value);
        return false;
    case EV_SYN:
        if (code == SYN_REPORT) {
            CompleteFrame();
            return true;
        }
        if (code == SYN_DROPPED) {
            // Both marks are needed: CompleteFrame tests FLost for the contact protocols, but
            // FContacts.Changed() for the single-touch pointer.
            FContacts.MarkChanged();
            FLost = true;
        } else if (code == SYN_MT_REPORT) {
            FContacts.EndReport();
        }
        return false;
    case EV_KEY:
        FeedKey(code, value != 0);
        return false;
    default:
        return false;
    }
}

void TTouchpadDecoder::FeedKey(std::uint16_t code, bool down) {
    if (const int fingers = ToolFingers(code); fingers != 0) {
        // One bit for each count, so the order of events within a change does not matter: with
        // FINGER and DOUBLETAP both down FTools is 0b11 and Fingers() gives 2; releasing DOUBLETAP
        // leaves 0b01, one finger.
        const unsigned bit = 1u << (fingers - 1);
        FTools = down ? (FTools | bit) : (FTools & ~bit);
        return;
    }
    switch (code) {
    case BTN_TOUCH:
        FTouch = down;
        break;
    case BTN_LEFT:
        FLeft = down;
        break;
    case BTN_RIGHT:
        FRight = down;
        break;
    case BTN_MIDDLE:
        FMiddle = down;
        break;
    default:
        break;
    }
}

void TTouchpadDecoder::Resync(const TTouchpadSnapshot& state) {
    FTouch = state.Touch;
    // The clamp keeps the shift below within 0..4. One bit is enough, as Fingers() reads only the
    // highest: 3 fingers give 1u << 2 = 4, whose bit width is 3.
    const int fingers = std::clamp(state.Fingers, 0, MaxFingers);
    FTools = fingers == 0 ? 0 : 1u << (fingers - 1);
    FLeft = state.Left;
    FRight = state.Right;
    FMiddle = state.Middle;
    FX = state.X;
    FY = state.Y;
    FPressure = state.Pressure;
    FContacts.MarkChanged();
    FLost = true;
    CompleteFrame();
}

std::int32_t TTouchpadDecoder::ZReading(const TTrackedContact* contact, bool touching) const {
    switch (FLayout.PressureSource) {
    case TPressureSource::psPressure:
        if (!FLayout.Pressure.Present)
            return touching ? 1 : 0;
        // A contact's own pressure is used only with a contact protocol; otherwise FPressure, the
        // pad's single reading, serves the listed contacts alike.
        if (FLayout.MtPressure && !FPointer)
            return contact != nullptr ? contact->Pressure : 0;
        return FPressure;
    case TPressureSource::psTouchSize:
        return contact != nullptr ? contact->Size : 0;
    case TPressureSource::psNone:
        break;
    }
    return touching ? 1 : 0;
}

// Every contact on the pad while BTN_TOUCH is down, in slot order. The playing one is the
// packet's position and Z; each other keeps its own held position through the axis filter.
// Where more are on the pad than a packet holds (slots go to 16), the playing one keeps its
// place and the highest of the others are left out.
void TTouchpadDecoder::ListContacts(int playing) {
    FPacket.ContactCount = 0;
    if (!FTouch)
        return;
    for (std::uint32_t left = FContacts.Active(); left != 0; left &= left - 1) {
        const int slot = std::countr_zero(left);
        const TTrackedContact& contact = FContacts.Contact(slot);
        THeldPosition& held = FContactHeld[static_cast<std::size_t>(slot)];
        TTouchContact entry{.Slot = slot, .Kind = FThumbs.KindOf(contact)};
        if (slot == playing) {
            // Kept in the slot's own entry too, so filtering goes on from the same held position
            // if another contact takes over playing.
            held = FPlayingHeld;
            entry.X = FPacket.X;
            entry.Y = FPacket.Y;
            entry.Z = FPacket.Z;
        } else {
            // Slots are reused; without this a new finger would be filtered against the position
            // the old one left behind.
            if (contact.Landed || FLost)
                held = {};
            entry.X = FXFilter.Filter(contact.X, held.X);
            entry.Y = FYFilter.Filter(contact.Y, held.Y);
            entry.Z = ZReading(&contact, true);
            if (FCalibrates)
                entry.Z = FPressureCalibration.Calibrated(entry.Z);
        }
        // A slot below the playing one may fill all places but one, which stays free for the
        // playing contact still to come. With none playing (-1) the whole list is open.
        const int room = MaxTouchContacts - (slot < playing ? 1 : 0);
        if (slot == playing || FPacket.ContactCount < room)
            FPacket.Contacts[static_cast<std::size_t>(FPacket.ContactCount++)] = entry;
    }
}

void TTouchpadDecoder::CompleteFrame() {
    const int fingers = Fingers();
    FContacts.CompleteFrame(FTouch, fingers != FLastFingers, FX, FY, FPressure);
    FThumbs.Update(FContacts);

    const int playing = FContacts.Playing();
    const TTrackedContact* player = playing >= 0 ? &FContacts.Contact(playing) : nullptr;
    const bool touching = FTouch && player != nullptr;
    const bool near = FTouch || fingers > 0 || FContacts.Active() != 0;
    const std::uint32_t playingOrder = player != nullptr ? player->Order : 0;
    // True clears the held position and zeroes the steps. A frame away from the pad counts as new
    // for the pointer, and one without a touch for the contact protocols, so nothing held survives
    // a lift.
    const bool newContact =
        FPointer ? (FContacts.Changed() || fingers != FLastFingers || (near && !FWasNear) || !near)
                 : (FLost || playingOrder != FLastPlayingOrder || !touching);
    if (newContact)
        FPlayingHeld = {};
    // The pointer's position counts even while only near; otherwise the playing contact's, or
    // the last one when none plays.
    const TTrackedContact* position = FPointer ? &FContacts.Contact(0) : player;
    const std::int32_t x = position ? FXFilter.Filter(position->X, FPlayingHeld.X) : FLastX;
    const std::int32_t y = position ? FYFilter.Filter(position->Y, FPlayingHeld.Y) : FLastY;
    // A step needs a touch in both frames: landing at 3000 after a lift at 1000 gives 0, then
    // moving to 3040 gives 40.
    const bool sameTouch = touching && FWasTouching && !newContact;
    std::int32_t z = ZReading(player, touching);
    if (FCalibrates)
        z = FPressureCalibration.Frame(z, touching, FWasTouching);

    FPacket.FingerState = touching ? FingerPresent : near ? FingerProximity : 0;
    FPacket.ButtonState = FButtons.Buttons(FLeft, FRight, FMiddle, FContacts, fingers);
    FPacket.X = x;
    FPacket.Y = y;
    FPacket.Z = z;
    FPacket.XDelta = sameTouch ? Step(FLastX, x) : 0;
    FPacket.YDelta = sameTouch ? Step(FLastY, y) : 0;
    // Needs X, Y and Z already in the packet and FPlayingHeld up to date, as it copies them for
    // the playing slot, and FLost not yet cleared, as it resets the other held positions.
    ListContacts(playing);

    FWasTouching = touching;
    FWasNear = near;
    FLastFingers = fingers;
    FLastPlayingOrder = playingOrder;
    FLastX = x;
    FLastY = y;
    FContacts.FrameDone();
    FLost = false;
}
