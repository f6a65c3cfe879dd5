#pragma once

#include "platform/evdev/TouchpadLayout.h"

#include <linux/input.h>

#include <array>
#include <bit>
#include <cstdint>

// One contact on the pad: a slot's, a protocol A report's, or the single-touch pointer's.
struct TTrackedContact {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Pressure = 0; // ABS_MT_PRESSURE
    std::int32_t Size = 0;     // ABS_MT_TOUCH_MAJOR
    std::int32_t ToolType = 0; // ABS_MT_TOOL_TYPE: MT_TOOL_FINGER, MT_TOOL_PALM...
    std::int32_t LandX = 0;
    std::int32_t LandY = 0;
    std::uint32_t Order = 0; // landing order: higher landed later
    bool Landing = false;    // landed since the last frame; its position is still coming
    bool Landed = false;     // landed in the frame just completed
    bool Resting = false;    // a thumb resting in the button area (TThumbPalmRules decides)
};

// Follows the contacts on the pad from frame to frame and picks the one that plays.
//
// Decisions:
// - Slots (protocol B) are contacts by number, on the pad from their tracking id to its -1. A
//   slot whose beginning was not seen (a stream joined mid-touch) is on the pad from its first
//   position. Slots beyond MaxContacts are ignored.
// - Protocol A's anonymous contacts are matched from frame to frame: each report continues the
//   nearest contact of the last frame within a fifth of the X range, and keeps its index (the
//   slot it is listed under); the others landed now, at the lowest free index.
// - Without multi-touch the single-touch pointer is the one contact, on the pad while BTN_TOUCH
//   is down; it lands anew when the finger count or a tracking id changes or events were lost,
//   as the pointer may then have jumped to another finger.
// - The playing contact is the latest to land that is no resting thumb; where all are resting,
//   the latest of them (a lone contact always plays). The pad follows one finger.
class TContactTracker {
public:
    static constexpr int MaxContacts = 16;

    explicit TContactTracker(const TTouchpadLayout& layout = {});

    // The ABS_MT_* events; others are ignored.
    [[gnu::always_inline]] void FeedAbs(std::uint16_t code, std::int32_t value);
    // SYN_MT_REPORT: protocol A's report being built is complete.
    void EndReport();
    // Tracking ids changed or events were lost: who is who may have changed.
    void MarkChanged() { FChanged = true; }

    // Brings the contacts up to the frame's end: matches protocol A's reports, sets the pointer's
    // contact from the single-touch state, lands new contacts.
    void CompleteFrame(bool touch, bool fingersChanged, std::int32_t x, std::int32_t y,
                       std::int32_t pressure);
    // Whether who is who may have changed since the last frame; cleared by FrameDone.
    bool Changed() const { return FChanged; }
    void FrameDone() { FChanged = false; }

    // Bit i set while contact i is on the pad.
    std::uint32_t Active() const { return FActive; }
    TTrackedContact& Contact(int index) { return FContacts[static_cast<std::size_t>(index)]; }
    const TTrackedContact& Contact(int index) const {
        return FContacts[static_cast<std::size_t>(index)];
    }
    // The index of the contact that plays, -1 if none.
    int Playing() const;

private:
    TTrackedContact* MtContact();
    void Touched(TTrackedContact& contact);
    void Begin(TTrackedContact& contact);
    void MatchReports();

    TContactProtocol FProtocol = TContactProtocol::cpPointer;
    std::int64_t FMatchLimit = 0; // protocol A: the furthest a contact moves between frames

    std::array<TTrackedContact, MaxContacts> FContacts{};
    std::uint32_t FActive = 0;
    std::uint32_t FTracked = 0; // slots whose tracking ids we have seen
    int FSlot = 0;              // -1: a slot number beyond MaxContacts, whose events are ignored
    bool FChanged = false;
    std::uint32_t FNextOrder = 0;

    // Protocol A: this frame's reports, matched into FContacts at the frame's end.
    std::array<TTrackedContact, MaxContacts> FReports{};
    int FReportCount = 0;
    TTrackedContact FReport;
    bool FReportHasData = false;
};

// The per-event work, inline: it runs for every event of a multi-touch pad.

// The contact the MT events are about: the current slot, or the report being built.
inline TTrackedContact* TContactTracker::MtContact() {
    return FProtocol == TContactProtocol::cpReports ? &FReport
           : FSlot >= 0                             ? &FContacts[static_cast<std::size_t>(FSlot)]
                                                    : nullptr;
}

inline void TContactTracker::Begin(TTrackedContact& contact) {
    contact.Order = ++FNextOrder;
    contact.Landing = true;
}

inline void TContactTracker::FeedAbs(std::uint16_t code, std::int32_t value) {
    switch (code) {
    case ABS_MT_SLOT:
        FSlot = value >= 0 && value < MaxContacts ? value : -1;
        break;
    case ABS_MT_TRACKING_ID: {
        FChanged = true;
        TTrackedContact* contact = MtContact();
        if (FProtocol != TContactProtocol::cpSlots || contact == nullptr)
            break;
        FTracked |= 1u << FSlot;
        if (value >= 0) {
            Begin(*contact);
            FActive |= 1u << FSlot;
        } else {
            FActive &= ~(1u << FSlot);
        }
        break;
    }
    case ABS_MT_POSITION_X:
        if (TTrackedContact* contact = MtContact()) {
            contact->X = value;
            Touched(*contact);
        }
        break;
    case ABS_MT_POSITION_Y:
        if (TTrackedContact* contact = MtContact()) {
            contact->Y = value;
            Touched(*contact);
        }
        break;
    case ABS_MT_PRESSURE:
        if (TTrackedContact* contact = MtContact())
            contact->Pressure = value;
        break;
    case ABS_MT_TOUCH_MAJOR:
        if (TTrackedContact* contact = MtContact())
            contact->Size = value;
        break;
    case ABS_MT_TOOL_TYPE:
        if (TTrackedContact* contact = MtContact())
            contact->ToolType = value;
        break;
    default:
        break;
    }
}

// A position came for the contact: a protocol A report has data; a slot that had no tracking id
// (its beginning was not seen, as in a stream joined mid-touch) is on the pad from now.
inline void TContactTracker::Touched(TTrackedContact& contact) {
    FReportHasData = true;
    if (FProtocol != TContactProtocol::cpSlots || FSlot < 0 || (FActive & (1u << FSlot)))
        return;
    if (FTracked & (1u << FSlot))
        return;
    Begin(contact);
    FActive |= 1u << FSlot;
}

inline int TContactTracker::Playing() const {
    int playing = -1;
    bool resting = true;
    std::uint32_t order = 0;
    for (std::uint32_t left = FActive; left != 0; left &= left - 1) {
        const int i = std::countr_zero(left);
        const TTrackedContact& contact = FContacts[static_cast<std::size_t>(i)];
        const bool better = playing < 0 || (resting && !contact.Resting) ||
                            (resting == contact.Resting && contact.Order > order);
        if (better) {
            playing = i;
            resting = contact.Resting;
            order = contact.Order;
        }
    }
    return playing;
}
