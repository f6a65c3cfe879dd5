/*
 * Turns pad positions, press and drag steps and raw touchpad packets into results that can be
 * compared with tables of expected values, without a window. The message cases write a mapping as
 * short text, build it with a helper and run a list of steps through PlayPadSteps, which gives the
 * MIDI messages back as hex text. Further cases call the position arithmetic directly: clamping,
 * pixels, touchpad readings and the centring spring. The last group drives two objects that keep
 * state between calls, the packet follower and the held notes, where the order of calls decides
 * the outcome.
 */
#include "fixtures/LonePort.h"
#include "fixtures/PadSteps.h"
#include "midi/PadMapping.h"
#include "midi/PadNotes.h"
#include "pad/PadMath.h"
#include "pad/TouchpadFollow.h"
#include "ports/TouchpadDevice.h"

#include <QtTest>

namespace {

// A mapping written as a short text: "xn xp xc yn yp yc zp zc" switch on the boxes,
// "zv" takes velocity from Z, "ch16" puts every axis on channel 16, "cc7" picks controller 7.
TPadMapping Mapping(const QString& text) {
    // Fields that no word sets keep the defaults of TPadMapping, tuning among them, so rows
    // without "zv" rely on the default fixed velocity.
    TPadMapping m;
    const QStringList words = text.split(' ', Qt::SkipEmptyParts);
    // Whole words are compared, so the order of words does not matter, but a mistyped word is
    // silently ignored and leaves its box off.
    const auto has = [&words](const char* w) { return words.contains(QLatin1String(w)); };
    m.X.Note = has("xn");
    m.X.Pitch = has("xp");
    m.X.Control = has("xc");
    m.Y.Note = has("yn");
    m.Y.Pitch = has("yp");
    m.Y.Control = has("yc");
    m.Z.Pitch = has("zp");
    m.Z.Control = has("zc");
    m.ZVelocity = has("zv");
    // Channels are stored from 0: 15 here is channel 16, which shows as the low digit F in status
    // bytes such as 9F. Without "cc7" the controller is 1, hence the 01 in "B0 01 40".
    for (TAxisMapping* axis : {&m.X, &m.Y, &m.Z}) {
        axis->Channel = has("ch16") ? 15 : 0;
        axis->Controller = has("cc7") ? 7 : 1;
    }
    return m;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the slot of the same name without that ending. The names given to addColumn must match the
// variables named in QFETCH, and so must their types.
class TPadMappingTest : public QObject {
    Q_OBJECT
private slots:
    void Messages_data() {
        QTest::addColumn<QString>("mapping");
        QTest::addColumn<QList<TPadStep>>("steps");
        QTest::addColumn<QStringList>("messages");

        QTest::newRow("start-up settings at the centre")
            << "xp yc zv" << QList<TPadStep>{{peMove, 0.5, 0.5, 0.5}}
            << QStringList{"E0 00 40", "B0 01 40"};
        // Notes: 42 + 48 * value, halves to even.
        for (auto [x, note] :
             {std::pair{0.0, 42}, {0.5, 66}, {0.75, 78}, {1.0, 90}, {0.09375, 46}, {0.21875, 52}})
            QTest::addRow("note at %g", x) << "xn zv" << QList<TPadStep>{{pePress, x, 0, 1}}
                                           << QStringList{QString::asprintf("90 %02X 7F", note)};
        // Pitch wheel: low seven bits first; 16383 is the top, 8192 the centre.
        for (auto [x, bytes] : {std::pair{0.0, "00 00"},
                                {0.25, "00 20"},
                                {0.5, "00 40"},
                                {0.75, "7F 5F"},
                                {1.0, "7F 7F"}})
            QTest::addRow("pitch wheel at %g", x) << "xp" << QList<TPadStep>{{peMove, x, 0, 0}}
                                                  << QStringList{QString("E0 ") + bytes};
        // The value is 127 * y, rounded: 0.25 gives 31.75 and so 32, 0.5 gives 63.5 and so 64,
        // 0.75 gives 95.25 and so 95.
        for (auto [y, value] : {std::pair{0.0, 0}, {0.25, 32}, {0.5, 64}, {0.75, 95}, {1.0, 127}})
            QTest::addRow("control change at %g", y)
                << "yc cc7" << QList<TPadStep>{{peMove, 0, y, 0}}
                << QStringList{QString::asprintf("B0 07 %02X", value)};
        // Without "zv" the step's Z of 0.2 must have no effect: 0.9 * 127 = 114.3, rounded to 114
        // = 0x72.
        QTest::newRow("fixed velocity 0.9 -> 114")
            << "xn" << QList<TPadStep>{{pePress, 0.5, 0, 0.2}} << QStringList{"90 42 72"};
        QTest::newRow("velocity from Z 0.5 -> 64")
            << "xn zv" << QList<TPadStep>{{pePress, 0.5, 0, 0.5}} << QStringList{"90 42 40"};
        // Velocity 0 would make the note on a note off: the lightest touch plays velocity 1.
        QTest::newRow("velocity from Z 0 still a note on, of velocity 1")
            << "xn zv" << QList<TPadStep>{{pePress, 0.5, 0, 0}, {peRelease, 0.5, 0, 0}}
            << QStringList{"90 42 01", "80 42 00"};
        // 0.003 * 127 = 0.38 rounds to 0 and is raised to 1 for the note on. The note off keeps
        // its 0, as there a velocity of 0 does no harm. The drag to 0.75 shows that the second
        // note on is raised too.
        QTest::newRow("velocity from Z rounding to 0 still a note on")
            << "xn zv" << QList<TPadStep>{{pePress, 0.5, 0, 0.003}, {peDrag, 0.75, 0, 0.002}}
            << QStringList{"90 42 01", "80 42 00", "90 4E 01"};
        // The release sends the note off first and then the wheel and controller again, all on the
        // same channel. A change in that order would fail this row.
        QTest::newRow("channel 16")
            << "xn xp xc ch16 zv" << QList<TPadStep>{{pePress, 0.5, 0, 1}, {peRelease, 0.5, 0, 1}}
            << QStringList{"9F 42 7F", "EF 00 40", "BF 01 40", "8F 42 7F", "EF 00 40", "BF 01 40"};
        // 0.75 gives note 42 + 36 = 78 = 0x4E. At 0.751 the sum is 78.048, which rounds to the
        // same note, so the second drag must send nothing: a note is played again when its number
        // changes, not on each movement.
        QTest::newRow("press, drag to another note, drag within it, release")
            << "xn zv"
            << QList<TPadStep>{{pePress, 0.5, 0, 1},
                               {peDrag, 0.75, 0, 1},
                               {peDrag, 0.751, 0, 1},
                               {peRelease, 0.75, 0, 1}}
            << QStringList{"90 42 7F", "80 42 7F", "90 4E 7F", "80 4E 7F"};
        QTest::newRow("moves play no notes")
            << "xn" << QList<TPadStep>{{peMove, 0.5, 0, 1}, {peMove, 0.9, 0, 1}} << QStringList{};
        // A press whose release was never seen: the note it left ends before the new one.
        QTest::newRow("a second press ends the first note")
            << "xn zv" << QList<TPadStep>{{pePress, 0.5, 0, 1}, {pePress, 0.75, 0, 1}}
            << QStringList{"90 42 7F", "80 42 7F", "90 4E 7F"};
        QTest::newRow("release with nothing held sends nothing")
            << "xn zv" << QList<TPadStep>{{peRelease, 0.5, 0, 1}} << QStringList{};
        // A drag can start a note without a press before it. With nothing held there is no note
        // off to send first.
        QTest::newRow("drag with nothing held only switches on")
            << "xn zv" << QList<TPadStep>{{peDrag, 0.5, 0, 1}} << QStringList{"90 42 7F"};
        QTest::newRow("X note before Y note") << "xn yn zv" << QList<TPadStep>{{pePress, 0.5, 1, 1}}
                                              << QStringList{"90 42 7F", "90 5A 7F"};
        // Traced with X 1, Y 0 and Z 0.5: X sends its wheel at the top and controller 127, Y its
        // wheel at 0, then Z its wheel at the centre and controller 64. All three share channel 1
        // here, so the last wheel message, Z's, is the one a receiver is left with.
        QTest::newRow("pitch before control, Z after X and Y")
            << "zp zc xp xc yp" << QList<TPadStep>{{peMove, 1, 0, 0.5}}
            << QStringList{"E0 7F 7F", "B0 01 7F", "E0 00 00", "E0 00 40", "B0 01 40"};
    }
    // A held note ends on the channel and note its note on went to, whatever the axis's
    // settings became while it was held: each step plays with the mapping of its own column.
    void HeldNoteEndsWhereItWent_data() {
        // The two lists must be equally long: the first mapping plays the first step, the second
        // mapping the second, and so on.
        QTest::addColumn<QStringList>("mappings"); // one per step
        QTest::addColumn<QList<TPadStep>>("steps");
        QTest::addColumn<QStringList>("messages");
        const QList<TPadStep> pressRelease{{pePress, 0.5, 0, 1}, {peRelease, 0.5, 0, 1}};
        QTest::newRow("channel changed while held")
            << QStringList{"xn zv", "xn zv ch16"} << pressRelease
            << QStringList{"90 42 7F", "80 42 7F"};
        // The drag joins both channels: the old note ends with 80 on channel 1, and the new one
        // starts with 9F on channel 16. Ending it with the current mapping would send 8F and leave
        // the first note sounding.
        QTest::newRow("channel changed, then a drag to another note")
            << QStringList{"xn zv", "xn zv ch16", "xn zv ch16"}
            << QList<TPadStep>{{pePress, 0.5, 0, 1}, {peDrag, 0.75, 0, 1}, {peRelease, 0.75, 0, 1}}
            << QStringList{"90 42 7F", "80 42 7F", "9F 4E 7F", "8F 4E 7F"};
        QTest::newRow("note unticked while held: the release still ends it")
            << QStringList{"xn zv", "zv"} << pressRelease << QStringList{"90 42 7F", "80 42 7F"};
        // The drag to 0.75 would change the note if the box were still on. With it off, the drag
        // neither ends the held note nor starts another.
        QTest::newRow("note unticked while held: drags keep it, the release ends it")
            << QStringList{"xn zv", "zv", "zv"}
            << QList<TPadStep>{{pePress, 0.5, 0, 1}, {peDrag, 0.75, 0, 1}, {peRelease, 0.75, 0, 1}}
            << QStringList{"90 42 7F", "80 42 7F"};
        QTest::newRow("note unticked while held, then a press: ended, nothing new")
            << QStringList{"xn zv", "zv"}
            << QList<TPadStep>{{pePress, 0.5, 0, 1}, {pePress, 0.75, 0, 1}}
            << QStringList{"90 42 7F", "80 42 7F"};
        QTest::newRow("second press on another channel")
            << QStringList{"xn zv", "xn zv ch16", "xn zv ch16"}
            << QList<TPadStep>{{pePress, 0.5, 0, 1}, {pePress, 0.75, 0, 1}, {peRelease, 0.75, 0, 1}}
            << QStringList{"90 42 7F", "80 42 7F", "9F 4E 7F", "8F 4E 7F"};
        // X at 0.5 holds note 66 (0x42) and Y at 1 holds note 90 (0x5A). Each axis remembers its
        // own channel and note, and X ends before Y, the order in which they began.
        QTest::newRow("both axes moved to channel 16 while held: each ends on channel 1")
            << QStringList{"xn yn zv", "xn yn zv ch16"}
            << QList<TPadStep>{{pePress, 0.5, 1, 1}, {peRelease, 0.5, 1, 1}}
            << QStringList{"90 42 7F", "90 5A 7F", "80 42 7F", "80 5A 7F"};
    }
    void HeldNoteEndsWhereItWent() {
        QFETCH(QStringList, mappings);
        QFETCH(QList<TPadStep>, steps);
        QFETCH(QStringList, messages);

        QList<TPadMapping> perStep;
        for (const QString& text : mappings)
            perStep << Mapping(text);
        QCOMPARE(PlayPadSteps(perStep, steps), messages);
    }

    void Messages() {
        QFETCH(QString, mapping);
        QFETCH(QList<TPadStep>, steps);
        QFETCH(QStringList, messages);

        QCOMPARE(PlayPadSteps(Mapping(mapping), steps), messages);
    }

    void ClampKeepsEveryByteInRange_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("clamped");
        QTest::newRow("above") << 1.7 << 1.0;
        QTest::newRow("below") << -0.2 << 0.0;
        QTest::newRow("not a number") << std::nan("") << 0.0;
        QTest::newRow("infinite") << HUGE_VAL << 1.0;
        QTest::newRow("in range") << 0.3 << 0.3;
    }
    // Not a number needs its own case: comparisons with it are false, so a plain test against 0
    // and 1 can let it through, and converting it to an integer is undefined in C++. The same
    // value goes into all three axes, so one row checks each of them.
    void ClampKeepsEveryByteInRange() {
        QFETCH(double, value);
        QFETCH(double, clamped);
        TPadPosition p{value, value, value};
        ClampPosition(p);
        QCOMPARE(p.X, clamped);
        QCOMPARE(p.Y, clamped);
        QCOMPARE(p.Z, clamped);
    }

    // The pad is 401 by 301 pixels, so the last pixels are 400 and 300 and map exactly to the ends
    // of the range. Y is turned over, as pixels count downwards: row 225 gives 1 - 225 / 300 =
    // 0.25.
    void PixelToPosition_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<double>("px");
        QTest::addColumn<double>("py");
        QTest::newRow("top left") << 0 << 0 << 0.0 << 1.0;
        QTest::newRow("bottom right") << 400 << 300 << 1.0 << 0.0;
        QTest::newRow("centre") << 200 << 150 << 0.5 << 0.5;
        QTest::newRow("quarter") << 100 << 225 << 0.25 << 0.25;
    }
    void PixelToPosition() {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(double, px);
        QFETCH(double, py);
        // The leading :: is needed: inside this slot the plain name means the slot itself, which
        // hides the free function.
        const TPadPosition p = ::PixelToPosition(x, y, 401, 301);
        QCOMPARE(p.X, px);
        QCOMPARE(p.Y, py);
        QCOMPARE(p.Z, 1.0);
    }

