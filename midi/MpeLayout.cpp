/*
 * Maps touch positions to rows, pitches and expression values, and lists the scale notes to draw
 * on the pad. Everything is computed from the settings and tuning passed in. Row count and row
 * offset are clamped on use, so out-of-range settings still give a usable layout.
 */
#include "midi/MpeLayout.h"

#include "base/MidiMessages.h"

#include <algorithm>
#include <cmath>

namespace {

int Rows(const TMpeSettings& settings) {
    return std::clamp(settings.Rows, MpeRowsMin, MpeRowsMax);
}

} // namespace

int MpeRow(const TMpeSettings& settings, double y) {
    const int rows = Rows(settings);
    // NaN must be caught here, as converting it to int is undefined.
    if (rows == 1 || std::isnan(y))
        return 0;
    // With 4 rows, y = 0.6 gives row 2, and y = 1 gives 4, clamped to 3.
    return std::clamp(static_cast<int>(std::floor(y * rows)), 0, rows - 1);
}

double MpeRowShift(const TMpeSettings& settings, int row) {
    return double(row) * std::clamp(settings.RowOffset, MpeRowOffsetMin, MpeRowOffsetMax);
}

double MpeRowY(const TMpeSettings& settings, double y, int row) {
    return y * Rows(settings) - row;
}

double MpePitch(const TAxisTuning& tuning, double x, double rowShift) {
    // x * Span + LowestNote first: without a shift, the same double as PadPitch.
    return std::clamp(x * tuning.Span + tuning.LowestNote + rowShift, 0.0, double(MidiNotes - 1));
}

double MpeCurveValue(TMpeCurve curve, double amount) {
    // std::clamp would let NaN through, hence the separate test.
    amount = std::isnan(amount) ? 0.0 : std::clamp(amount, 0.0, 1.0);
    switch (curve) {
    case TMpeCurve::Light:
        return std::sqrt(amount);
    case TMpeCurve::Heavy:
        return amount * amount;
    case TMpeCurve::Linear:
        break;
    }
    return amount;
}

bool IsScaleNote(const TAxisTuning& tuning, int note) {
    return NearestScaleNote(tuning, note) == note;
}

bool IsRootNote(const TAxisTuning& tuning, int note) {
    // Adding 12 keeps the remainder non-negative for notes below the root.
    return ((note - tuning.Root) % 12 + 12) % 12 == 0;
}

int MpeLayoutLines(const TMpeSettings& settings, const TAxisTuning& tuning,
                   std::span<TMpeLayoutLine, MpeLayoutLinesMax> lines) {
    if (tuning.Span <= 0)
        return 0;
    int count = 0;
    for (int row = 0; row < Rows(settings); ++row) {
        // With LowestNote 48, Span 12 and a 5-semitone offset, row 1 covers notes 53 to 65, and
        // note 60 lies at x = 7/12.
        const double low = tuning.LowestNote + MpeRowShift(settings, row);
        const int first = std::max(0, static_cast<int>(std::ceil(low)));
        const int last = std::min(MidiNotes - 1, static_cast<int>(std::floor(low + tuning.Span)));
        for (int note = first; note <= last; ++note) {
            if (!IsScaleNote(tuning, note))
                continue;
            const double x = (note - low) / tuning.Span;
            lines[count++] = {row, tuning.Invert ? 1 - x : x, note, IsRootNote(tuning, note)};
        }
    }
    return count;
}
