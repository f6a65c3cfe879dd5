#include "platform/evdev/TouchpadLayout.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// The Z calibration of a make, on the axis its Z comes from: the reading of a typical touch
// (Z = 0.5 until the pad's own typical touch is learnt) and how much more a firm press (Z = 1)
// reads.
struct TMakeCalibration {
    const char* Make;
    std::uint16_t Bus; // 0: any
    std::uint16_t Vendor;
    std::uint16_t Product; // 0: any
    bool TouchSize;        // Z from the contact size even where there is a pressure axis
    std::int32_t Typical;
    std::int32_t FirmStep;
};

constexpr std::uint16_t BusI8042 = 0x11;
constexpr std::uint16_t PsVendor = 0x0002; // the kernel's PS/2 protocol drivers
constexpr std::uint16_t AppleVendor = 0x05ac;

// Measured on the recordings of these makes (tests/data/touchpad): Synaptics PS/2 pads touch
// at 55..65 of 0..255 and press firmly 6..17 above their own typical touch (its documentation
// calls 30 a very light finger and 80 a normal one); Cypress at 72, firm at 110; Apple pads by
// contact size, as libinput's Apple quirk does (a touch from size 150), typically 550, firm 640.
constexpr TMakeCalibration Makes[] = {
    {"Synaptics PS/2", BusI8042, PsVendor, 0x0007, false, 60, 8},
    {"Cypress PS/2", BusI8042, PsVendor, 0x0011, false, 65, 20},
    {"Apple", 0, AppleVendor, 0, true, 450, 100},
};

// Without a make of our own: a typical touch at a quarter of the range, a firm press 6% of the
// range above it (Synaptics: 60 and 8 on 0..255); by contact size, 8%.
constexpr double DefaultTypicalShare = 0.25;
constexpr double DefaultFirmStepShare = 0.06;
constexpr double DefaultSizeFirmStepShare = 0.08;

// libinput's software buttons: the bottom 10 mm, or 15% of the height where that is less or the
// resolution is unknown; the middle button is the centre 25% of the width, the second button
// the part right of it.
constexpr double ButtonAreaShare = 0.15;
constexpr std::int32_t ButtonAreaMm = 10;
constexpr double MiddleAreaLeftShare = 0.375;
constexpr double RightAreaLeftShare = 0.625;
// A resting thumb that moves further than this (3 mm, or 3% of the width) plays.
constexpr std::int32_t ThumbMoveMm = 3;
constexpr double ThumbMoveShare = 0.03;

const TMakeCalibration* MakeOf(const TInputDescription& description) {
    for (const TMakeCalibration& make : Makes)
        if ((make.Bus == 0 || make.Bus == description.Bus) && make.Vendor == description.Vendor &&
            (make.Product == 0 || make.Product == description.Product))
            return &make;
    return nullptr;
}

std::int64_t Width(const TTouchpadAxisRange& axis) {
    return std::int64_t{axis.Maximum} - axis.Minimum;
}

std::int32_t Share(const TTouchpadAxisRange& axis, double share) {
    return static_cast<std::int32_t>(axis.Minimum + static_cast<double>(Width(axis)) * share);
}

} // namespace

