/*
 * Turns the tuning and the row settings into a list of note lines, and paints these and the rings
 * of the sounding voices. Layout positions run from 0 to 1 and become pixels through
 * PadLayoutColumn and PadLayoutRowEdge, so lines, names and row dividers share one rounding.
 * PadLayoutImage renders a layout into a transparent image that can be laid over the pad, while
 * PaintPadVoices draws straight onto the painter it is given. Both painting functions restore the
 * painter's state when they have drawn.
 */
#include "view/PadLayout.h"

#include "view/PadView.h"

#include "pad/Round.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int Inside = 2;        // the frame's pixels at each edge
constexpr int NamePixelSize = 9; // the note names' and labels' font
constexpr int NameGap = 3;       // pixels kept free between two names
constexpr int LabelGap = 2;      // pixels between a ring and its label

const char* const NoteLetters[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

QFont SmallFont(const QPainter& painter, bool bold) {
    QFont font = painter.font();
    font.setPixelSize(NamePixelSize);
    font.setBold(bold);
    return font;
}

} // namespace

TPadLayout TPadLayout::Of(const TMpeSettings& settings, const TAxisTuning& tuning) {
    TPadLayout layout;
    layout.Rows = std::clamp(settings.Rows, MpeRowsMin, MpeRowsMax);
    layout.Count = MpeLayoutLines(settings, tuning, layout.Lines);
    return layout;
}

// Only the first Count lines are compared, so whatever lies in the array beyond them cannot make
// two equal layouts differ.
bool TPadLayout::operator==(const TPadLayout& other) const {
    if (Count != other.Count || Rows != other.Rows)
        return false;
    for (int i = 0; i < Count; ++i) {
        const TMpeLayoutLine &a = Lines[i], &b = other.Lines[i];
        if (a.Row != b.Row || a.X != b.X || a.Note != b.Note || a.Root != b.Root)
            return false;
    }
    return true;
}

// The cents are measured from the nearest note of the scale, not the nearest semitone, so they can
// exceed 50 where the scale has gaps. Pitch 60.25 with note 60 gives 25, and 59.75 with note 60
// gives -25.
TPadVoice PadVoice(const TPadPosition& position, const TAxisTuning& tuning, double pitch) {
    const int note = NearestScaleNote(tuning, pitch);
    return {position, note, RoundHalfEven((pitch - note) * 100)};
}

QString NoteName(int note) {
    // The clamp keeps the table index from going negative. Note 60 is C4 (60 % 12 = 0, 60 / 12 - 1
    // = 4), 0 is C-1 and 127 is G9.
    note = std::clamp(note, 0, 127);
    return QLatin1String(NoteLetters[note % 12]) + QString::number(note / 12 - 1);
}

QString VoiceLabel(const TPadVoice& voice) {
    if (voice.Cents == 0)
        return NoteName(voice.Note);
    // Only the plus sign is added here, as a negative number brings its own minus: "C4 +25" but
    // "C4 -25".
    return QStringLiteral("%1 %2%3")
        .arg(NoteName(voice.Note), voice.Cents > 0 ? QStringLiteral("+") : QString())
        .arg(voice.Cents);
}

// Maps 0..1 onto the first to the last pixel column: with a width of 201, 0.5 gives column 100.
// Values outside are clamped to the edges.
int PadLayoutColumn(double x, QSize size) {
    return RoundHalfEven((size.width() - 1) * std::clamp(x, 0.0, 1.0));
}

// Y grows upwards while pixel rows grow downwards, hence the 1 - y: 1 gives pixel row 0, and 0
// gives the last one.
int PadLayoutRowEdge(double y, QSize size) {
    return RoundHalfEven((1 - std::clamp(y, 0.0, 1.0)) * (size.height() - 1));
}

