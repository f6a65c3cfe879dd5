#include "midi/AxisTuning.h"

#include "base/MidiMessages.h"
#include "pad/Round.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int HighestNote = MidiNotes - 1;

// One bit per semitone above the root: bit 0 is the root.
constexpr std::array<std::uint16_t, ScaleCount> ScaleDegrees = {
    0b1111'1111'1111, // chromatic
    0b1010'1011'0101, // major: 0 2 4 5 7 9 11
    0b0101'1010'1101, // minor: 0 2 3 5 7 8 10
    0b0010'1001'0101, // major pentatonic: 0 2 4 7 9
    0b0100'1010'1001, // minor pentatonic: 0 3 5 7 10
    0b0100'1110'1001, // blues: 0 3 5 6 7 10
};

bool IsDegree(TScale scale, int root, int note) {
    const int step = ((note - root) % 12 + 12) % 12;
    return (ScaleDegrees[static_cast<int>(scale)] >> step) & 1;
}

} // namespace

std::optional<TScale> ScaleFromKey(std::string_view key) {
    for (int i = 0; i < ScaleCount; ++i)
        if (ScaleKeys[i] == key)
            return static_cast<TScale>(i);
    return std::nullopt;
}

double OrientedValue(const TAxisTuning& tuning, double value) {
    return tuning.Invert ? 1 - value : value;
}

double PadPitch(const TAxisTuning& tuning, double value) {
    // value x Span + LowestNote, in this order: the same double as the fixed note mapping.
    return std::clamp(value * tuning.Span + tuning.LowestNote, 0.0, double(HighestNote));
}

int PadNote(const TAxisTuning& tuning, double value) {
    return NearestScaleNote(tuning, PadPitch(tuning, value));
}

int NearestScaleNote(const TAxisTuning& tuning, double pitch) {
    pitch = std::clamp(pitch, 0.0, double(HighestNote));
    if (tuning.Scale == TScale::Chromatic)
        return RoundHalfEven(pitch);
    // The widest gap between two degrees is three semitones: a degree lies within two of the
    // pitch, and at the ends of the range one lies within three.
    int best = -1;
    for (int note = std::max(0, int(std::floor(pitch)) - 3);
         note <= std::min(HighestNote, int(std::ceil(pitch)) + 3); ++note)
        if (IsDegree(tuning.Scale, tuning.Root, note) &&
            (best < 0 || std::abs(note - pitch) < std::abs(best - pitch)))
            best = note;
    return best;
}

int FollowingBend(const TAxisTuning& tuning, double value, int note) {
    const double semitones = PadPitch(tuning, value) - note;
    const double bend = MidiPitchWheelCentre + semitones * MidiPitchWheelCentre / tuning.BendRange;
    return RoundHalfEven(std::clamp(bend, 0.0, double(MidiPitchWheelMax)));
}