    void TouchpadMappings() {
        TTouchpadCalibration c;
        c.MapRect = {1000, 2000, 5000, 4000}; // left, top, right, bottom
        c.ZLow = 10;
        c.ZHigh = 110;
        // X is (2000 - 1000) / 4000 = 0.25 and Y is 1 - (2500 - 2000) / 2000 = 0.75. Z is twice
        // the share of the way from ZLow to ZHigh, so it reaches 1 at half pressure.
        const TPadPosition a = AbsoluteTouchpadPosition(c, 2000, 2500, 60);
        QCOMPARE(a.X, 0.25);
        QCOMPARE(a.Y, 0.75); // Y readings grow downwards
        QCOMPARE(a.Z, 1.0);  // halfway between ZLow and ZHigh
        // The result is not clamped here: full pressure gives 2 and a reading below ZLow gives
        // less than 0. Callers that need 0 to 1 must clamp it afterwards.
        QCOMPARE(AbsoluteTouchpadPosition(c, 1000, 4000, 110).Z, 2.0);
        QVERIFY(AbsoluteTouchpadPosition(c, 1000, 4000, 0).Z < 0);
        // 400 and 200 are distances, added to the old position as shares of the rectangle: 0.5 +
        // 400 / 4000 = 0.6, and 0.5 - 200 / 2000 = 0.4. The 10 is a plain reading, equal to ZLow,
        // and so gives 0.
        const TPadPosition r = RelativeTouchpadPosition(c, {0.5, 0.5, 0}, 400, 200, 10);
        QCOMPARE(r.X, 0.6);
        QCOMPARE(r.Y, 0.4);
        QCOMPARE(r.Z, 0.0);
    }

