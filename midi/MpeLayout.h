#pragma once

#include "midi/AxisTuning.h"
#include "midi/MpeSettings.h"

#include <span>

// Where the notes lie on the pad while several fingers play: Y split into rows, each row's X
// pitched RowOffset semitones above the row below (as the strings of a bass), and the curves of
// a touch's expression. Pure functions, shared by the voices and the pad picture.

// The row (0 = the bottom one .. Rows-1) that holds y (0..1, bottom to top); the top edge
// belongs to the top row.
int MpeRow(const TMpeSettings& settings, double y);
// Semitones that a row adds to X's pitch.
double MpeRowShift(const TMpeSettings& settings, int row);
// y within a row, 0 at its bottom edge .. 1 at its top edge (not held within 0..1).
double MpeRowY(const TMpeSettings& settings, double y, int row);

// The exact pitch that an oriented X (0..1) plays in a row: LowestNote + x * Span + the row's
// shift, held within 0..127. Without rows it is PadPitch.
double MpePitch(const TAxisTuning& tuning, double x, double rowShift);

// A touch's amount 0..1 (pressure, or its rise as a part of the full rise) through a curve.
double MpeCurveValue(TMpeCurve curve, double amount);

// A line of the layout: a note of the scale where it lies on the pad.
struct TMpeLayoutLine {
    int Row = 0;  // 0 = the bottom row
    double X = 0; // 0..1, left to right on the pad (the tuning's inversion applied)
    int Note = 0; // 0..127
    bool Root = false;
};
// The most lines a layout can have: every note of the MIDI range on each of the most rows.
constexpr int MpeLayoutLinesMax = 128 * MpeRowsMax;

// Fills lines with the scale notes that lie on the pad, row by row from the bottom one, each
// row left to right in X's pitch order; returns how many. None when X spans no semitone.
int MpeLayoutLines(const TMpeSettings& settings, const TAxisTuning& tuning,
                   std::span<TMpeLayoutLine, MpeLayoutLinesMax> lines);

// Whether a note is a degree of the tuning's scale; IsRoot: whether it is the scale's root.
bool IsScaleNote(const TAxisTuning& tuning, int note);
bool IsRootNote(const TAxisTuning& tuning, int note);
