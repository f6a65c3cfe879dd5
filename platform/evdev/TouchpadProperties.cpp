/*
 * Turns a touchpad layout into single calibration numbers, asked for by property id.
 * CalibrationValue picks the axis and the end of it, and Bound refuses an unusable range before a
 * number from it gets out.
 */
#include "platform/evdev/TouchpadProperties.h"

#include "platform/evdev/EvdevText.h"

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
    // Subtracted in 64 bits because the width itself can overflow: -2147483648..2147483647 is
    // 4294967295 wide and is refused.
    if (std::int64_t{axis.Maximum} - axis.Minimum > INT32_MAX)
        throw ETouchpad(std::string("The touchpad declares too wide an ") + name + range);
    return maximum ? axis.Maximum : axis.Minimum;
}

bool InRect(int propertyId, int first) {
    return propertyId >= first && propertyId < first + 4;
}

} // namespace

std::int32_t CalibrationValue(const TTouchpadLayout& layout, int propertyId) {
    using namespace TouchpadProperty;
    // The four MapRect ids run X minimum, Y maximum, X maximum, Y minimum, so the Y pair is
    // swapped against the X pair.
    switch (propertyId) {
    case MapRect:
        return Bound(layout.X, "X", false);
    case MapRect + 2:
        return Bound(layout.X, "X", true);
    case MapRect + 3:
        return Bound(layout.Y, "Y", false);
    case MapRect + 1:
        return Bound(layout.Y, "Y", true);
    case ZLow:
    case ZHigh:
        // Bound is called for its checks alone; its result is dropped, as ZLowOf and ZHighOf give
        // the value.
        if (layout.PressureSource != TPressureSource::psNone && layout.Pressure.Present)
            Bound(layout.Pressure, "pressure", false);
        return propertyId == ZLow ? ZLowOf(layout) : ZHighOf(layout);
    default:
        break;
    }
    if (propertyId == Value113 || propertyId == Value114 || InRect(propertyId, Rect115) ||
        InRect(propertyId, Rect119) || InRect(propertyId, Rect123))
        return 0;
    throw ETouchpad("Unknown touchpad property " + HexText(static_cast<unsigned>(propertyId)));
}