    // Packets as pad events: the step each makes after a packet with the finger and button
    // given first. Z's and the position's values do not matter here.
    void TouchpadPackets_data() {
        QTest::addColumn<bool>("wasTouching");
        QTest::addColumn<bool>("wasDown");
        QTest::addColumn<int>("finger");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<int>("move");
        QTest::addColumn<int>("event"); // -1: none played
        QTest::addColumn<bool>("leave");
        constexpr int none = TTouchpadStep::tmNone, abs = TTouchpadStep::tmAbsolute,
                      rel = TTouchpadStep::tmRelative;
        constexpr int on = FingerPresent, left = PrimaryButton, right = SecondButton;
        QTest::newRow("finger down")
            << false << false << on << 0 << false << abs << int(peMove) << false;
        // The packet that puts the finger down still plays a move event but shifts nothing.
        // Relative movement starts with the next packet, once the finger was already touching.
        QTest::newRow("finger down, relative: no jump")
            << false << false << on << 0 << true << none << int(peMove) << false;
        QTest::newRow("finger moves, relative")
            << true << false << on << 0 << true << rel << int(peMove) << false;
        QTest::newRow("press") << true << false << on << left << false << abs << int(pePress)
                               << false;
        QTest::newRow("drag") << true << true << on << left << false << abs << int(peDrag) << false;
        // The button going up counts even when the finger left in the same packet. No position is
        // taken from it, but the release must still play or a held note would go on sounding.
        QTest::newRow("release with the finger lifted")
            << true << true << 0 << 0 << false << none << int(peRelease) << false;
        QTest::newRow("nothing on the pad")
            << false << false << 0 << 0 << false << none << -1 << false;
        // A finger near the pad, not on it (the touchpad's FingerProximity bit).
        QTest::newRow("near is not on")
            << false << false << 0x200 << 0 << false << none << -1 << false;
        QTest::newRow("second button leaves")
            << true << false << on << right << false << abs << int(peMove) << true;
        // The press is not dropped in favour of leaving: the step carries both, so whoever acts on
        // it has a press to play as well as the pad to leave.
        QTest::newRow("both buttons: press, then leave")
            << true << false << on << (left | right) << false << abs << int(pePress) << true;
    }
    void TouchpadPackets() {
        QFETCH(bool, wasTouching);
        QFETCH(bool, wasDown);
        QFETCH(int, finger);
        QFETCH(int, buttons);
        QFETCH(bool, relative);
        QFETCH(int, move);
        QFETCH(int, event);
        QFETCH(bool, leave);

        // The earlier state is set up by handing the follower a finished step, as if a packet had
        // just been taken.
        TTouchpadFollow follow;
        TTouchpadStep before;
        before.Touching = wasTouching;
        before.ButtonDown = wasDown;
        follow.Took(before);
        const TTouchpadStep step = follow.Read(finger, buttons, relative);
        QCOMPARE(int(step.Move), move);
        QCOMPARE(step.Plays ? int(step.Event) : -1, event);
        QCOMPARE(step.Leave, leave);
        // Read works out a step without changing the follower, and Took makes that step the state
        // the next packet is compared with. Leaving out Took would make the next packet be judged
        // against old finger and button states.
        QCOMPARE(follow.Touching(), wasTouching); // read, not yet taken
        follow.Took(step);
        QCOMPARE(follow.Touching(), (finger & FingerPresent) != 0);
    }

