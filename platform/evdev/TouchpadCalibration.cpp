/*
 * Makes a calibration out of the axis ranges in a touchpad's layout, and throws for a range that
 * is missing or cannot be used.
 */
#include "platform/evdev/TouchpadCalibration.h"

#include <cstdint>
#include <string>

namespace {

std::int32_t Bound(const TTouchpadAxisRange& axis, const char* name, bool maximum) {
    if (!axis.Present)
        throw ETouchpad(std::string("The touchpad has no ") + name + " axis");
    const std::string range =
        " range (" + std::to_string(axis.Minimum) + ".." + std::to_string(axis.Maximum) + ")";
    if (axis.Minimum == axis.Maximum)
        throw ETouchpad(std::string("The touchpad declares an empty ") + name + range);
    if (axis.Minimum > axis.Maximum)
        throw ETouchpad(std::string("The touchpad declares a backwards ") + name + range);
    // The width is taken in 64 bits because 32 could overflow: -2000000000..2000000000 is
    // 4000000000 wide and is refused. The width of an accepted axis fits a signed 32-bit number.
    if (std::int64_t{axis.Maximum} - axis.Minimum > INT32_MAX)
        throw ETouchpad(std::string("The touchpad declares too wide an ") + name + range);
    return maximum ? axis.Maximum : axis.Minimum;
}

} // namespace

TTouchpadCalibration CalibrationOf(const TTouchpadLayout& layout) {
    TTouchpadCalibration calibration;
    // Called for its checks alone, before the Z limits are worked out. A layout without a pressure
    // source or a pressure axis passes.
    if (layout.PressureSource != TPressureSource::psNone && layout.Pressure.Present)
        Bound(layout.Pressure, "pressure", false);
    calibration.ZLow = ZLowOf(layout);
    calibration.ZHigh = ZHighOf(layout);
    calibration.MapRect.Bottom = Bound(layout.Y, "Y", true);
    calibration.MapRect.Right = Bound(layout.X, "X", true);
    calibration.MapRect.Top = Bound(layout.Y, "Y", false);
    calibration.MapRect.Left = Bound(layout.X, "X", false);
    return calibration;
}
