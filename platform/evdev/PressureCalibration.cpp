#include "platform/evdev/PressureCalibration.h"

namespace {

// How many frames of touches the make's typical touch counts as, before the pad's own are seen.
constexpr std::uint32_t PriorFrames = 64;

} // namespace

TPressureCalibration::TPressureCalibration(const TTouchpadLayout& layout)
    : FActive(layout.PressureFirmStep > 0), FMinimum(layout.Pressure.Minimum) {
    if (!FActive)
        return;
    const std::int64_t width = std::int64_t{layout.Pressure.Maximum} - layout.Pressure.Minimum;
    while (FBinShift < 32 && (width >> FBinShift) >= PressureBins)
        ++FBinShift;
    FZScale = 0.5 * ZPerMille / layout.PressureFirmStep;
    SetTypical(layout.PressureTypical);
    FCounts[static_cast<std::size_t>(Bin(layout.PressureTypical))] = PriorFrames;
    FTotal = PriorFrames;
}

int TPressureCalibration::Bin(std::int32_t reading) const {
    const std::int64_t bin = (std::int64_t{reading} - FMinimum) >> FBinShift;
    return bin < 0 ? 0 : bin >= PressureBins ? PressureBins - 1 : static_cast<int>(bin);
}

void TPressureCalibration::SetTypical(double typical) {
    FZOffset = 0.5 * ZPerMille - typical * FZScale;
}

// The median of the readings so far: the bin that holds it, at its middle.
void TPressureCalibration::LearnTypical() {
    std::uint64_t seen = 0;
    for (int bin = 0; bin < PressureBins; ++bin) {
        seen += FCounts[static_cast<std::size_t>(bin)];
        if (2 * seen >= FTotal) {
            const std::int64_t width = std::int64_t{1} << FBinShift;
            SetTypical(static_cast<double>(FMinimum) + static_cast<double>(bin * width) +
                       static_cast<double>(width - 1) / 2);
            return;
        }
    }
}

std::int32_t TPressureCalibration::Frame(std::int32_t reading, bool touching, bool wasTouching) {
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

std::int32_t TPressureCalibration::Calibrated(std::int32_t reading) const {
    if (!FActive)
        return reading;
    const double z = reading * FZScale + FZOffset;
    return z <= 0 ? 0 : z >= 2 * ZPerMille ? 2 * ZPerMille : static_cast<std::int32_t>(z + 0.5);
}
