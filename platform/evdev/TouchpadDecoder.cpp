#include "platform/evdev/TouchpadDecoder.h"

#include "platform/TouchpadDevice.h"

#include <linux/input.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// A reading further than Width / OutlierMarginDivisor beyond the declared range is no position.
constexpr std::int64_t OutlierMarginDivisor = 4;
// A protocol A contact that moved further than Width / ReportMatchDivisor between two frames is
// another contact.
constexpr std::int64_t ReportMatchDivisor = 5;
constexpr int MaxFingers = 5;
// How many frames of touches the make's typical touch counts as, before the pad's own are seen.
constexpr std::uint32_t PriorFrames = 64;

std::int32_t Step(std::int32_t from, std::int32_t to) {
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

std::int64_t Distance(std::int32_t a, std::int32_t b) {
    return std::abs(std::int64_t{a} - b);
}

} // namespace

void TTouchpadDecoder::TAxisFilter::Configure(const TTouchpadAxisRange& range) {
    Present = range.Present;
    Minimum = std::min(range.Minimum, range.Maximum);
    Maximum = std::max(range.Minimum, range.Maximum);
    const std::int64_t margin = (std::int64_t{Maximum} - Minimum) / OutlierMarginDivisor;
    AcceptLow = Minimum - margin;
    AcceptHigh = Maximum + margin;
    HeldValid = false;
}

std::int32_t TTouchpadDecoder::TAxisFilter::Filter(std::int32_t reading) {
    if (!Present)
        return reading;
    if (reading >= AcceptLow && reading <= AcceptHigh) {
        Held = reading;
        HeldValid = true;
        return reading;
    }
    return HeldValid ? Held : std::clamp(reading, Minimum, Maximum);
}

TTouchpadDecoder::TTouchpadDecoder(const TTouchpadLayout& layout) : FLayout(layout) {
    FXFilter.Configure(layout.X);
    FYFilter.Configure(layout.Y);
    if (layout.PressureFirmStep > 0) {
        const std::int64_t width = std::int64_t{layout.Pressure.Maximum} - layout.Pressure.Minimum;
        while (FBinShift < 32 && (width >> FBinShift) >= PressureBins)
            ++FBinShift;
        FZScale = 0.5 * ZPerMille / layout.PressureFirmStep;
        SetTypical(layout.PressureTypical);
        FPressureCounts[static_cast<std::size_t>(Bin(layout.PressureTypical))] = PriorFrames;
        FPressureTotal = PriorFrames;
    }
}

void TTouchpadDecoder::SetTypical(double typical) {
    FTypical = typical;
    FZOffset = 0.5 * ZPerMille - typical * FZScale;
}

// The median of the readings so far: the bin that holds it, at its middle.
void TTouchpadDecoder::LearnTypical() {
    std::uint64_t seen = 0;
    for (int bin = 0; bin < PressureBins; ++bin) {
        seen += FPressureCounts[static_cast<std::size_t>(bin)];
        if (2 * seen >= FPressureTotal) {
            const std::int64_t width = std::int64_t{1} << FBinShift;
            SetTypical(static_cast<double>(FLayout.Pressure.Minimum) +
                       static_cast<double>(bin * width) + static_cast<double>(width - 1) / 2);
            return;
        }
    }
}

std::int32_t TTouchpadDecoder::CalibratedZ(std::int32_t reading, bool touching) {
    if (FLayout.PressureFirmStep <= 0)
        return reading;
    if (!touching) {
        if (FWasTouching)
            LearnTypical();
        return 0;
    }
    ++FPressureCounts[static_cast<std::size_t>(Bin(reading))];
    ++FPressureTotal;
    const double z = reading * FZScale + FZOffset;
    return z <= 0 ? 0 : z >= 2 * ZPerMille ? 2 * ZPerMille : static_cast<std::int32_t>(z + 0.5);
}

void TTouchpadDecoder::Reset() {
    *this = TTouchpadDecoder(FLayout);
}

