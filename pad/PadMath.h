#pragma once

#include "pad/PadState.h"
#include "ports/TouchpadDevice.h"

#include <cstdint>

// Each of X, Y, Z into 0..1, stored back; not-a-number becomes 0.
void ClampPosition(TPadPosition& position);

// The pad image's pixel (x, y), of an image width x height, as a position: the last column and
// the top row give exactly 1; the mouse has no pressure, so Z is 1.
TPadPosition PixelToPosition(int x, int y, int width, int height);

// Touchpad readings mapped through the calibration; not clamped (Z runs 0..2 for ZLow..ZHigh).
// Differences of readings are taken in 32-bit integers, as the device reports them.
TPadPosition AbsoluteTouchpadPosition(const TTouchpadCalibration& calibration, std::int32_t x,
                                      std::int32_t y, std::int32_t z);
// A step of (dx, dy) readings from current; Y readings grow downwards, so dy is subtracted.
TPadPosition RelativeTouchpadPosition(const TTouchpadCalibration& calibration,
                                      const TPadPosition& current, std::int32_t dx, std::int32_t dy,
                                      std::int32_t z);

// One tick of the centering spring: the centred axes halve their distance to 0.5, Z halves.
void CenteringStep(TPadPosition& position, bool centerX, bool centerY);