void PaintPadLayout(QPainter& painter, const TPadLayout& layout, QSize size) {
    const int w = size.width(), h = size.height();
    if (layout.Count == 0 || w <= 2 * Inside || h <= 2 * Inside)
        return;
    const int rows = std::max(1, layout.Rows);
    // Row r spans from the edge below it (excluded) up to the edge above it.
    const auto top = [&](int row) {
        // The + 1 here and the - 1 in bottom leave the edge's own pixel to the divider. With 2
        // rows and a height of 201 the edge is at 100, so row 0 starts at 101 and row 1 ends at
        // 99.
        return std::max(Inside, PadLayoutRowEdge(double(row + 1) / rows, size) + 1);
    };
    const auto bottom = [&](int row) {
        return std::min(h - 1 - Inside, PadLayoutRowEdge(double(row) / rows, size) - 1);
    };
    painter.save();
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < layout.Count; ++i) {
            const TMpeLayoutLine& line = layout.Lines[i];
            if (line.Root != (pass == 1)) // the roots over the others
                continue;
            const int x = PadLayoutColumn(line.X, size);
            // A line that would fall on the frame is left out, such as one at X 0, which maps to
            // column 0.
            if (x < Inside || x > w - 1 - Inside)
                continue;
            const int y0 = line.Row == rows - 1 ? Inside : top(line.Row);
            const int y1 = line.Row == 0 ? h - 1 - Inside : bottom(line.Row);
            painter.fillRect(x, y0, 1, y1 - y0 + 1,
                             QColor(line.Root ? PadLayoutRootColor : PadLayoutLineColor));
        }
    for (int row = 1; row < rows; ++row)
        painter.fillRect(Inside, PadLayoutRowEdge(double(row) / rows, size), w - 2 * Inside, 1,
                         QColor(PadLayoutRowColor));

    // The names at the top of each row, each centred on its line: the roots first, then the
    // others where they keep clear of the names drawn.
    const QFont plain = SmallFont(painter, false), bold = SmallFont(painter, true);
    const QFontMetrics plainMetrics(plain), boldMetrics(bold);
    std::array<std::pair<int, int>, 128> taken{}; // the spans of the names drawn in a row
    for (int row = 0; row < rows; ++row) {
        int takenCount = 0;
        // Both fonts use the plain font's ascent, so that all names of a row stand on one
        // baseline.
        const int baseline = (row == rows - 1 ? Inside : top(row)) + plainMetrics.ascent() + 1;
        // The passes run opposite to those of the lines: there the roots come last to lie on top,
        // here they come first to claim their space.
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < layout.Count; ++i) {
                const TMpeLayoutLine& line = layout.Lines[i];
                if (line.Row != row || line.Root != (pass == 0))
                    continue;
                const QString name = NoteName(line.Note);
                const QFontMetrics& metrics = line.Root ? boldMetrics : plainMetrics;
                const int width = metrics.horizontalAdvance(name);
                const int left = PadLayoutColumn(line.X, size) - width / 2;
                const int right = left + width;
                // A name must lie wholly inside the frame and keep NameGap from those already
                // drawn in its row. Beside a name spanning 20 to 30, another may start at 33 or
                // later, or end at 17 or earlier; one that does not fit is skipped, while its line
                // stays.
                const bool fits =
                    left >= Inside + 1 && right <= w - 1 - Inside &&
                    std::none_of(taken.begin(), taken.begin() + takenCount, [&](const auto& t) {
                        return left < t.second + NameGap && right + NameGap > t.first;
                    });
                if (!fits || takenCount == int(taken.size()))
                    continue;
                taken[takenCount++] = {left, right};
                painter.setFont(line.Root ? bold : plain);
                painter.setPen(QColor(line.Root ? PadLayoutRootColor : PadLayoutNameColor));
                painter.drawText(left, baseline, name);
            }
    }
    painter.restore();
}

QImage PadLayoutImage(const TPadLayout& layout, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared first; what stays transparent lets the
    // pad show through.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PaintPadLayout(painter, layout, size);
    return image;
}

void PaintPadVoices(QPainter& painter, std::span<const TPadVoice> voices, QSize size) {
    if (voices.empty())
        return;
    painter.save();
    painter.setPen(QPen(QColor(PadVoiceColor), 3));
    painter.setBrush(Qt::NoBrush);
    for (const TPadVoice& voice : voices) {
        const TPadRing ring = PadRing(voice.Position, size.width(), size.height());
        painter.drawEllipse(QPoint(ring.CenterX, ring.CenterY), ring.Radius, ring.Radius);
    }
    // The labels over every ring: above right of the ring, or left of it at the right edge.
    const QFont font = SmallFont(painter, true);
    const QFontMetrics metrics(font);
    painter.setFont(font);
    painter.setPen(QColor(PadVoiceLabelColor));
    for (const TPadVoice& voice : voices) {
        const TPadRing ring = PadRing(voice.Position, size.width(), size.height());
        const QString label = VoiceLabel(voice);
        const int width = metrics.horizontalAdvance(label);
        const int reach = ring.Radius + LabelGap;
        int left = ring.CenterX + reach;
        // With a width of 201 the last usable column is 198. A 30 pixel label at a ring centred on
        // 180 with a reach of 12 would end at 222, so it moves to the left side and starts at 138.
        if (left + width > size.width() - 1 - Inside)
            left = ring.CenterX - reach - width;
        int baseline = ring.CenterY - reach;
        // Without room above, the label goes under the ring; the ascent is added because drawText
        // takes the baseline, not the top of the text.
        if (baseline - metrics.ascent() < Inside)
            baseline = ring.CenterY + reach + metrics.ascent();
        painter.drawText(left, baseline, label);
    }
    painter.restore();
}