bool TTouchpadDecoder::Feed(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    if (type == EV_ABS) {
        // The contact the MT events are about: the current slot, or the report being built.
        const auto mtContact = [this]() -> TContact* {
            return FLayout.Protocol == TContactProtocol::cpReports ? &FReport
                   : FSlot >= 0 ? &FContacts[static_cast<std::size_t>(FSlot)]
                                : nullptr;
        };
        switch (code) {
        case ABS_X:
            FX = value;
            break;
        case ABS_Y:
            FY = value;
            break;
        case ABS_PRESSURE:
            FPressure = value;
            break;
        case ABS_MT_SLOT:
            FSlot = value >= 0 && value < MaxContacts ? value : -1;
            break;
        case ABS_MT_TRACKING_ID: {
            FContactChanged = true;
            TContact* contact = mtContact();
            if (FLayout.Protocol != TContactProtocol::cpSlots || contact == nullptr)
                break;
            FTracked |= 1u << FSlot;
            if (value >= 0) {
                contact->Order = ++FNextOrder;
                contact->Landing = true;
                FActive |= 1u << FSlot;
            } else {
                FActive &= ~(1u << FSlot);
            }
            break;
        }
        case ABS_MT_POSITION_X:
            if (TContact* contact = mtContact()) {
                contact->X = value;
                Touched(*contact);
            }
            break;
        case ABS_MT_POSITION_Y:
            if (TContact* contact = mtContact()) {
                contact->Y = value;
                Touched(*contact);
            }
            break;
        case ABS_MT_PRESSURE:
            if (TContact* contact = mtContact())
                contact->Pressure = value;
            break;
        case ABS_MT_TOUCH_MAJOR:
            if (TContact* contact = mtContact())
                contact->Size = value;
            break;
        default:
            break;
        }
        return false;
    }
    if (type == EV_SYN) {
        if (code == SYN_REPORT) {
            CompleteFrame();
            return true;
        }
        if (code == SYN_DROPPED) {
            FContactChanged = true;
            FLost = true;
        } else if (code == SYN_MT_REPORT && FLayout.Protocol == TContactProtocol::cpReports) {
            if (FReportHasData && FReportCount < MaxContacts)
                FReports[static_cast<std::size_t>(FReportCount++)] = FReport;
            FReport = {};
            FReportHasData = false;
        }
        return false;
    }
    if (type == EV_KEY) {
        const bool down = value != 0;
        if (const int fingers = ToolFingers(code); fingers != 0) {
            const unsigned bit = 1u << (fingers - 1);
            FTools = down ? (FTools | bit) : (FTools & ~bit);
            return false;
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
    return false;
}

void TTouchpadDecoder::Resync(const TTouchpadSnapshot& state) {
    FTouch = state.Touch;
    const int fingers = std::clamp(state.Fingers, 0, MaxFingers);
    FTools = fingers == 0 ? 0 : 1u << (fingers - 1);
    FLeft = state.Left;
    FRight = state.Right;
    FMiddle = state.Middle;
    FX = state.X;
    FY = state.Y;
    FPressure = state.Pressure;
    FContactChanged = true;
    FLost = true;
    CompleteFrame();
}

// A position came for the contact: a protocol A report has data; a slot that had no tracking id
// (its beginning was not seen, as in a stream joined mid-touch) is on the pad from now.
void TTouchpadDecoder::Touched(TContact& contact) {
    FReportHasData = true;
    if (FLayout.Protocol != TContactProtocol::cpSlots || FSlot < 0 || (FActive & (1u << FSlot)))
        return;
    if (FTracked & (1u << FSlot))
        return;
    contact.Order = ++FNextOrder;
    contact.Landing = true;
    FActive |= 1u << FSlot;
}

void TTouchpadDecoder::Land(TContact& contact) {
    contact.Landing = false;
    contact.LandX = contact.X;
    contact.LandY = contact.Y;
    contact.Resting = FLayout.RestingThumbs && contact.Y >= FLayout.ButtonAreaTop;
}

// Protocol A: each report of this frame continues the nearest contact of the last frame, if it
// is near enough; the others landed now.
void TTouchpadDecoder::MatchReports() {
    const std::int64_t limit =
        (std::int64_t{FLayout.X.Maximum} - FLayout.X.Minimum) / ReportMatchDivisor;
    std::uint32_t unmatched = FActive;
    std::uint32_t active = 0;
    std::array<TContact, MaxContacts> previous = FContacts;
    for (int r = 0; r < FReportCount; ++r) {
        const TContact& report = FReports[static_cast<std::size_t>(r)];
        int best = -1;
        std::int64_t bestDistance = 0;
        for (std::uint32_t left = unmatched; left != 0; left &= left - 1) {
            const int i = std::countr_zero(left);
            const TContact& old = previous[static_cast<std::size_t>(i)];
            const std::int64_t distance = Distance(old.X, report.X) + Distance(old.Y, report.Y);
            if (distance <= limit && (best < 0 || distance < bestDistance)) {
                best = i;
                bestDistance = distance;
            }
        }
        TContact& contact = FContacts[static_cast<std::size_t>(r)];
        if (best >= 0) {
            unmatched &= ~(1u << best);
            const TContact& old = previous[static_cast<std::size_t>(best)];
            contact = report;
            contact.Order = old.Order;
            contact.LandX = old.LandX;
            contact.LandY = old.LandY;
            contact.Resting = old.Resting;
        } else {
            contact = report;
            contact.Order = ++FNextOrder;
            contact.Landing = true;
            FContactChanged = true;
        }
        active |= 1u << r;
    }
    if (unmatched != 0)
        FContactChanged = true;
    FActive = active;
    FReportCount = 0;
    FReport = {};
    FReportHasData = false;
}

// The contact that plays: the latest to land that is no resting thumb; where all are resting,
// the latest of them (a lone contact always plays); -1 if none.
int TTouchpadDecoder::PlayingContact() const {
    int playing = -1;
    bool resting = true;
    std::uint32_t order = 0;
    for (std::uint32_t left = FActive; left != 0; left &= left - 1) {
        const int i = std::countr_zero(left);
        const TContact& contact = FContacts[static_cast<std::size_t>(i)];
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

// What a BTN_LEFT press that begins now stands for.
std::int32_t TTouchpadDecoder::ClickButton() const {
    if (!FLayout.SoftButtons)
        return PrimaryButton;
    const bool pointer = FLayout.Protocol == TContactProtocol::cpPointer;
    if (FLayout.ClickByFingerCount) {
        int fingers = Fingers();
        if (!pointer) {
            fingers = 0;
            for (std::uint32_t left = FActive; left != 0; left &= left - 1)
                fingers += !FContacts[static_cast<std::size_t>(std::countr_zero(left))].Resting;
        }
        return fingers == 2 ? SecondButton : fingers >= 3 ? MiddleButton : PrimaryButton;
    }
    bool inLeft = false;
    bool inMiddle = false;
    bool inRight = false;
    for (std::uint32_t left = FActive; left != 0; left &= left - 1) {
        const TContact& contact = FContacts[static_cast<std::size_t>(std::countr_zero(left))];
        if (contact.Y < FLayout.ButtonAreaTop)
            continue;
        if (contact.X >= FLayout.RightAreaLeft)
            inRight = true;
        else if (contact.X >= FLayout.MiddleAreaLeft)
            inMiddle = true;
        else
            inLeft = true;
    }
    if (inMiddle || (inLeft && inRight))
        return MiddleButton;
    return inRight ? SecondButton : PrimaryButton;
}

void TTouchpadDecoder::CompleteFrame() {
    const int fingers = Fingers();
    const bool pointer = FLayout.Protocol == TContactProtocol::cpPointer;
    if (FLayout.Protocol == TContactProtocol::cpReports)
        MatchReports();

    // With the pointer only, its one contact is on the pad while BTN_TOUCH is down; it lands
    // anew where the pointer may have jumped to another finger.
    if (pointer) {
        TContact& contact = FContacts[0];
        contact.X = FX;
        contact.Y = FY;
        contact.Pressure = FPressure;
        if (FTouch && (FActive == 0 || FContactChanged || fingers != FLastFingers)) {
            contact.Order = ++FNextOrder;
            contact.Landing = true;
        }
        FActive = FTouch ? 1 : 0;
    }

    // Land new contacts; a resting thumb that moves is a finger from then on.
    for (std::uint32_t left = FActive; left != 0; left &= left - 1) {
        TContact& contact = FContacts[static_cast<std::size_t>(std::countr_zero(left))];
        if (contact.Landing)
            Land(contact);
        else if (contact.Resting && (Distance(contact.X, contact.LandX) > FLayout.ThumbMoveLimit ||
                                     Distance(contact.Y, contact.LandY) > FLayout.ThumbMoveLimit ||
                                     contact.Y < FLayout.ButtonAreaTop))
            contact.Resting = false;
    }

    const int playing = PlayingContact();
    const bool touching = FTouch && playing >= 0;
    const bool near = FTouch || fingers > 0 || FActive != 0;
    const std::uint32_t playingOrder =
        playing >= 0 ? FContacts[static_cast<std::size_t>(playing)].Order : 0;
    const bool newContact =
        pointer ? (FContactChanged || fingers != FLastFingers || (near && !FWasNear) || !near)
                : (FLost || playingOrder != FLastPlayingOrder || !touching);
    if (newContact) {
        FXFilter.HeldValid = false;
        FYFilter.HeldValid = false;
    }
    std::int32_t x = FLastX;
    std::int32_t y = FLastY;
    if (pointer) {
        x = FXFilter.Filter(FX);
        y = FYFilter.Filter(FY);
    } else if (playing >= 0) {
        const TContact& contact = FContacts[static_cast<std::size_t>(playing)];
        x = FXFilter.Filter(contact.X);
        y = FYFilter.Filter(contact.Y);
    }
    const bool sameTouch = touching && FWasTouching && !newContact;

    std::int32_t z = 0;
    switch (FLayout.PressureSource) {
    case TPressureSource::psPressure:
        if (!FLayout.Pressure.Present)
            z = touching ? 1 : 0;
        else if (FLayout.MtPressure && !pointer)
            z = playing >= 0 ? FContacts[static_cast<std::size_t>(playing)].Pressure : 0;
        else
            z = FPressure;
        break;
    case TPressureSource::psTouchSize:
        z = playing >= 0 ? FContacts[static_cast<std::size_t>(playing)].Size : 0;
        break;
    case TPressureSource::psNone:
        z = touching ? 1 : 0;
        break;
    }
    if (FLayout.PressureSource != TPressureSource::psNone && FLayout.Pressure.Present)
        z = CalibratedZ(z, touching);

    if (FLeft && !FWasLeft)
        FClickButton = ClickButton();
    FPacket.FingerState = touching ? FingerPresent : near ? FingerProximity : 0;
    FPacket.ButtonState =
        (FLeft ? FClickButton : 0) | (FRight ? SecondButton : 0) | (FMiddle ? MiddleButton : 0);
    FPacket.X = x;
    FPacket.Y = y;
    FPacket.Z = z;
    FPacket.XDelta = sameTouch ? Step(FLastX, x) : 0;
    FPacket.YDelta = sameTouch ? Step(FLastY, y) : 0;

    FWasTouching = touching;
    FWasNear = near;
    FWasLeft = FLeft;
    FLastFingers = fingers;
    FLastPlayingOrder = playingOrder;
    FLastX = x;
    FLastY = y;
    FContactChanged = false;
    FLost = false;
}
