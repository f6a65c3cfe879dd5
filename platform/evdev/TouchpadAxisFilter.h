#pragma once

#include "platform/evdev/TouchpadLayout.h"

#include <algorithm>
#include <cstdint>

// Keeps firmware markers and glitches out of a position axis: a reading far outside the declared
// range is no position.
//
// Decisions:
// - A reading more than a quarter of the axis's width beyond its range is a firmware marker or
//   glitch (a Synaptics pad reports X = 8176, range 1472..5472, for 33 to 73 frames while the
//   finger is past the right edge; its real readings reach 12.6% beyond the range). Readings
//   within the margin pass unchanged.
// - While such a reading lasts, the axis keeps its last good reading of the same contact (the
//   caller's THeld, forgotten when the contact changes), so the step is 0; the first good reading
//   after it steps from the held value.
// - With no good reading yet in the contact, it is clamped into the declared range (the finger
//   is past that edge).
class TTouchpadAxisFilter {
public:
    // The last good reading of one contact on this axis.
    struct THeld {
        std::int32_t Reading = 0;
        bool Valid = false;
    };

    explicit TTouchpadAxisFilter(const TTouchpadAxisRange& range = {});

    // The position of a reading; updates what the contact holds. An axis the device does not
    // declare passes every reading.
    std::int32_t Filter(std::int32_t reading, THeld& held) const {
        if (!FPresent)
            return reading;
        if (reading >= FAcceptLow && reading <= FAcceptHigh) {
            held = {reading, true};
            return reading;
        }
        return held.Valid ? held.Reading : std::clamp(reading, FMinimum, FMaximum);
    }

private:
    bool FPresent = false;
    std::int32_t FMinimum = 0;
    std::int32_t FMaximum = 0;
    std::int64_t FAcceptLow = 0; // readings outside FAcceptLow..FAcceptHigh are no position
    std::int64_t FAcceptHigh = 0;
};