    // Taken with the button held (it may be), the first packet with it up releases.
    void TouchpadAcquiredReleasesFirst() {
        TTouchpadFollow follow;
        // Acquire assumes the button is down but no finger is touching. An empty packet then reads
        // as a release, which is harmless if no note is held, since a release with nothing held
        // sends no messages.
        follow.Acquire();
        QVERIFY(!follow.Touching());
        const TTouchpadStep step = follow.Read(0, 0, false);
        QVERIFY(step.Plays);
        QCOMPARE(step.Event, peRelease);
    }

    // The pad's held notes: ended once by End, dropped by Forget; the bend range is told once.
    void PadNotesEndOnce() {
        TFakeMidiOutService service;
        TLonePort port(service);
        port.SetActive(true);
        TPadMapping mapping = Mapping("xn xp zv");
        mapping.X.Tuning.PitchFollowsPad = true;
        TPadNotes notes;
        // Reading also empties the service's record, so each call gives just the messages since
        // the one before.
        const auto sent = [&service] {
            QStringList messages;
            for (const std::string& m : service.Messages())
                messages << QString::fromStdString(m);
            service.Clear();
            return messages;
        };

        notes.Play(pePress, {0.5, 0, 1}, mapping, port);
        QVERIFY(notes.Holding());
        QCOMPARE(notes.X().Note, 0x42);
        // Kept in a variable because a second call to sent() would come back empty.
        const QStringList first = sent();
        QVERIFY(first.contains("B0 65 00")); // the range, told with the first note
        // The pitch box is on, yet End sends the note off alone, with no wheel message after it.
        notes.End({0.5, 0, 1}, mapping, port);
        QVERIFY(!notes.Holding());
        QCOMPARE(sent(), QStringList{"80 42 7F"});

        notes.Play(pePress, {0.5, 0, 1}, mapping, port);
        QVERIFY(!sent().contains("B0 65 00")); // told already on this opening
        // Forget drops the note without sending anything, so the End that follows has nothing left
        // to finish and must stay silent.
        notes.Forget();
        QVERIFY(!notes.Holding());
        notes.End({0.5, 0, 1}, mapping, port);
        QVERIFY(sent().isEmpty());
        port.SetActive(false);
    }

