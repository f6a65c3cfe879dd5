#pragma once

#include "midi/MpeLayout.h"
#include "pad/PadState.h"

#include <QImage>
#include <QRgb>
#include <QSize>
#include <QString>

#include <array>
#include <span>

class QPainter;

// The colours of the layout that the pad shows while several fingers play: a scale note's line,
// the root's (stronger), the border between two rows, the note names, the voices' labels.
constexpr QRgb PadLayoutLineColor = qRgb(208, 208, 208);
constexpr QRgb PadLayoutRootColor = qRgb(96, 96, 160);
constexpr QRgb PadLayoutRowColor = qRgb(150, 150, 150);
constexpr QRgb PadLayoutNameColor = qRgb(112, 112, 112);
constexpr QRgb PadVoiceLabelColor = qRgb(176, 72, 0);

// Where the notes lie on the pad: the lines of the scale notes in each row.
struct TPadLayout {
    std::array<TMpeLayoutLine, MpeLayoutLinesMax> Lines{};
    int Count = 0;
    int Rows = 1; // 1 (none) .. 8

    static TPadLayout Of(const TMpeSettings& settings, const TAxisTuning& tuning);
    bool operator==(const TPadLayout& other) const;
};

// A sounding voice as the pad shows it: its ring where the finger is, and a label with the
// note of the scale nearest its pitch and, when it is away from it, its offset in cents.
struct TPadVoice {
    TPadPosition Position;
    int Note = 0;  // 0..127
    int Cents = 0; // the pitch's offset from Note, rounded
};
// The voice of a pitch (semitones) on a tuning's scale.
TPadVoice PadVoice(const TPadPosition& position, const TAxisTuning& tuning, double pitch);

// "C4" for 60, "F#2" for 42.
QString NoteName(int note);
// "E4", or "E4 +23" / "E4 -8" away from the note.
QString VoiceLabel(const TPadVoice& voice);

// The pixel column of a line at x (0..1) and the pixel row of a border between rows at y (0..1)
// on a picture of size, the same mapping as the rings'.
int PadLayoutColumn(double x, QSize size);
int PadLayoutRowEdge(double y, QSize size);

// Draws the layout over a picture of size: each scale note's line one pixel wide from its row's
// top to its bottom (inside the frame), the root's in its stronger colour, a border between two
// rows, and the note names at the top of each row where they fit (the roots' first).
void PaintPadLayout(QPainter& painter, const TPadLayout& layout, QSize size);
// The layout drawn once on a transparent picture of size, for a repaint to put over the pad's
// picture in one step (drawing its lines and names anew costs some hundred times as much).
QImage PadLayoutImage(const TPadLayout& layout, QSize size);
// Draws the voices' rings, 3 pixels wide in PadVoiceColor, and their labels beside them.
void PaintPadVoices(QPainter& painter, std::span<const TPadVoice> voices, QSize size);