TTouchpadLayout TouchpadLayoutOf(const TInputDescription& description) {
    const auto has = [&description](unsigned code) { return description.Axes.test(code); };
    const auto axis = [&description, &has](unsigned code) {
        const TInputAbsInfo& info = description.Abs[code];
        return TTouchpadAxisRange{has(code), info.Minimum, info.Maximum, info.Resolution};
    };
    TTouchpadLayout layout;
    const bool multiTouch = has(ABS_MT_POSITION_X) && has(ABS_MT_POSITION_Y) &&
                            !description.Properties.test(INPUT_PROP_SEMI_MT);
    if (multiTouch) {
        layout.Protocol =
            has(ABS_MT_SLOT) ? TContactProtocol::cpSlots : TContactProtocol::cpReports;
        layout.X = axis(ABS_MT_POSITION_X);
        layout.Y = axis(ABS_MT_POSITION_Y);
    } else {
        layout.X = axis(ABS_X);
        layout.Y = axis(ABS_Y);
    }

    // Z: the contact's pressure; its size where there is none (or the make says so); then the
    // single-touch pressure; else none.
    const TMakeCalibration* make = MakeOf(description);
    const bool size = multiTouch && has(ABS_MT_TOUCH_MAJOR);
    if (multiTouch && has(ABS_MT_PRESSURE) && !(make != nullptr && make->TouchSize && size)) {
        layout.PressureSource = TPressureSource::psPressure;
        layout.MtPressure = true;
        layout.Pressure = axis(ABS_MT_PRESSURE);
    } else if (size) {
        layout.PressureSource = TPressureSource::psTouchSize;
        layout.Pressure = axis(ABS_MT_TOUCH_MAJOR);
    } else if (has(ABS_PRESSURE)) {
        layout.PressureSource = TPressureSource::psPressure;
        layout.Pressure = axis(ABS_PRESSURE);
    } else {
        layout.PressureSource = TPressureSource::psNone;
    }
    if (layout.PressureSource != TPressureSource::psNone) {
        const bool fromSize = layout.PressureSource == TPressureSource::psTouchSize;
        if (make != nullptr && make->TouchSize == fromSize) {
            layout.PressureTypical = make->Typical;
            layout.PressureFirmStep = make->FirmStep;
        } else {
            layout.PressureTypical = Share(layout.Pressure, DefaultTypicalShare);
            layout.PressureFirmStep = std::max<std::int32_t>(
                1, static_cast<std::int32_t>(
                       static_cast<double>(Width(layout.Pressure)) *
                       (fromSize ? DefaultSizeFirmStepShare : DefaultFirmStepShare)));
        }
    }

    // Clickpads: software buttons unless the pad reports a second button itself; Apple pads
    // click by finger count, as their desktops do.
    const bool clickpad = description.Properties.test(INPUT_PROP_BUTTONPAD);
    layout.RestingThumbs = clickpad;
    layout.SoftButtons = clickpad && !description.Keys.test(BTN_RIGHT);
    layout.ClickByFingerCount = layout.SoftButtons && description.Vendor == AppleVendor;
    const std::int64_t height = Width(layout.Y);
    const std::int32_t yResolution = layout.Y.Resolution;
    const std::int64_t buttonHeight = std::int64_t{ButtonAreaMm} * yResolution;
    if (yResolution > 0 && static_cast<double>(height) * ButtonAreaShare > buttonHeight)
        layout.ButtonAreaTop = static_cast<std::int32_t>(layout.Y.Maximum - buttonHeight);
    else
        layout.ButtonAreaTop = Share(layout.Y, 1 - ButtonAreaShare);
    layout.MiddleAreaLeft = Share(layout.X, MiddleAreaLeftShare);
    layout.RightAreaLeft = Share(layout.X, RightAreaLeftShare);
    const std::int32_t xResolution = layout.X.Resolution;
    const std::int64_t thumbMove =
        xResolution > 0
            ? std::int64_t{ThumbMoveMm} * xResolution
            : static_cast<std::int64_t>(static_cast<double>(Width(layout.X)) * ThumbMoveShare);
    layout.ThumbMoveLimit = static_cast<std::int32_t>(std::min<std::int64_t>(thumbMove, INT32_MAX));
    return layout;
}

namespace {

std::string RangeProblem(const TTouchpadAxisRange& axis, const char* name) {
    const std::string range = std::to_string(axis.Minimum) + ".." + std::to_string(axis.Maximum);
    if (!axis.Present)
        return std::string("the touchpad has no ") + name + " axis";
    if (axis.Minimum == axis.Maximum)
        return std::string("the ") + name + " range " + range + " is empty";
    if (axis.Minimum > axis.Maximum)
        return std::string("the ") + name + " range " + range +
               " is backwards (minimum above maximum)";
    if (Width(axis) > INT32_MAX)
        return std::string("the ") + name + " range " + range + " is too wide (more than " +
               std::to_string(INT32_MAX) + " units)";
    return {};
}

bool HasZAxis(const TTouchpadLayout& layout) {
    return layout.PressureSource != TPressureSource::psNone && layout.Pressure.Present;
}

bool Calibrated(const TTouchpadLayout& layout) {
    return layout.PressureFirmStep > 0;
}

} // namespace

std::string LayoutProblem(const TTouchpadLayout& layout) {
    for (const std::string& problem :
         {RangeProblem(layout.X, "X"), RangeProblem(layout.Y, "Y"),
          HasZAxis(layout)
              ? RangeProblem(layout.Pressure, layout.PressureSource == TPressureSource::psTouchSize
                                                  ? "contact size"
                                                  : "pressure")
              : std::string()})
        if (!problem.empty())
            return problem;
    return {};
}

std::int32_t ZLowOf(const TTouchpadLayout& layout) {
    if (!HasZAxis(layout))
        return 0;
    return Calibrated(layout) ? 0 : layout.Pressure.Minimum;
}

std::int32_t ZHighOf(const TTouchpadLayout& layout) {
    if (!HasZAxis(layout))
        return 2;
    return Calibrated(layout) ? 2 * ZPerMille : layout.Pressure.Maximum;
}
