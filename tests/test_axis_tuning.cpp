#include "fixtures/PadSteps.h"
#include "midi/AxisTuning.h"
#include "midi/PadMapping.h"

#include <QtTest>

namespace {

// A tuning written as a short text: "low60 span64 major root2 follow bend12 invert".
TAxisTuning Tuning(const QString& text) {
    TAxisTuning t;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        if (word.startsWith("low"))
            t.LowestNote = word.mid(3).toInt();
        else if (word.startsWith("span"))
            t.Span = word.mid(4).toInt();
        else if (word.startsWith("root"))
            t.Root = word.mid(4).toInt();
        else if (word.startsWith("bend"))
            t.BendRange = word.mid(4).toInt();
        else if (word == "follow")
            t.PitchFollowsPad = true;
        else if (word == "invert")
            t.Invert = true;
        else if (const auto scale = ScaleFromKey(word.toStdString()))
            t.Scale = *scale;
        else
            qFatal("unknown word %s", qPrintable(word));
    }
    return t;
}

// The pad value whose exact pitch is `pitch` for this tuning (not inverted).
double ValueFor(const TAxisTuning& t, double pitch) {
    return (pitch - t.LowestNote) / t.Span;
}

} // namespace

class TAxisTuningTest : public QObject {
    Q_OBJECT
private slots:
    // The note a pitch plays: the nearest semitone, or the nearest degree of the scale.
    void Notes_data() {
        QTest::addColumn<QString>("tuning");
        QTest::addColumn<double>("pitch");
        QTest::addColumn<int>("note");
        const auto row = [](const char* tuning, double pitch, int note) {
            QTest::addRow("%s: %g -> %d", tuning, pitch, note) << QString(tuning) << pitch << note;
        };
        // The fixed mapping: halves go to the even semitone. A span of 64 keeps the halves exact.
        for (auto [pitch, note] :
             {std::pair{42.0, 42}, {66.0, 66}, {90.0, 90}, {46.5, 46}, {43.5, 44}, {52.4, 52}})
            row("", pitch, note);
        row("low60 span64", 60, 60);
        row("low60 span64", 65.5, 66);
        row("low60 span64", 72, 72);
        // C major: 60 62 64 65 67 69 71; a tie goes to the lower degree.
        row("low60 span64 major", 61, 60);
        row("low60 span64 major", 61.2, 62);
        row("low60 span64 major", 66, 65);
        row("low60 span64 major", 66.1, 67);
        row("low60 span64 major", 70.6, 71);
        row("low60 span64 major", 72, 72);
        // A minor has the degrees of C major; C minor flattens E, A and B.
        row("low60 span64 minor root9", 66, 65);
        row("low60 span64 minor", 64, 63);
        row("low60 span64 minor", 69, 68);
        row("low60 span64 minor", 70.6, 70);
        // C major pentatonic: 60 62 64 67 69.
        row("low60 span64 major-pentatonic", 65.4, 64);
        row("low60 span64 major-pentatonic", 65.6, 67);
        row("low60 span64 major-pentatonic", 70.4, 69);
        // C minor pentatonic: 60 63 65 67 70.
        row("low60 span64 minor-pentatonic", 61.4, 60);
        row("low60 span64 minor-pentatonic", 61.6, 63);
        row("low60 span64 minor-pentatonic", 68.5, 67);
        // C blues: 60 63 65 66 67 70; D blues: 62 65 67 68 69 72 (and C, 60).
        row("low60 span64 blues", 66.4, 66);
        row("low60 span64 blues", 68.4, 67);
        row("low60 span64 blues root2", 61, 60);
        row("low60 span64 blues root2", 70.6, 72);
        // The ends of MIDI's range: only notes 0..127, snapped inside it.
        row("low100 span48", 127, 127);
        row("low100 span48 major root1", 127, 126);
        row("low0 span12 major root2", 0, 1);
        row("low40 span0", 40, 40);
    }
    void Notes() {
        QFETCH(QString, tuning);
        QFETCH(double, pitch);
        QFETCH(int, note);
        const TAxisTuning t = Tuning(tuning);
        QCOMPARE(PadNote(t, t.Span ? ValueFor(t, pitch) : 0.5), note);
    }

    // Beyond MIDI's range the pitch and so the note are held at its ends.
    void PitchHeldWithinMidi() {
        const TAxisTuning t = Tuning("low100 span48");
        QCOMPARE(PadPitch(t, 1.0), 127.0);
        QCOMPARE(PadNote(t, 1.0), 127);
        QCOMPARE(PadPitch(t, 0.25), 112.0);
    }

    void ScaleKeys() {
        for (int i = 0; i < ScaleCount; ++i)
            QCOMPARE(ScaleFromKey(::ScaleKeys[i]), std::optional(static_cast<TScale>(i)));
        QCOMPARE(ScaleFromKey("dorian"), std::nullopt);
        QCOMPARE(ScaleFromKey("Major"), std::nullopt);
    }

