/*
 * Converts mouse pixels and touchpad readings into pad positions and moves a position back towards
 * rest. The conversions leave their results unclamped, so ClampPosition has to run before a value
 * is used as 0..1.
 */
#include "pad/PadMath.h"

#include <cmath>

namespace {

double Clamp01(double v) {
    // Not-a-number fails both comparisons below and would otherwise be returned as it is.
    if (std::isnan(v))
        return 0;
    if (v < 0)
        return 0;
    if (v > 1)
        return 1;
    return v;
}

// Wrapping 32-bit difference, as the readings are differenced on the device's own integer type.
std::int32_t Difference(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

double Pressure(const TTouchpadCalibration& c, std::int32_t z) {
    // With ZLow 20 and ZHigh 120, a z of 70 gives 2.0 * 50 / 100 = 1, so after clamping the upper
    // half of the range is all full pressure.
    return 2.0 * Difference(z, c.ZLow) / Difference(c.ZHigh, c.ZLow);
}

} // namespace

void ClampPosition(TPadPosition& position) {
    position.X = Clamp01(position.X);
    position.Y = Clamp01(position.Y);
    position.Z = Clamp01(position.Z);
}

TPadPosition PixelToPosition(int x, int y, int width, int height) {
    // Width and height must be above 1, as the last pixel's index is the divisor: in a width of
    // 101, x 50 gives 0.5.
    return {static_cast<double>(x) / (width - 1), 1.0 - static_cast<double>(y) / (height - 1), 1.0};
}

TPadPosition AbsoluteTouchpadPosition(const TTouchpadCalibration& c, std::int32_t x, std::int32_t y,
                                      std::int32_t z) {
    const TTouchpadRect& r = c.MapRect;
    return {static_cast<double>(Difference(x, r.Left)) / Difference(r.Right, r.Left),
            1.0 - static_cast<double>(Difference(y, r.Top)) / Difference(r.Bottom, r.Top),
            Pressure(c, z)};
}

TPadPosition RelativeTouchpadPosition(const TTouchpadCalibration& c, const TPadPosition& current,
                                      std::int32_t dx, std::int32_t dy, std::int32_t z) {
    const TTouchpadRect& r = c.MapRect;
    // Only X and Y move by steps; Z is taken afresh from the reading.
    return {current.X + static_cast<double>(dx) / Difference(r.Right, r.Left),
            current.Y - static_cast<double>(dy) / Difference(r.Bottom, r.Top), Pressure(c, z)};
}

void CenteringStep(TPadPosition& position, bool centerX, bool centerY) {
    constexpr double Spring = 0.5; // both the centre and the factor of each step
    // From 0.9 the steps go to 0.7, then 0.6.
    if (centerX)
        position.X = (position.X - Spring) * Spring + Spring;
    if (centerY)
        position.Y = (position.Y - Spring) * Spring + Spring;
    position.Z = position.Z * Spring;
}
