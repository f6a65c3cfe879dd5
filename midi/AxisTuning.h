#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The scale that an axis's notes snap to; the degrees are counted from the root.
enum class TScale : std::uint8_t {
    Chromatic,
    Major,
    Minor, // natural minor
    MajorPentatonic,
    MinorPentatonic,
    Blues,
};
constexpr int ScaleCount = 6;

// The scales' names in a set-up file, in the order of TScale.
constexpr std::array<std::string_view, ScaleCount> ScaleKeys = {
    "chromatic", "major", "minor", "major-pentatonic", "minor-pentatonic", "blues"};
std::optional<TScale> ScaleFromKey(std::string_view key);

// How one axis's position becomes a pitch. The defaults give the notes 42..90 in semitones,
// round(value x 48 + 42), and the plain pitch wheel round(value x 16383).
struct TAxisTuning {
    int LowestNote = 42; // 0..127, the note at value 0
    int Span = 48;       // semitones from value 0 to value 1, 0..127
    TScale Scale = TScale::Chromatic;
    int Root = 0;                 // 0..11, 0 = C: the first degree of the scale
    bool PitchFollowsPad = false; // the wheel bends the held note to the exact position
    int BendRange = 2;            // semitones the synth bends at either end of the wheel, 1..48
    bool Invert = false;          // value 1 at the left (bottom; Z: lightest pressure, but the
                                  // velocity stays the pressure)

    bool operator==(const TAxisTuning&) const = default;
};

constexpr int LowestNoteMin = 0, LowestNoteMax = 127;
constexpr int SpanMin = 0, SpanMax = 127;
constexpr int RootMin = 0, RootMax = 11;
constexpr int BendRangeMin = 1, BendRangeMax = 48;

// The axis's value as the messages use it: 1 - value when inverted. value is 0..1.
double OrientedValue(const TAxisTuning& tuning, double value);

// The exact pitch of a value, LowestNote + value x Span semitones, held within 0..127.
double PadPitch(const TAxisTuning& tuning, double value);

// The note that a value plays: the pitch to the nearest semitone (halves to the even one) on the
// chromatic scale, else the nearest degree of the scale (a tie goes to the lower degree);
// always 0..127.
int PadNote(const TAxisTuning& tuning, double value);
// The note of the tuning's scale nearest a pitch (semitones, held within 0..127), as PadNote.
int NearestScaleNote(const TAxisTuning& tuning, double pitch);

// The 14-bit wheel value (0..16383, 8192 = centre) that bends `note` to the value's exact
// pitch, with the synth bending BendRange semitones for 8192 steps; held at the wheel's ends.
int FollowingBend(const TAxisTuning& tuning, double value, int note);
