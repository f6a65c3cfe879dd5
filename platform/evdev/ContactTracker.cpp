#include "platform/evdev/ContactTracker.h"

#include <linux/input.h>

#include <bit>
#include <cstdlib>

namespace {

// A protocol A contact that moved further than Width / ReportMatchDivisor between two frames is
// another contact.
constexpr std::int64_t ReportMatchDivisor = 5;

std::int64_t Distance(std::int32_t a, std::int32_t b) {
    return std::abs(std::int64_t{a} - b);
}

} // namespace

TContactTracker::TContactTracker(const TTouchpadLayout& layout)
    : FProtocol(layout.Protocol),
      FMatchLimit((std::int64_t{layout.X.Maximum} - layout.X.Minimum) / ReportMatchDivisor) {}

// The contact the MT events are about: the current slot, or the report being built.
TTrackedContact* TContactTracker::MtContact() {
    return FProtocol == TContactProtocol::cpReports ? &FReport
           : FSlot >= 0                             ? &FContacts[static_cast<std::size_t>(FSlot)]
                                                    : nullptr;
}

void TContactTracker::Begin(TTrackedContact& contact) {
    contact.Order = ++FNextOrder;
    contact.Landing = true;
}

void TContactTracker::FeedAbs(std::uint16_t code, std::int32_t value) {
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

void TContactTracker::EndReport() {
    if (FProtocol != TContactProtocol::cpReports)
        return;
    if (FReportHasData && FReportCount < MaxContacts)
        FReports[static_cast<std::size_t>(FReportCount++)] = FReport;
    FReport = {};
    FReportHasData = false;
}

// A position came for the contact: a protocol A report has data; a slot that had no tracking id
// (its beginning was not seen, as in a stream joined mid-touch) is on the pad from now.
void TContactTracker::Touched(TTrackedContact& contact) {
    FReportHasData = true;
    if (FProtocol != TContactProtocol::cpSlots || FSlot < 0 || (FActive & (1u << FSlot)))
        return;
    if (FTracked & (1u << FSlot))
        return;
    Begin(contact);
    FActive |= 1u << FSlot;
}

// Protocol A: each report of this frame continues the nearest contact of the last frame, if it
// is near enough, under its index; the others landed now and take the free indices.
void TContactTracker::MatchReports() {
    std::uint32_t unmatched = FActive;
    std::array<int, MaxContacts> matches{};
    for (int r = 0; r < FReportCount; ++r) {
        const TTrackedContact& report = FReports[static_cast<std::size_t>(r)];
        int best = -1;
        std::int64_t bestDistance = 0;
        for (std::uint32_t left = unmatched; left != 0; left &= left - 1) {
            const int i = std::countr_zero(left);
            const TTrackedContact& old = FContacts[static_cast<std::size_t>(i)];
            const std::int64_t distance = Distance(old.X, report.X) + Distance(old.Y, report.Y);
            if (distance <= FMatchLimit && (best < 0 || distance < bestDistance)) {
                best = i;
                bestDistance = distance;
            }
        }
        if (best >= 0)
            unmatched &= ~(1u << best);
        matches[static_cast<std::size_t>(r)] = best;
    }
    if (unmatched != 0)
        FChanged = true;
    std::uint32_t active = 0;
    for (int r = 0; r < FReportCount; ++r) {
        const int best = matches[static_cast<std::size_t>(r)];
        if (best >= 0) {
            TTrackedContact& contact = FContacts[static_cast<std::size_t>(best)];
            TTrackedContact next = FReports[static_cast<std::size_t>(r)];
            next.Order = contact.Order;
            next.LandX = contact.LandX;
            next.LandY = contact.LandY;
            next.Resting = contact.Resting;
            contact = next;
            active |= 1u << best;
        }
    }
    std::uint32_t taken = active;
    for (int r = 0; r < FReportCount; ++r) {
        if (matches[static_cast<std::size_t>(r)] >= 0)
            continue;
        const int index = std::countr_zero(~taken);
        TTrackedContact& contact = FContacts[static_cast<std::size_t>(index)];
        contact = FReports[static_cast<std::size_t>(r)];
        Begin(contact);
        FChanged = true;
        taken |= 1u << index;
    }
    FActive = taken;
    FReportCount = 0;
    FReport = {};
    FReportHasData = false;
}

void TContactTracker::CompleteFrame(bool touch, bool fingersChanged, std::int32_t x, std::int32_t y,
                                    std::int32_t pressure) {
    if (FProtocol == TContactProtocol::cpReports)
        MatchReports();
    if (FProtocol == TContactProtocol::cpPointer) {
        TTrackedContact& contact = FContacts[0];
        contact.X = x;
        contact.Y = y;
        contact.Pressure = pressure;
        if (touch && (FActive == 0 || FChanged || fingersChanged))
            Begin(contact);
        FActive = touch ? 1 : 0;
    }
    for (std::uint32_t left = FActive; left != 0; left &= left - 1) {
        TTrackedContact& contact = FContacts[static_cast<std::size_t>(std::countr_zero(left))];
        contact.Landed = contact.Landing;
        if (contact.Landing) {
            contact.Landing = false;
            contact.LandX = contact.X;
            contact.LandY = contact.Y;
        }
    }
}

int TContactTracker::Playing() const {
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
