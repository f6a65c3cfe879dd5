#include "platform/evdev/TouchpadDecoder.h"

#include "platform/TouchpadDevice.h"

#include <linux/input.h>

#include <algorithm>
#include <limits>

namespace {

// A reading further than Width / OutlierMarginDivisor beyond the declared range is no position.
constexpr std::int64_t OutlierMarginDivisor = 4;
constexpr int MaxFingers = 5;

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
}

void TTouchpadDecoder::Reset() {
    *this = TTouchpadDecoder(FLayout);
}

bool TTouchpadDecoder::Feed(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    switch (type) {
    case EV_SYN:
        if (code == SYN_REPORT) {
            CompleteFrame();
            return true;
        }
        if (code == SYN_DROPPED)
            FContactChanged = true;
        // SYN_MT_REPORT only separates the contacts of MT protocol A; the pointer axes carry
        // what we follow.
        return false;
    case EV_KEY: {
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
        return false;
    }
    case EV_ABS:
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
        case ABS_MT_TRACKING_ID:
            FContactChanged = true;
            break;
        default:
            break;
        }
        return false;
    default:
        return false;
    }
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
    CompleteFrame();
}

int TTouchpadDecoder::Fingers() const {
    for (int fingers = MaxFingers; fingers > 0; --fingers)
        if ((FTools & (1u << (fingers - 1))) != 0)
            return fingers;
    return 0;
}

void TTouchpadDecoder::CompleteFrame() {
    const int fingers = Fingers();
    const bool touching = FTouch;
    const bool near = touching || fingers > 0;
    const bool newContact =
        FContactChanged || fingers != FLastFingers || (near && !FWasNear) || !near;
    if (newContact) {
        FXFilter.HeldValid = false;
        FYFilter.HeldValid = false;
    }
    const std::int32_t x = FXFilter.Filter(FX);
    const std::int32_t y = FYFilter.Filter(FY);
    const bool sameTouch = touching && FWasTouching && !newContact;

    FPacket.FingerState = touching ? FingerPresent : near ? FingerProximity : 0;
    FPacket.ButtonState =
        (FLeft ? PrimaryButton : 0) | (FRight ? SecondButton : 0) | (FMiddle ? MiddleButton : 0);
    FPacket.X = x;
    FPacket.Y = y;
    FPacket.Z = FLayout.Pressure.Present ? FPressure : touching ? 1 : 0;
    FPacket.XDelta = sameTouch ? Step(FLastX, x) : 0;
    FPacket.YDelta = sameTouch ? Step(FLastY, y) : 0;

    FWasTouching = touching;
    FWasNear = near;
    FLastFingers = fingers;
    FLastX = x;
    FLastY = y;
    FContactChanged = false;
}
