/*
 * Turns the input gathered during a frame into contacts that keep their index from one frame to
 * the next. For protocol A, EndReport collects reports in FReports and CompleteFrame has them
 * matched against FContacts. The single-touch pointer is written straight into contact 0, and
 * slots were already updated as their events came in. All three paths then share the last loop,
 * which settles landings. FActive says which entries of FContacts count; the others hold stale
 * data.
 */
#include "platform/evdev/ContactTracker.h"

#include <linux/input.h>

#include <bit>
#include <cstdlib>

namespace {

// A protocol A contact that moved further than Width / ReportMatchDivisor between two frames is
// another contact.
constexpr std::int64_t ReportMatchDivisor = 5;

std::int64_t Distance(std::int32_t a, std::int32_t b) {
    // Widened before subtracting, as the difference of two 32-bit values may not fit in 32 bits.
    return std::abs(std::int64_t{a} - b);
}

} // namespace

TContactTracker::TContactTracker(const TTouchpadLayout& layout)
    : FProtocol(layout.Protocol),
      FMatchLimit((std::int64_t{layout.X.Maximum} - layout.X.Minimum) / ReportMatchDivisor) {}

void TContactTracker::EndReport() {
    if (FProtocol != TContactProtocol::cpReports)
        return;
    // A report without a position is no contact; those beyond MaxContacts are dropped, so
    // FReportCount never runs past the array.
    if (FReportHasData && FReportCount < MaxContacts)
        FReports[static_cast<std::size_t>(FReportCount++)] = FReport;
    FReport = {};
    FReportHasData = false;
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
            // The distance is the sum of both axes: with an X range of 0 to 1000 the limit is 200,
            // so a move of 150 across and 60 down (210) counts as a new contact.
            const std::int64_t distance = Distance(old.X, report.X) + Distance(old.Y, report.Y);
            if (distance <= FMatchLimit && (best < 0 || distance < bestDistance)) {
                best = i;
                bestDistance = distance;
            }
        }
        // An old contact continues in one report at most; earlier reports choose first.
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
            // The report knows only this frame's values, so what was settled at landing is carried
            // over before it replaces the contact.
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
        // The lowest clear bit is the free index: with 0 and 2 taken (binary 101) it is 1. At most
        // MaxContacts reports exist, so one is always free.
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
        // A finger that stays down lands again when it may be another one, which renews its Order
        // and landing point.
        if (touch && (FActive == 0 || FChanged || fingersChanged))
            Begin(contact);
        FActive = touch ? 1 : 0;
    }
    for (std::uint32_t left = FActive; left != 0; left &= left - 1) {
        TTrackedContact& contact = FContacts[static_cast<std::size_t>(std::countr_zero(left))];
        // Landed lasts exactly one frame. The landing point is taken here because the position may
        // arrive after the contact began.
        contact.Landed = contact.Landing;
        if (contact.Landing) {
            contact.Landing = false;
            contact.LandX = contact.X;
            contact.LandY = contact.Y;
        }
    }
}