    // Each step halves the distance to the rest point: X goes from 1 towards 0.5 as 0.75, 0.625,
    // 0.5625. The first flag centres X and the second Y, while Z falls towards 0 whatever the
    // flags are.
    void CenteringSpring() {
        TPadPosition p{1.0, 0.0, 1.0};
        QList<double> xs;
        for (int i = 0; i < 3; ++i) {
            CenteringStep(p, true, false);
            xs << p.X;
        }
        QCOMPARE(xs, (QList<double>{0.75, 0.625, 0.5625}));
        QCOMPARE(p.Y, 0.0); // not centred
        for (int i = 0; i < 4; ++i)
            CenteringStep(p, false, false);
        // Z has been halved in all seven steps, three in the first loop and four in the second: 1
        // / 2^7 = 1 / 128.
        QCOMPARE(p.Z, 1.0 / 128);
        // A position already at rest must stay exactly there, with no drift from repeated steps.
        TPadPosition centre{0.5, 0.5, 0};
        CenteringStep(centre, true, true);
        QCOMPARE(centre.X, 0.5);
        QCOMPARE(centre.Z, 0.0);
    }
};

// This main creates a QCoreApplication without a GUI, so the test needs no display. A case that
// uses widgets would need QTEST_MAIN instead.
QTEST_GUILESS_MAIN(TPadMappingTest)
#include "test_pad_mapping.moc"