    // The bytes that X sends with a tuning, through the real mapping and port. X plays notes with
    // velocity from Z and sends its pitch wheel, on channel 1, unless "cc" (control change only)
    // or "wheel" (pitch wheel only) says otherwise.
    void Messages_data() {
        QTest::addColumn<QString>("tuning");
        QTest::addColumn<QString>("sends");
        QTest::addColumn<QList<TPadStep>>("steps");
        QTest::addColumn<QStringList>("messages");
        const TAxisTuning plain;
        const auto x = [&plain](double pitch) { return ValueFor(plain, pitch); };

        QTest::newRow("default tuning: the fixed wheel")
            << ""
            << "" << QList<TPadStep>{{pePress, x(66.25), 0, 1}}
            << QStringList{"90 42 7F", "E0 55 40"};
        QTest::newRow("on a note: the wheel at its centre")
            << "follow"
            << "" << QList<TPadStep>{{pePress, 0.5, 0, 1}} << QStringList{"90 42 7F", "E0 00 40"};
        QTest::newRow("the lowest and highest notes in tune")
            << "follow"
            << "" << QList<TPadStep>{{pePress, 0, 0, 1}, {peDrag, 1, 0, 1}}
            << QStringList{"90 2A 7F", "E0 00 40", "80 2A 7F", "90 5A 7F", "E0 00 40"};
        // A quarter of a semitone is a quarter of 8192 / 2 steps: 8192 + 1024 = 9216.
        QTest::newRow("no note held: from the note a press would play")
            << "follow"
            << "" << QList<TPadStep>{{peMove, x(66.25), 0, 1}, {peMove, x(65.75), 0, 1}}
            << QStringList{"E0 00 48", "E0 00 38"};
        QTest::newRow("between two notes, then onto the next")
            << "follow"
            << ""
            << QList<TPadStep>{{pePress, x(66), 0, 1},
                               {peDrag, x(66.5), 0, 1},
                               {peDrag, x(67.5), 0, 1},
                               {peRelease, x(67.5), 0, 1}}
            << QStringList{"90 42 7F", "E0 00 40", "E0 00 50", "80 42 7F",
                           "90 44 7F", "E0 00 30", "80 44 7F", "E0 00 30"};
        QTest::newRow("held note, far away: the wheel stops at its ends")
            << "follow"
            << "" << QList<TPadStep>{{pePress, 0.5, 0, 1}, {peMove, 1, 0, 1}, {peMove, 0, 0, 1}}
            << QStringList{"90 42 7F", "E0 00 40", "E0 7F 7F", "E0 00 00"};
        QTest::newRow("bend range 12: six semitones is half the wheel")
            << "follow bend12"
            << ""
            << QList<TPadStep>{{pePress, 0.5, 0, 1}, {peMove, x(72), 0, 1}, {peMove, x(60), 0, 1}}
            << QStringList{"90 42 7F", "E0 00 40", "E0 00 60", "E0 00 20"};
        // C major from 60: 61 plays 60 and 66 plays 65, each bent up a semitone (8192 + 4096).
        QTest::newRow("snapped to a degree, bent to the pad")
            << "low60 span16 major follow"
            << "" << QList<TPadStep>{{pePress, 0.0625, 0, 1}, {peDrag, 0.375, 0, 1}}
            << QStringList{"90 3C 7F", "E0 00 60", "80 3C 7F", "90 41 7F", "E0 00 60"};
        QTest::newRow("snapped, without following: the fixed wheel")
            << "low60 span12 major"
            << "" << QList<TPadStep>{{pePress, 0.5, 0, 1}} << QStringList{"90 41 7F", "E0 00 40"};
        QTest::newRow("inverted: the left end plays the top note")
            << "invert"
            << "" << QList<TPadStep>{{pePress, 0, 0, 1}, {peDrag, 0.25, 0, 1}}
            << QStringList{"90 5A 7F", "E0 7F 7F", "80 5A 7F", "90 4E 7F", "E0 7F 5F"};
        QTest::newRow("inverted and following")
            << "invert follow"
            << "" << QList<TPadStep>{{pePress, 1 - x(66.25), 0, 1}}
            << QStringList{"90 42 7F", "E0 00 48"};
        QTest::newRow("inverted control change")
            << "invert"
            << "cc" << QList<TPadStep>{{peMove, 0.25, 0, 1}} << QStringList{"B0 01 5F"};
        QTest::newRow("following without notes: the fixed wheel")
            << "follow"
            << "wheel" << QList<TPadStep>{{peMove, 0.25, 0, 1}} << QStringList{"E0 00 20"};
        QTest::newRow("lowest note and span move the notes")
            << "low24 span96"
            << "" << QList<TPadStep>{{pePress, 0.25, 0, 1}} << QStringList{"90 30 7F", "E0 00 20"};
    }
    void Messages() {
        QFETCH(QString, tuning);
        QFETCH(QString, sends);
        QFETCH(QList<TPadStep>, steps);
        QFETCH(QStringList, messages);

        TPadMapping mapping;
        mapping.X.Note = sends.isEmpty();
        mapping.X.Pitch = sends.isEmpty() || sends == "wheel";
        mapping.X.Control = sends == "cc";
        mapping.X.Tuning = Tuning(tuning);
        mapping.ZVelocity = true;

        QCOMPARE(PlayPadSteps(mapping, steps), messages);
    }

    // Y and Z follow their own tunings; Z's inversion leaves the velocity alone.
    void OtherAxes() {
        TPadMapping mapping;
        mapping.Y.Note = true;
        mapping.Y.Pitch = true;
        mapping.Y.Channel = 1;
        mapping.Y.Tuning = Tuning("low48 span24 follow");
        mapping.Z.Control = true;
        mapping.Z.Channel = 2;
        mapping.Z.Tuning.Invert = true;
        mapping.ZVelocity = true;

        QCOMPARE(PlayPadSteps(mapping, {{pePress, 0, 0.5 + 0.25 / 24, 1}}),
                 (QStringList{"91 3C 7F", "E1 00 48", "B2 01 00"}));
    }
};

QTEST_GUILESS_MAIN(TAxisTuningTest)
#include "test_axis_tuning.moc"
