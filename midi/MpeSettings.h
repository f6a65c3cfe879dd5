#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// How a voice's X becomes its pitch.
enum class TMpePitchModel : std::uint8_t {
    Absolute,    // the bend makes the note sound at the exact pitch of X
    FromLanding, // wherever the finger lands sounds exactly its note; sliding bends from there
};
constexpr std::array<std::string_view, 2> MpePitchModelKeys = {"absolute", "from-landing"};

// The glide times of the pitch correction, in milliseconds; 0 is off.
constexpr std::array<int, 4> MpeGlideTimes = {0, 60, 250, 1000};

// How a touch's amount 0..1 (pressure, or how fast it rose) becomes its value 0..1: linear,
// light (x^0.5: a light touch reaches further) or heavy (x^2: it takes a firm one).
enum class TMpeCurve : std::uint8_t { Linear, Light, Heavy };
constexpr std::array<std::string_view, 3> MpeCurveKeys = {"linear", "light", "heavy"};

// "Several fingers (MPE)": every finger its own voice on a member channel of an MPE zone. The
// defaults: off; lower zone (manager channel 1, members 2..16) with 15 members bending 48
// semitones; absolute pitch without correction; Y absolute; velocity from the pressure's rise.
struct TMpeSettings {
    bool Enabled = false;
    bool UpperZone = false; // manager channel 16, members 15 downwards
    int Members = 15;       // 1..15
    int BendRange = 48;     // semitones of the members' pitch bend, 1..96
    TMpePitchModel Pitch = TMpePitchModel::Absolute;
    int Glide = 0; // ms, one of MpeGlideTimes: a resting finger glides to its note
    // With the correction on: the centre of the finger's movement glides to its note and a
    // vibrato around it passes whole; else the finger's pitch glides once it rests still.
    bool Vibrato = false;
    bool TimbreRelative = false; // Y sends CC74 as 64 at the landing point and moves from there
    int Velocity = 0;            // 1..127 for every note; 0: from how fast the pressure rises
    // Rows: Y split into this many rows (1: none, 2..8), each RowOffset semitones (1..12) above
    // the one below; a finger plays its landing row's pitch of X, and Y within that row is its
    // CC74.
    int Rows = 1;
    int RowOffset = 5;
    TMpeCurve PressureCurve = TMpeCurve::Linear; // channel pressure from Z
    TMpeCurve VelocityCurve = TMpeCurve::Linear; // velocity from the pressure's rise
    int VelocityMin = 1;       // 1..127: the lightest touch's velocity (from the rise)
    bool LiftVelocity = false; // note-off velocity from how fast the finger lifts; else 64

    bool operator==(const TMpeSettings&) const = default;
};

constexpr int MpeMembersMin = 1, MpeMembersMax = 15;
constexpr int MpeBendRangeMin = 1, MpeBendRangeMax = 96;
constexpr int MpeRowsMin = 1, MpeRowsMax = 8;
constexpr int MpeRowOffsetMin = 1, MpeRowOffsetMax = 12;
// The bend range told to the manager channel, which plays no note.
constexpr int MpeManagerBendRange = 2;
