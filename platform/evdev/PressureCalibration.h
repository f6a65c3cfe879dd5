#pragma once

#include "platform/evdev/TouchpadLayout.h"

#include <array>
#include <cstdint>

// Turns a touchpad's Z reading (pressure or contact size) into Z in thousandths, learning the
// pad's own typical touch.
//
// Decisions:
// - With the layout's calibration Z is in thousandths: the pad's typical touch gives 500 and a
//   press firmer by the make's FirmStep 1000. Without one (FirmStep 0) Z is the raw reading.
// - The typical touch is the median reading of the touches so far (the make's typical touch
//   counts as 64 frames of it to begin with), learnt when a touch ends, so a press held long
//   does not fade. Pads of one make differ (Synaptics PS/2 pads rest at 55 on one laptop and
//   65 on another), so only a learnt typical touch gives every pad the same Z for the same
//   touch.
// - The median is kept in 256 bins over the declared range, so learning allocates nothing and
//   costs the same on every frame.
class TPressureCalibration {
public:
    explicit TPressureCalibration(const TTouchpadLayout& layout = {});

    // Whether readings are calibrated at all.
    bool Active() const { return FActive; }
    // Z of the playing contact for one frame: counts a touching frame's reading, learns the
    // typical touch when a touch has just ended (0 then). The raw reading when not Active.
    std::int32_t Frame(std::int32_t reading, bool touching, bool wasTouching);
    // Z of a reading as calibrated now, without counting it; the raw reading when not Active.
    std::int32_t Calibrated(std::int32_t reading) const {
        if (!FActive)
            return reading;
        const double z = reading * FZScale + FZOffset;
        return z <= 0 ? 0 : z >= 2 * ZPerMille ? 2 * ZPerMille : static_cast<std::int32_t>(z + 0.5);
    }

private:
    static constexpr int PressureBins = 256;

    int Bin(std::int32_t reading) const {
        const std::int64_t bin = (std::int64_t{reading} - FMinimum) >> FBinShift;
        return bin < 0 ? 0 : bin >= PressureBins ? PressureBins - 1 : static_cast<int>(bin);
    }
    void LearnTypical();
    void SetTypical(double typical);

    bool FActive = false;
    std::int32_t FMinimum = 0;
    // The readings of the touches so far, in bins of 2^FBinShift from the Z axis's minimum; the
    // typical touch is their median. Z in thousandths is reading * FZScale + FZOffset.
    std::array<std::uint32_t, PressureBins> FCounts{};
    std::uint64_t FTotal = 0;
    int FBinShift = 0;
    double FZScale = 0;
    double FZOffset = 0;
};

// Runs every frame: inline.
inline std::int32_t TPressureCalibration::Frame(std::int32_t reading, bool touching,
                                                bool wasTouching) {
    if (!FActive)
        return reading;
    if (!touching) {
        if (wasTouching)
            LearnTypical();
        return 0;
    }
    ++FCounts[static_cast<std::size_t>(Bin(reading))];
    ++FTotal;
    return Calibrated(reading);
}
