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
