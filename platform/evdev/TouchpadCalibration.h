#pragma once

#include "platform/evdev/TouchpadLayout.h"
#include "ports/TouchpadDevice.h"

// The ranges of a touchpad's readings, from its layout: MapRect is X min..max and Y min..max (Y
// grows downwards, so the top edge is the minimum); ZLow..ZHigh put Z = 1 at the make's firm
// press (ZLowOf, ZHighOf); without a Z axis ZLow is 0 and ZHigh 2, which maps the reading 1 of a
// touch to Z = 1. An empty, backwards or too wide range throws ETouchpad, so a calibration never
// divides by zero; the pressure is checked first, then Y, then X.
TTouchpadCalibration CalibrationOf(const TTouchpadLayout& layout);
