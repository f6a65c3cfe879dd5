#pragma once

#include "platform/TouchpadDevice.h"
#include "platform/evdev/TouchpadLayout.h"

#include <cstdint>

// The calibration value of a property id, made from the layout: MapRect is X min..max and
// Y min..max (Y grows downwards, so the top edge is the minimum); ZLow..ZHigh put Z = 1 at the
// make's firm press (ZLowOf, ZHighOf); without a Z axis ZLow is 0 and ZHigh 2, which maps the
// reading 1 of a touch to Z = 1. The values no operation uses are 0. An empty, backwards or too
// wide range or an unknown id throws ETouchpad, so a calibration never divides by zero.
std::int32_t CalibrationValue(const TTouchpadLayout& layout, int propertyId);
