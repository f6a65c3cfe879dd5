#pragma once

#include <linux/input.h>

#include <bitset>
#include <cstdint>
#include <string>

// The declared range of one absolute axis, as evdev's absinfo gives it (without the current
// value); Resolution in units per mm, 0 when the device does not say.
struct TInputAbsInfo {
    std::int32_t Minimum = 0;
    std::int32_t Maximum = 0;
    std::int32_t Fuzz = 0;
    std::int32_t Flat = 0;
    std::int32_t Resolution = 0;
};

// What an input device says about itself, the same from a live device (libevdev), a recording
// (either file format) or sysfs (the few bits discovery reads there).
struct TInputDescription {
    std::string Name;
    std::uint16_t Bus = 0;
    std::uint16_t Vendor = 0;
    std::uint16_t Product = 0;
    std::uint16_t Version = 0;
    std::bitset<INPUT_PROP_CNT> Properties;
    std::bitset<KEY_CNT> Keys;
    // An axis exists when its bit is set; Abs is all zero for an axis without a declared range.
    std::bitset<ABS_CNT> Axes;
    TInputAbsInfo Abs[ABS_CNT] = {};
};

// Absolute X and Y and a finger tool; not a touchscreen (INPUT_PROP_DIRECT), not a pen tablet.
bool IsTouchpad(const TInputDescription& description);
