/*
 * Plays written-out finger frames through the MPE voices into a fake MIDI service and compares the
 * bytes sent with expected ones. A checker reads the same bytes independently and collects
 * breaches of the protocol's rules, so a test can fail on a fault that its own list of messages
 * does not look for. The rig below ties voices, port, service and checker together and must feed
 * the checker before the service forgets its messages. Beyond fixed rows there are timed glides,
 * seeded random sessions, and tests that the checker itself notices broken streams.
 */
#include "fakes/FakeMidiOutService.h"
#include "fixtures/LonePort.h"
#include "fixtures/MpeChecker.h"
#include "midi/MidiOutput.h"
#include "midi/MpeLayout.h"
#include "midi/MpeVoices.h"
#include "midi/ReceiverChange.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace {

// Settings written as a short text: "upper", "m3" (members), "r24" (bend range), "landing",
// "glide60", "rel" (Y relative), "v100" (fixed velocity), "major" (X on the C major scale),
// "rows4" and "offset7" (rows a fifth apart), "pressure=heavy", "velocity=light" (curves),
// "least40" (the lowest velocity), "lift" (release velocity from the lift), "invert" (X).
TMpeSettings Settings(const QString& text, TAxisTuning* tuning = nullptr) {
    TMpeSettings s;
    s.Enabled = true;
    // Takes the word after "=" and uses its position among MpeCurveKeys as the enum value, so the
    // keys must stand in the same order as the values of TMpeCurve.
    const auto curve = [](const QString& word) {
        return static_cast<TMpeCurve>(
            std::max(0, int(std::find(MpeCurveKeys.begin(), MpeCurveKeys.end(),
                                      word.section('=', 1).toStdString()) -
                            MpeCurveKeys.begin())));
    };
    // Whole words and long prefixes are tested before single letters, because "rel" and "rows4"
    // also begin with r, "major" with m and "velocity=" with v. In the other order "rel" would be
    // read as a bend range. A row that writes "major" or "invert" has to pass a tuning, since
    // these two change the axis and not the settings.
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        if (word.startsWith("rows"))
            s.Rows = word.mid(4).toInt();
        else if (word.startsWith("offset"))
            s.RowOffset = word.mid(6).toInt();
        else if (word.startsWith("pressure="))
            s.PressureCurve = curve(word);
        else if (word.startsWith("velocity="))
            s.VelocityCurve = curve(word);
        else if (word.startsWith("least"))
            s.VelocityMin = word.mid(5).toInt();
        else if (word == "lift")
            s.LiftVelocity = true;
        else if (word == "invert" && tuning)
            tuning->Invert = true;
        else if (word == "upper")
            s.UpperZone = true;
        else if (word == "rel")
            s.TimbreRelative = true;
        else if (word == "major" && tuning)
            tuning->Scale = TScale::Major;
        else if (word == "landing")
            s.Pitch = TMpePitchModel::FromLanding;
        else if (word.startsWith('m'))
            s.Members = word.mid(1).toInt();
        else if (word.startsWith('r'))
            s.BendRange = word.mid(1).toInt();
        else if (word.startsWith("glide"))
            s.Glide = word.mid(5).toInt();
        else if (word.startsWith('v'))
            s.Velocity = word.mid(1).toInt();
    }
    return s;
}

// A frame written as "1:0.5,0.5,0.5 2:0.7,0.2,0.3t" (id:x,y,z; t thumb, e exact); "-" none.
std::vector<TMpeTouch> Touches(const QString& frame) {
    std::vector<TMpeTouch> touches;
    for (const QString& item : frame.split(' ', Qt::SkipEmptyParts)) {
        // A frame of "-" gives an empty list, which tells the voices that no finger is down any
        // more.
        if (item == "-")
            continue;
        TMpeTouch t;
        t.Id = item.section(':', 0, 0).toInt();
        QString values = item.section(':', 1);
        // The closing letter has to come off before the numbers are parsed, or the Z value would
        // not convert. "1:0.5,0,0.5t" becomes id 1 at 0.5, 0 with pressure 0.5 and Plays false.
        if (values.endsWith('t')) {
            t.Plays = false;
            values.chop(1);
        } else if (values.endsWith('e')) {
            t.Exact = true;
            values.chop(1);
        }
        const QStringList xyz = values.split(',');
        t.X = xyz.value(0).toDouble();
        t.Y = xyz.value(1).toDouble();
        t.Z = xyz.value(2).toDouble();
        touches.push_back(t);
    }
    return touches;
}

// The voices on a port open on a fake service, every message also fed to a checker.
struct TVoicesRig {
    explicit TVoicesRig(const TMpeSettings& settings, const TAxisTuning& tuning = {})
        : Port(Service), Checker(TMpeZone::Of(settings), settings.BendRange) {
        // The port must be open before FollowOutput, which sends it the zone's configuration. The
        // closing Clear hands that configuration to the checker and then forgets it, so a test's
        // Sent() starts with the first message of its own frames.
        Port.SetSysexLatency(0);
        Port.SetActive(true);
        Voices.SetSettings(settings, tuning);
        Voices.FollowOutput(Port);
        Clear();
    }
    ~TVoicesRig() { Port.SetActive(false); }

    // Hands one frame to the voices and checks what it caused at once. The time is in milliseconds
    // and is the caller's to advance: the rig keeps no clock.
    void Play(const QString& frame, double now) {
        const std::vector<TMpeTouch> touches = Touches(frame);
        Voices.Frame(touches, now, Port);
        Check();
    }
    // Frames "a | b | c", 8 ms apart from start.
    void PlayAll(const QString& frames, double start = 0) {
        double now = start;
        for (const QString& frame : frames.split('|')) {
            Play(frame, now);
            now += 8;
        }
    }
    void Check() {
        // FChecked counts the messages already fed, so calling Check again after no new output
        // feeds nothing twice. A repeated bend would otherwise look like a fault of the voices.
        for (std::size_t i = FChecked; i < Service.Sent.size(); ++i)
            Checker.Feed(Service.Sent[i].Message);
        FChecked = Service.Sent.size();
    }
    // Checks what was sent so far and forgets it.
    void Clear() {
        // The order matters: messages dropped before Check would be lost to the checker, which
        // would then judge later notes by a stale state. FChecked goes back to 0 together with the
        // emptied list it indexes.
        Check();
        Service.Clear();
        FChecked = 0;
    }
    QStringList Sent() {
        QStringList out;
        for (const std::string& m : Service.Messages())
            out << QString::fromStdString(m);
        return out;
    }
    // The note ons' channels (1..16) in order.
    QList<int> NoteChannels() const {
        QList<int> channels;
        // The status is the lowest byte of a packed message and its low four bits are the channel
        // from 0, so a status of 0x91 counts as channel 2.
        for (const auto& sent : Service.Sent)
            if ((sent.Message & 0xF0) == MidiStatus::NoteOn)
                channels << int(sent.Message & 0x0F) + 1;
        return channels;
    }

    // Port is constructed from Service, so Service has to be declared first; it is then also
    // destroyed after it.
    TFakeMidiOutService Service;
    TLonePort Port;
    TMpeVoices Voices;
    TMpeChecker Checker;

private:
    std::size_t FChecked = 0;
};

} // namespace

class TMpeVoicesTest : public QObject {
    Q_OBJECT
private slots:
    // What a change of the output's status means for its receivers.
    void ReceiverChanges_data() {
        // Conditions and changes travel as plain integers, which spares them a metatype
        // declaration; the slot casts them back.
        QTest::addColumn<int>("beforeCondition");
        QTest::addColumn<int>("beforeConnections");
        QTest::addColumn<bool>("beforeMissing");
        QTest::addColumn<int>("afterCondition");
        QTest::addColumn<int>("afterConnections");
        QTest::addColumn<bool>("afterMissing");
        QTest::addColumn<int>("change");
        using C = TMidiOutCondition;
        const int none = int(TReceiverChange::rcNone), joined = int(TReceiverChange::rcJoined),
                  back = int(TReceiverChange::rcReturned);
        const auto row = [](const char* name, C b, int bc, bool bm, C a, int ac, bool am, int c) {
            QTest::newRow(name) << int(b) << bc << bm << int(a) << ac << am << c;
        };
        row("nothing changed", C::mcNone, 1, false, C::mcNone, 1, false, none);
        // A rising count means a new receiver, and so does the first connection after 0. A falling
        // count, two rows further, changes nothing for those who remain.
        row("one more connection", C::mcNone, 1, false, C::mcNone, 2, false, joined);
        row("the first connection", C::mcNone, 0, false, C::mcNone, 1, false, joined);
        row("one connection fewer", C::mcNone, 2, false, C::mcNone, 1, false, none);
        row("connections not counted (ALSA)", C::mcNone, -1, false, C::mcNone, -1, false, none);
        // The end of a stopped server outranks the count: the result is a return even though
        // nobody is connected yet.
        row("JACK server back", C::mcJackStopped, -1, false, C::mcNone, 0, false, back);
        row("sequencer back", C::mcAlsaGone, -1, false, C::mcNone, -1, false, back);
        row("chosen device back", C::mcNone, -1, true, C::mcNone, -1, false, back);
        row("server gone", C::mcNone, 1, false, C::mcJackStopped, -1, false, none);
        // Two things kept the receiver away and just one has ended, so nothing has returned while
        // the target is still missing.
        row("server back, device still missing", C::mcJackStopped, -1, true, C::mcNone, -1, true,
            none);
        // The end of a stall counts as joined, not as returned, even where the count stays the
        // same as in the next row. While the stall lasts, a higher count is not reported at all.
        row("stall ended", C::mcJackNotAnswering, -1, false, C::mcNone, 1, false, joined);
        row("full queue emptied", C::mcOutputStuck, 1, false, C::mcNone, 1, false, joined);
        row("still stalled", C::mcOutputStuck, 1, false, C::mcOutputStuck, 2, false, none);
    }
    void ReceiverChanges() {
        QFETCH(int, beforeCondition);
        QFETCH(int, beforeConnections);
        QFETCH(bool, beforeMissing);
        QFETCH(int, afterCondition);
        QFETCH(int, afterConnections);
        QFETCH(bool, afterMissing);
        QFETCH(int, change);
        TMidiOutStatus before, after;
        before.Condition = TMidiOutCondition(beforeCondition);
        before.Connections = beforeConnections;
        before.TargetMissing = beforeMissing;
        after.Condition = TMidiOutCondition(afterCondition);
        after.Connections = afterConnections;
        after.TargetMissing = afterMissing;
        QCOMPARE(int(ReceiverChange(before, after)), change);
    }

    void Configuration_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QStringList>("messages");
        // Writes one registered parameter as the expected texts: number, value, an optional fine
        // part of 0, then the null number 7F 7F that deselects it. rpn(0, 0, 6, 15, false) gives
        // B0 65 00, B0 64 06, B0 06 0F, B0 65 7F, B0 64 7F.
        const auto rpn = [](int channel, int msb, int lsb, int value, bool cents) {
            QStringList m;
            const QString b = QString::asprintf("B%X ", channel);
            m << b + QString::asprintf("65 %02X", msb) << b + QString::asprintf("64 %02X", lsb)
              << b + QString::asprintf("06 %02X", value);
            if (cents)
                m << b + "26 00";
            return m << b + "65 7F" << b + "64 7F";
        };
        // First the manager channel announces 15 members (parameter 6) and gets its own bend range
        // of 2 semitones (parameter 0); then each member channel gets 48. The order is part of
        // what is compared.
        QStringList lower = rpn(0, 0, 6, 15, false) + rpn(0, 0, 0, 2, true);
        for (int channel = 1; channel <= 15; ++channel)
            lower += rpn(channel, 0, 0, 48, true);
        QTest::newRow("lower zone, 15 members, 48 semitones") << "" << lower;
        // In the upper zone the manager is channel 16, written as F, and the members follow
        // downwards: E, D and C for three of them.
        QTest::newRow("upper zone, 3 members, 24 semitones")
            << "upper m3 r24"
            << rpn(15, 0, 6, 3, false) + rpn(15, 0, 0, 2, true) + rpn(14, 0, 0, 24, true) +
                   rpn(13, 0, 0, 24, true) + rpn(12, 0, 0, 24, true);
        QTest::newRow("one member, 96 semitones")
            << "m1 r96" << rpn(0, 0, 6, 1, false) + rpn(0, 0, 0, 2, true) + rpn(1, 0, 0, 96, true);
    }
    void Configuration() {
        QFETCH(QString, settings);
        QFETCH(QStringList, messages);
        TFakeMidiOutService service;
        TLonePort port(service);
        port.SetSysexLatency(0);
        port.SetActive(true);
        TMpeVoices voices;
        voices.SetSettings(Settings(settings), {});
        voices.FollowOutput(port);
        // The second call must add nothing, since the whole list is compared below.
        voices.FollowOutput(port); // told once per opening
        QStringList sent;
        for (const std::string& m : service.Messages())
            sent << QString::fromStdString(m);
        QCOMPARE(sent, messages);
        // A new opening is told again, before the first note.
        port.SetActive(false);
        port.SetActive(true);
        // Clearing after the reopening shows that Frame itself sends the configuration:
        // FollowOutput is not called again, and yet the first message has to be the first of the
        // zone setup, not a bend.
        service.Clear();
        const std::vector<TMpeTouch> touch = Touches("1:0.5,0.5,1e");
        voices.Frame(touch, 0, port);
        QCOMPARE(QString::fromStdString(service.Messages().at(0)), messages.at(0));
        port.SetActive(false);
    }

    // Pitch from X with the default tuning: 42 + 48 x semitones; the bend at 48 semitones
    // moves 8192 / 48 steps a semitone.
    void Frames_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("frames");
        QTest::addColumn<QStringList>("messages");
        // Bend, CC74 and pressure 0 are in place before the note on, so the note never starts with
        // values left over from an earlier one. The velocity 0x4C comes from the steepest rise in
        // pressure, 0.2 to 0.5: 0.3 is 0.6 of the full rise of 0.5, and 0.6 x 127 rounds to 76.
        // Pressure messages carry one value; the last 00 merely fills the packed message.
        QTest::newRow("note starts on its first still frame, in order, pressure after")
            << ""
            << "1:0.3,0.5,0.2 | 1:0.5,0.5,0.5 | 1:0.5,0.5,0.5"
            << QStringList{"E1 00 40", "B1 4A 40", "D1 00 00", "91 42 4C", "D1 40 00"};
        // A slide cannot hold the note back for ever. By the fourth frame the finger has reached x
        // 0.5, and that is where the note is taken from: 66, not the 47 of the first frame at 0.1.
        QTest::newRow("a contact that never stills plays on its fourth frame")
            << ""
            << "1:0.1,0,0.5 | 1:0.2,0,0.5 | 1:0.3,0,0.5 | 1:0.5,0,0.5"
            << QStringList{"E1 00 40", "B1 4A 00", "D1 00 00", "91 42 7F", "D1 40 00"};
        // x 0.51 is 42 + 24.48 = 66.48: note 66 and 0.48 semitones of bend. 0.48 x 8192 / 48
        // rounds to 82, so the bend is 8274, sent low seven bits first as 52 40.
        QTest::newRow("absolute: the bend sounds the exact pitch")
            << "v100"
            << "1:0.51,1,0.5 | 1:0.51,1,0.5"
            << QStringList{"E1 52 40", "B1 4A 7F", "D1 00 00", "91 42 64", "D1 40 00"};
        // The same landing as above, but here the bend starts at the centre. The move from 0.51 to
        // 0.52 is again 0.48 semitones, which gives the 82 steps counted from there.
        QTest::newRow("from landing: in tune where it lands, bends from there")
            << "landing v100"
            << "1:0.51,1,0.5 | 1:0.51,1,0.5 | 1:0.52,1,0.5"
            << QStringList{"E1 00 40", "B1 4A 7F", "D1 00 00", "91 42 64", "D1 40 00", "E1 52 40"};
        // The third frame repeats the second and sends nothing. In the last one x 0.75 is 12
        // semitones above the note: 12 x 8192 / 48 = 2048, and 10240 is 00 50.
        QTest::newRow("while held: only what changed, one message each")
            << "v1"
            << "1:0.5,0.5,0.5 | 1:0.5,0.5,0.5 | 1:0.5,0.5,0.5 | 1:0.5,0.6,0.5 | "
               "1:0.5,0.6,0.7 | 1:0.75,0.6,0.7"
            << QStringList{"E1 00 40", "B1 4A 40", "D1 00 00", "91 42 01",
                           "D1 40 00", "B1 4A 4C", "D1 59 00", "E1 00 50"};
        // A tenth of the height is 12.7 steps of 127; from 64 that rounds to 77, or 0x4D.
        QTest::newRow("Y relative: 64 where it lands")
            << "rel v1"
            << "1:0.5,0.2,0 | 1:0.5,0.2,0 | 1:0.5,0.3,0"
            << QStringList{"E1 00 40", "B1 4A 40", "D1 00 00", "91 42 01", "B1 4A 4D"};
        QTest::newRow("lifted: pressure 0, then a note off with release velocity")
            << "v1"
            << "1:0.5,0,0.5 | 1:0.5,0,0.5 | -"
            << QStringList{"E1 00 40", "B1 4A 00", "D1 00 00", "91 42 01",
                           "D1 40 00", "D1 00 00", "81 42 40"};
        QTest::newRow("a thumb or palm never plays")
            << "v1"
            << "1:0.5,0,0.5t | 1:0.5,0,0.5t | 1:0.5,0,0.5t | 1:0.5,0,0.5t | -" << QStringList{};
        // Pressure is 0 throughout, and the 0 is nevertheless sent again right before the note
        // off: the lift does not rely on the value already standing.
        QTest::newRow("a finger turning into a palm ends its note")
            << "v1"
            << "1:0.5,0,0 | 1:0.5,0,0 | 1:0.5,0,0t | 1:0.5,0,0"
            << QStringList{"E1 00 40", "B1 4A 00", "D1 00 00", "91 42 01", "D1 00 00", "81 42 40"};
        QTest::newRow("upper zone: the first member is 15")
            << "upper v1"
            << "1:0.5,0,0e" << QStringList{"EE 00 40", "BE 4A 00", "DE 00 00", "9E 42 01"};
        QTest::newRow("the mouse plays at once, velocity from its whole pressure")
            << ""
            << "-1:0.5,0,1e | -" << QStringList{"E1 00 40", "B1 4A 00", "D1 00 00", "91 42 7F",
                                                "D1 7F 00", "D1 00 00", "81 42 40"};
        // Rows: the third of four, 10 semitones up; CC74 from Y within the row (0.4).
        QTest::newRow("rows: the note of the row, Y within it")
            << "rows4 v1"
            << "1:0.5,0.6,0.5e | 1:0.5,0.65,0.5 | 1:0.5,0.8,0.5"
            << QStringList{"E1 00 40", "B1 4A 33", "D1 00 00", "91 4C 01",
                           "D1 40 00", "B1 4A 4C", "B1 4A 7F"};
        // With two rows a tenth of the pad is a fifth of a row: 64 + 0.2 x 127 rounds to 89, or
        // 0x59. Down to 0.1 it is 0.3 of a row below the landing: 26, or 0x1A.
        QTest::newRow("rows: Y relative moves a row's height over the whole range")
            << "rows2 rel v1"
            << "1:0.5,0.25,0e | 1:0.5,0.35,0 | 1:0.5,0.1,0"
            << QStringList{"E1 00 40", "B1 4A 40", "D1 00 00", "91 42 01", "B1 4A 59", "B1 4A 1A"};
        // Crossing into the upper row must not jump by the octave between them: the bend is just
        // the 0.48 semitones moved in X, and CC74 stays at its top.
        QTest::newRow("rows: a slide across rows keeps the landing row's pitch")
            << "rows2 offset12 v1"
            << "1:0.5,0.4,0e | 1:0.51,0.6,0"
            << QStringList{"E1 00 40", "B1 4A 66", "D1 00 00", "91 42 01", "E1 52 40", "B1 4A 7F"};
        // The heavy curve squares: 0.5 becomes 0.25, or 32 of 127, and 0.8 becomes 0.64, or 81.
        // The light one below takes the square root, so 0.5 gives 90.
        QTest::newRow("pressure curve heavy: 0.5 -> 0.25")
            << "pressure=heavy v1"
            << "1:0.5,0,0.5e | 1:0.5,0,0.8"
            << QStringList{"E1 00 40", "B1 4A 00", "D1 00 00", "91 42 01", "D1 20 00", "D1 51 00"};
        QTest::newRow("pressure curve light: 0.5 -> 0.71")
            << "pressure=light v1"
            << "1:0.5,0,0.5e"
            << QStringList{"E1 00 40", "B1 4A 00", "D1 00 00", "91 42 01", "D1 5A 00"};
        // A landing pressure of 0.2 is 0.4 of the full rise: 51 on the linear curve.
        QTest::newRow("velocity from the rise, linear")
            << ""
            << "1:0.5,0,0.2e"
            << QStringList{"E1 00 40", "B1 4A 00", "D1 00 00", "91 42 33", "D1 19 00"};
        // The same rise of 0.4 on the other curves: its square root 0.632 gives 80 (0x50), its
        // square 0.16 gives 20 (0x14). The pressure sent afterwards stays 0x19, as the velocity
        // curve has no part in it.
        QTest::newRow("velocity curve light")
            << "velocity=light"
            << "1:0.5,0,0.2e"
            << QStringList{"E1 00 40", "B1 4A 00", "D1 00 00", "91 42 50", "D1 19 00"};
        QTest::newRow("velocity curve heavy")
            << "velocity=heavy"
            << "1:0.5,0,0.2e"
            << QStringList{"E1 00 40", "B1 4A 00", "D1 00 00", "91 42 14", "D1 19 00"};
        // The lowest velocity is a floor, not a new start of the scale: 20 is raised to exactly
        // 40, or 0x28.
        QTest::newRow("velocity curve heavy, at least 40")
            << "velocity=heavy least40"
            << "1:0.5,0,0.2e"
            << QStringList{"E1 00 40", "B1 4A 00", "D1 00 00", "91 42 28", "D1 19 00"};
        QTest::newRow("the lowest velocity leaves a fixed one alone")
            << "least40 v10"
            << "1:0.5,0,0.2e"
            << QStringList{"E1 00 40", "B1 4A 00", "D1 00 00", "91 42 0A", "D1 19 00"};
        // Pressure falls from 0.5 to nothing in one frame. That is the whole of the full fall,
        // hence 127.
        QTest::newRow("release velocity: a quick lift")
            << "lift v1"
            << "1:0.5,0,0.5e | -" << QStringList{"E1 00 40", "B1 4A 00", "D1 00 00", "91 42 01",
                                                 "D1 40 00", "D1 00 00", "81 42 7F"};
        // The last frame fell 0.2 (0.4 of the full fall): 51.
        QTest::newRow("release velocity: a slow lift")
            << "lift v1"
            << "1:0.5,0,0.5e | 1:0.5,0,0.3 | 1:0.5,0,0.1 | -"
            << QStringList{"E1 00 40", "B1 4A 00", "D1 00 00", "91 42 01", "D1 40 00",
                           "D1 26 00", "D1 0D 00", "D1 00 00", "81 42 33"};
        // Without a lift there is no speed to measure, so the release velocity is the middle value
        // 64 despite "lift".
        QTest::newRow("release velocity: a finger turning into a palm is no lift")
            << "lift v1"
            << "1:0.5,0,0.5e | 1:0.5,0,0.5t"
            << QStringList{"E1 00 40", "B1 4A 00", "D1 00 00", "91 42 01",
                           "D1 40 00", "D1 00 00", "81 42 40"};
    }

    // Where a finger lands -> the note it plays, with rows: X's pitch plus the landing row's
    // offset, on the scale, held within the MIDI range.
    void RowsNotes_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<int>("note");
        QTest::newRow("no rows: Y plays no part") << "" << 0.5 << 0.9 << 66;
        QTest::newRow("4 rows, bottom") << "rows4" << 0.5 << 0.1 << 66;
        QTest::newRow("4 rows, second") << "rows4" << 0.5 << 0.3 << 71;
        // 0.25 x 4 is exactly 1, which already counts as the second row: 66 + 5 = 71.
        QTest::newRow("4 rows, the border belongs to the row above")
            << "rows4" << 0.5 << 0.25 << 71;
        QTest::newRow("4 rows, third") << "rows4" << 0.5 << 0.6 << 76;
        // 1.0 x 4 would be a fifth row. The top edge belongs to the fourth one instead, 15
        // semitones up.
        QTest::newRow("4 rows, top edge") << "rows4" << 0.5 << 1.0 << 81;
        QTest::newRow("2 rows an octave apart, left") << "rows2 offset12" << 0.0 << 0.75 << 54;
        QTest::newRow("2 rows an octave apart, right") << "rows2 offset12" << 1.0 << 0.75 << 102;
        // 90 from X plus seven octaves would be 174, beyond what a MIDI note can be.
        QTest::newRow("8 rows of octaves: held at 127") << "rows8 offset12" << 1.0 << 1.0 << 127;
        QTest::newRow("8 rows a semitone apart") << "rows8 offset1" << 0.0 << 0.99 << 49;
        // 66 from X plus 7 for the middle row is 73, midway between the degrees 72 and 74; the
        // lower one is taken.
        QTest::newRow("3 rows a fifth apart, major: C# snaps down to C")
            << "rows3 offset7 major" << 0.5 << 0.5 << 72;
        // Inverted, 0.25 counts as 0.75: 42 + 36 = 78, and the upper row adds the default 5.
        QTest::newRow("inverted X, upper row") << "rows2 invert" << 0.25 << 0.75 << 83;
    }
    void RowsNotes() {
        QFETCH(QString, settings);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(int, note);
        TAxisTuning tuning;
        // Settings fills the tuning while the arguments are evaluated. The rig takes it by
        // reference and reads it in its constructor, so it already sees the scale and the
        // inversion.
        TVoicesRig rig(Settings(settings + " v1", &tuning), tuning);
        rig.Play(QString("1:%1,%2,0.5e").arg(x).arg(y), 0);
        const QStringList sent = rig.Sent();
        // The note on comes fourth, after bend, CC74 and pressure. If nothing was sent, value()
        // returns an empty text and the comparison fails without reading past the end.
        QCOMPARE(sent.value(3).left(2), QString("91"));
        QCOMPARE(sent.value(3).section(' ', 1, 1).toInt(nullptr, 16), note);
        // The layout shows a line at that note in that row, where the finger is, unless held.
        TMpeLayoutLine lines[MpeLayoutLinesMax];
        const TMpeSettings s = Settings(settings, &tuning);
        const int count = MpeLayoutLines(s, tuning, lines);
        const int row = MpeRow(s, y);
        const auto line = std::find_if(lines, lines + count, [&](const TMpeLayoutLine& l) {
            return l.Row == row && l.Note == note;
        });
        // A note held at 127 has no line of its own at the finger, and on a scale the snapped note
        // may lie off it, so the layout is compared for the other rows alone.
        if (note < 127 && tuning.Scale == TScale::Chromatic) {
            QVERIFY(line != lines + count);
            // Half a semitone of the 48 across the pad, about 0.0104 of its width: the line of the
            // nearest note can be no further from the finger. The inverted row shows that the
            // layout follows the inversion too.
            QVERIFY(std::abs(line->X - x) <= 0.5 / 48);
        }
        QVERIFY2(rig.Checker.Faults.empty(), rig.Checker.Report().c_str());
    }
    void Frames() {
        QFETCH(QString, settings);
        QFETCH(QString, frames);
        QFETCH(QStringList, messages);
        TVoicesRig rig(Settings(settings));
        rig.PlayAll(frames);
        QCOMPARE(rig.Sent(), messages);
        QVERIFY2(rig.Checker.Faults.empty(), rig.Checker.Report().c_str());
    }

    // Which member each new note gets, as the note ons' channels.
    void Allocation_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("frames");
        QTest::addColumn<QList<int>>("channels");
        // Channel 1 manages the lower zone, so its members start at channel 2.
        QTest::newRow("three fingers, three members")
            << ""
            << "1:0.1,0,0e 2:0.5,0,0e 3:0.9,0,0e" << QList<int>{2, 3, 4};
        // Finger 2 leaves channel 3 one frame before finger 3 leaves channel 4, so channel 3 has
        // rested longer when finger 4 lands.
        QTest::newRow("a new note goes to the member released longest ago")
            << "m3"
            << "1:0.1,0,0e 2:0.5,0,0e 3:0.9,0,0e | 1:0.1,0,0e 3:0.9,0,0e | "
               "1:0.1,0,0e | 1:0.1,0,0e 4:0.3,0,0e"
            << QList<int>{2, 3, 4, 3};
        // Channel 2 has been free the longest, but the new finger plays 66, the note channel 3
        // played last, and that match counts for more.
        QTest::newRow("a member that last played the same note is reused")
            << "m3"
            << "1:0.1,0,0e | - | 2:0.5,0,0e | - | 3:0.9,0,0e | - | 4:0.5,0,0e"
            << QList<int>{2, 3, 4, 3};
        // When finger 1 frees channel 2, finger 3 is still down and does not take it: a finger
        // refused once stays silent. The later finger 4 gets the channel.
        QTest::newRow("more fingers than members: the extra one stays silent until lifted")
            << "m2"
            << "1:0.1,0,0e 2:0.5,0,0e 3:0.9,0,0e | 2:0.5,0,0e 3:0.9,0,0e | "
               "2:0.5,0,0e 3:0.9,0,0e 4:0.3,0,0e"
            << QList<int>{2, 3, 2};
        QTest::newRow("a held finger keeps its member while others come and go")
            << "m2"
            << "1:0.1,0,0e | 1:0.1,0,0e 2:0.5,0,0e | 1:0.1,0,0e | 1:0.1,0,0e 3:0.7,0,0e"
            << QList<int>{2, 3, 3};
    }
    void Allocation() {
        QFETCH(QString, settings);
        QFETCH(QString, frames);
        QFETCH(QList<int>, channels);
        TVoicesRig rig(Settings(settings + " v1"));
        rig.PlayAll(frames);
        QCOMPARE(rig.NoteChannels(), channels);
        QVERIFY2(rig.Checker.Faults.empty(), rig.Checker.Report().c_str());
    }

    // A finger at 0.51 sounds 66.48 semitones over note 66; resting, it glides to 66.
    void GlideCorrection() {
        // Fixed velocity and a glide time of 60 ms. The "e" in the first frame makes the note
        // sound at once, so its uncorrected bend is the first message.
        TVoicesRig rig(Settings("glide60 v1"));
        rig.Play("1:0.51,0,0e", 0);
        QCOMPARE(rig.Sent().at(0), QString("E1 52 40")); // 8274
        rig.Clear();
        // Noise within the band while it comes to rest: no wobble sent once resting.
        for (double now = 10; now <= 200; now += 10) {
            // From 100 ms on the finger sits at 0.513, or 0.144 semitones further. Advance runs
            // between the frames because the glide goes on with time, not just with touches.
            rig.Play(now < 100 ? "1:0.51,0,0" : "1:0.513,0,0", now);
            rig.Voices.Advance(now + 5, rig.Port);
            rig.Check();
        }
        QStringList sent = rig.Sent();
        QVERIFY(!sent.isEmpty());
        QCOMPARE(sent.last(), QString("E1 00 40")); // in tune
        QVERIFY(!rig.Voices.Gliding());
        rig.Clear();
        // The finger trembles 0.002 to either side of 0.51, about 0.1 semitones. The correction is
        // done by now, so even a single bend sent here would be a failure.
        for (int frame = 0; frame < 20; ++frame)
            rig.Play(frame % 2 ? "1:0.508,0,0" : "1:0.512,0,0", 210 + frame * 10);
        QCOMPARE(rig.Sent(), QStringList{});
        // Moving on starts from the corrected pitch: a small step is a small bend.
        rig.Play("1:0.53,0,0", 410);
        const QStringList moved = rig.Sent();
        QCOMPARE(moved.size(), 1);
        const QStringList bytes = moved.at(0).split(' ');
        // Joins the two data bytes back into 14 bits, low seven first.
        const int bend = bytes.at(1).toInt(nullptr, 16) | bytes.at(2).toInt(nullptr, 16) << 7;
        // From 0.51 to 0.53 is 0.96 semitones, about 164 steps above the centre. Had the old
        // offset of 0.48 come back, it would be about 246.
        QVERIFY2(std::abs(bend - (8192 + 0.02 * 48 * 8192 / 48)) < 2, qPrintable(moved.at(0)));
        QVERIFY2(rig.Checker.Faults.empty(), rig.Checker.Report().c_str());
    }

    // "Vibrato passes": a finger lands off its note, rests, then swings around where it rests.
    // The centre glides to the note and the swing sounds whole around it; then it slides on
    // and rests again, and the new centre glides to its own note.
    void VibratoPassesTheCorrection_data() {
        QTest::addColumn<int>("glide");
        QTest::addColumn<double>("rate");  // Hz
        QTest::addColumn<double>("depth"); // semitones each way
        for (const int glide : {60, 1000})
            for (const double rate : {2.0, 5.5})
                for (const double depth : {0.1, 0.3, 0.5})
                    QTest::addRow("glide %d ms, %.1f Hz, %.1f semitones", glide, rate, depth)
                        << glide << rate << depth;
    }
    void VibratoPassesTheCorrection() {
        QFETCH(int, glide);
        QFETCH(double, rate);
        QFETCH(double, depth);
        TMpeSettings settings = Settings(QString("glide%1 v1").arg(glide));
        // The short text has no word for this setting, so it is set directly.
        settings.Vibrato = true;
        TVoicesRig rig(settings);
        int bend = -1;
        double now = 0;
        // One frame every 8 ms at a pitch (semitones, 42 + 48 x), between them the glides' step.
        const auto play = [&](double pitch) {
            // Turns a pitch back into X, the inverse of 42 + 48 x. Fifteen digits keep the text
            // from rounding away the small steps of a slow vibrato.
            rig.Play(QString("1:%1,0,0.5").arg((pitch - 42) / 48, 0, 'g', 15), now);
            rig.Voices.Advance(now + 4, rig.Port);
            rig.Check();
            // Keeps the last bend of the step. A step that sends none leaves the old value, which
            // is right because an unchanged bend is not sent again.
            for (const auto& sent : rig.Service.Sent)
                if ((sent.Message & 0xF0) == MidiStatus::PitchWheel)
                    bend = int(sent.Message >> 8 & 0x7F) | int(sent.Message >> 16 & 0x7F) << 7;
            rig.Clear();
            now += 8;
        };
        // The note stays 60 for the whole test, as the finger never lifts. After the slide, D4 is
        // therefore heard as a bend of 2 semitones.
        const auto sounding = [&] { return 60 + (bend - 8192) * 48.0 / 8192; };
        const auto vibrato = [&](double centre, double ms) {
            double low = 1e9, high = -1e9, sum = 0;
            int frames = 0;
            for (const double start = now; now - start < ms;) {
                play(centre + depth * std::sin(2 * M_PI * rate * (now - start) / 1000));
                // With the 2000 + 4 x glide passed below, the last 1000 ms are measured for either
                // glide time: for 60 ms, 2240 in all less 1240 skipped. At 5.5 Hz half a swing is
                // left over, which can move the mean of the deepest vibrato by about 0.03, still
                // within the 0.05 allowed.
                if (now - start < ms / 2 + 2 * glide)
                    continue; // the centre glides in, then the last half is measured
                low = std::min(low, sounding());
                high = std::max(high, sounding());
                sum += sounding();
                ++frames;
            }
            return std::tuple{low, high, sum / frames};
        };
        // Landed 0.3 above C4, still: the correction brings it to C4.
        while (now < 200 + 3 * glide)
            play(60.3);
        QVERIFY2(std::abs(sounding() - 60) < 0.01, qPrintable(QString::number(sounding())));
        auto [low, high, mean] = vibrato(60.3, 2000 + 4 * glide);
        QVERIFY2(std::abs(mean - 60) < 0.05, qPrintable(QString::number(mean)));
        // Half the distance between the extremes must match the depth played within 15 percent:
        // the correction may move the centre but not flatten the swing.
        QVERIFY2(std::abs((high - low) / 2 - depth) < 0.15 * depth,
                 qPrintable(QString("%1..%2").arg(low).arg(high)));
        // Slid up to 62.4 and swinging there: the new centre goes to D4.
        for (int i = 1; i <= 25; ++i) {
            // 25 frames of 8 ms carry the finger up 2.1 semitones in 200 ms, to 62.4, whose
            // nearest note is 62.
            play(60.3 + 2.1 * i / 25);
            if (qEnvironmentVariableIsSet("TRACE"))
                qInfo("slide %d %.3f", i, sounding());
        }
        // Runs only with TRACE set in the environment, and then it also holds the finger still for
        // 480 ms, so a traced run differs in timing from a plain one.
        for (int i = 0; i < 60 && qEnvironmentVariableIsSet("TRACE"); ++i) {
            play(62.4);
            qInfo("rest %d %.3f", i, sounding());
        }
        // std::tie writes into the three variables from the first measurement, as a structured
        // binding would have to declare new ones.
        std::tie(low, high, mean) = vibrato(62.4, 2000 + 4 * glide);
        QVERIFY2(std::abs(mean - 62) < 0.05, qPrintable(QString::number(mean)));
        QVERIFY2(std::abs((high - low) / 2 - depth) < 0.15 * depth,
                 qPrintable(QString("%1..%2").arg(low).arg(high)));
        QVERIFY2(rig.Checker.Faults.empty(), rig.Checker.Report().c_str());
    }

    void GlideFollowsTheScale() {
        TAxisTuning tuning;
        const TMpeSettings settings = Settings("glide250 v1 major", &tuning);
        TVoicesRig rig(settings, tuning);
        // 0.40 -> 61.2 semitones: C# is no degree of C major, so the note is D (62), bent down
        // to 61.2; once resting the pitch glides to the degree nearest 61.2: D itself.
        rig.Play("1:0.4,0,0e", 0);
        // No further frames come: time alone must finish the glide while the finger rests where it
        // landed.
        for (double now = 10; now <= 600; now += 10)
            rig.Voices.Advance(now, rig.Port);
        rig.Check();
        QCOMPARE(rig.Sent().last(), QString("E1 00 40"));
        // One note on in all: the correction bends the note that sounds and does not strike a new
        // one.
        QCOMPARE(rig.NoteChannels(), QList<int>{2});
        QVERIFY2(rig.Checker.Faults.empty(), rig.Checker.Report().c_str());
    }

    void EndAllKeepsTouchingFingersSilentUntilLifted() {
        TVoicesRig rig(Settings("v1"));
        rig.PlayAll("1:0.1,0,0.5e 2:0.5,0,0.5e");
        // With true, the fingers still touching are remembered as silent. Their moves and the
        // higher pressure of finger 2 in the next frames start no note, and only the new finger 3
        // sounds.
        rig.Voices.EndAll(rig.Port, true);
        rig.Check();
        // Tells the checker that nothing may sound from here on; a note it still holds is recorded
        // as a fault under this name.
        rig.Checker.Ended("All Notes Off");
        QCOMPARE(rig.Voices.Sounding(), 0);
        rig.PlayAll("1:0.2,0,0.5e 2:0.5,0,0.6e | 2:0.5,0,0.6e | 2:0.5,0,0.6e 3:0.7,0,0.5e", 100);
        // Channels never played count as released longest ago.
        QCOMPARE(rig.NoteChannels(), (QList<int>{2, 3, 4}));
        // With false the fingers are forgotten. Finger 2 never lifted in the frames given, yet its
        // next frame has to bring the fourth note on.
        rig.Voices.EndAll(rig.Port, false);
        rig.Check();
        rig.Checker.Ended("the pad going off");
        // Forgotten: the same slot landing again is a new finger.
        rig.PlayAll("2:0.5,0,0.5e", 200);
        QCOMPARE(rig.NoteChannels().size(), 4);
        QVERIFY2(rig.Checker.Faults.empty(), rig.Checker.Report().c_str());
    }

    void NoOutputNoVoices() {
        TVoicesRig rig(Settings("v1"));
        rig.Port.SetActive(false);
        // Contacts made while the port is closed must not become voices, or they would hold
        // members for notes that nobody heard.
        rig.PlayAll("1:0.1,0,0.5e | 1:0.2,0,0.5e");
        QCOMPARE(rig.Voices.Sounding(), 0);
        rig.Port.SetActive(true);
        rig.Clear();
        rig.PlayAll("1:0.3,0,0.5e | - | 1:0.3,0,0.5e", 100);
        // Told the zone again (new opening); the finger already down stays silent.
        QCOMPARE(rig.NoteChannels(), QList<int>{2});
        QVERIFY2(rig.Checker.Faults.empty(), rig.Checker.Report().c_str());
    }

    void ResetControllersTakesBackBendAndPressure() {
        TVoicesRig rig(Settings("v1"));
        // Leaves two members in different states: channel 2 has ended its note with its bend off
        // centre, and channel 3 still holds one.
        rig.PlayAll("1:0.51,0.5,0.5e | - | 2:0.3,0.5,0.5e");
        rig.Clear();
        // The port resets first and the voices follow with what they need put back, the order that
        // the random sessions use too.
        rig.Port.ResetControllers();
        rig.Voices.ResetControllers(rig.Port);
        rig.Check();
        const QStringList sent = rig.Sent();
        // The idle channel 2 gets its timbre and its centred bend back, and the held channel 3 its
        // pressure of 0.
        QVERIFY2(sent.contains("B1 4A 00") && sent.contains("E1 00 40") &&
                     sent.contains("D2 00 00"),
                 qPrintable(sent.join(", ")));
        // The held voice sends its values again on its next frame.
        rig.Clear();
        rig.Play("2:0.3,0.5,0.5", 100);
        // The finger has not moved, so normally nothing would be sent. After a reset the receiver
        // no longer has these values, and they must come again although they are the same.
        QVERIFY2(rig.Sent().contains("B2 4A 40") && rig.Sent().contains("D2 40 00"),
                 qPrintable(rig.Sent().join(", ")));
    }

    // Fingers land, slide, press and lift at random, five at most, on one to fifteen members, with
    // Reset Controllers now and then;
    // every frame's messages pass the checker and every ending leaves nothing sounding.
    void RandomSessions() {
        for (int session = 0; session < 40; ++session) {
            // A fixed seed per session makes a failure repeatable; the session number in the
            // message is enough to find it again.
            QRandomGenerator random(1000 + session);
            TMpeSettings settings = Settings("");
            settings.Members = 1 + random.bounded(15);
            settings.UpperZone = random.bounded(2);
            settings.Pitch =
                random.bounded(2) ? TMpePitchModel::FromLanding : TMpePitchModel::Absolute;
            settings.Glide = MpeGlideTimes[random.bounded(4)];
            settings.TimbreRelative = random.bounded(2);
            settings.Velocity = random.bounded(2) ? 0 : 1 + random.bounded(127);
            TVoicesRig rig(settings);
            std::vector<TMpeTouch> down;
            int nextId = 0;
            double now = 0;
            for (int frame = 0; frame < 400; ++frame) {
                // Frames come 4 to 15 ms apart, so the Advance at 2 ms after a frame always falls
                // before the next one and time never runs backwards.
                now += 4 + random.bounded(12);
                if (down.size() < 5 && random.bounded(8) == 0) {
                    TMpeTouch t;
                    // Ids go round from 0 to 9, so that of a lifted finger comes back, as slots do
                    // on a touchpad. The loop skips ids still down and must end, since four at
                    // most are taken.
                    t.Id = nextId++ % 10;
                    while (std::any_of(down.begin(), down.end(),
                                       [&](const TMpeTouch& d) { return d.Id == t.Id; }))
                        t.Id = (t.Id + 1) % 10;
                    t.X = random.generateDouble();
                    t.Y = random.generateDouble();
                    t.Plays = random.bounded(10) != 0;
                    down.push_back(t);
                }
                if (!down.empty() && random.bounded(10) == 0)
                    down.erase(down.begin() + random.bounded(int(down.size())));
                for (TMpeTouch& t : down) {
                    // X and Y drift by up to 0.02 and are not held within 0 to 1, so fingers may
                    // also slide past the edges.
                    if (random.bounded(3) == 0)
                        t.X += (random.generateDouble() - 0.5) * 0.04;
                    if (random.bounded(3) == 0)
                        t.Y += (random.generateDouble() - 0.5) * 0.04;
                    // Subtracting 0.4 and not 0.5 makes the pressure change by -0.08 to 0.12 a
                    // frame, so it tends to rise and fingers come to press firmly.
                    t.Z = std::clamp(t.Z + (random.generateDouble() - 0.4) * 0.2, 0.0, 1.0);
                }
                rig.Voices.Frame(down, now, rig.Port);
                if (random.bounded(4) == 0)
                    rig.Voices.Advance(now + 2, rig.Port);
                if (random.bounded(100) == 0) {
                    rig.Port.ResetControllers();
                    rig.Voices.ResetControllers(rig.Port);
                }
                rig.Check();
                QVERIFY(rig.Voices.Sounding() <= settings.Members);
                // The checker counts held notes from the bytes alone and the voices from their own
                // state. Comparing after each frame shows the first one where they part.
                QCOMPARE(rig.Checker.HeldNotes(), rig.Voices.Sounding());
                if (random.bounded(150) == 0) {
                    // Both kinds of ending occur in mid-session, and the fingers in "down" go on
                    // touching afterwards.
                    rig.Voices.EndAll(rig.Port, random.bounded(2));
                    rig.Check();
                    rig.Checker.Ended("an ending");
                }
            }
            rig.Voices.EndAll(rig.Port, false);
            rig.Check();
            rig.Checker.Ended("the session's end");
            // Guards against an empty success: a session without a single note would break no rule
            // either.
            QVERIFY(rig.Checker.NotesPlayed() > 0);
            QVERIFY2(rig.Checker.Faults.empty(),
                     qPrintable(QString("session %1:\n").arg(session) +
                                QString::fromStdString(rig.Checker.Report())));
        }
    }

    void CheckerCatchesBrokenStreams_data() {
        QTest::addColumn<QString>("stream");
        QTest::addColumn<QString>("fault");
        // A correct beginning for a lower zone: 15 members, then a bend range of 0x30 = 48 on
        // channel 2. Rows built on it can fail just for what they append.
        const QString config = "B0 65 00 B0 64 06 B0 06 0F B0 65 7F B0 64 7F "
                               "B1 65 00 B1 64 00 B1 06 30 B1 65 7F B1 64 7F ";
        QTest::newRow("note before configuration") << "E1 00 40 B1 4A 00 D1 00 91 40 40"
                                                   << "before the zone was configured";
        // The bend arrives while the zone parameter is still selected, without the 7F 7F that
        // should close it.
        QTest::newRow("no null parameter") << "B0 65 00 B0 64 06 B0 06 0F E0 00 40"
                                           << "null parameter";
        QTest::newRow("note on without its bend first") << config + "B1 4A 00 D1 00 91 40 40"
                                                        << "right after pitch bend";
        // The second note on follows its own bend, CC74 and pressure correctly; the fault is that
        // the first note of that channel has not ended.
        QTest::newRow("two notes on one member")
            << config + "E1 00 40 B1 4A 00 D1 00 91 40 40 E1 00 41 B1 4A 00 D1 00 91 41 40"
            << "a second note";
        QTest::newRow("note off without pressure 0")
            << config + "E1 00 40 B1 4A 00 D1 00 91 40 40 81 40 40"
            << "right after pressure 0";
        QTest::newRow("note off as velocity 0")
            << config + "E1 00 40 B1 4A 00 D1 00 91 40 40 D1 00 91 40 00"
            << "velocity 0";
        QTest::newRow("unchanged bend sent again")
            << config + "E1 00 40 B1 4A 00 D1 00 91 40 40 E1 00 40"
            << "unchanged";
        QTest::newRow("note on the manager") << config + "E0 00 40 B0 4A 00 D0 00 90 40 40"
                                             << "no member";
        // The setup is complete and well formed, but it gives channel 2 a range of 2 semitones
        // while the checker below is told 48.
        QTest::newRow("wrong bend range")
            << "B0 65 00 B0 64 06 B0 06 0F B0 65 7F B0 64 7F "
               "B1 65 00 B1 64 00 B1 06 02 B1 65 7F B1 64 7F E1 00 40 B1 4A 00 D1 00 91 40 40"
            << "bend range 2";
    }
    void CheckerCatchesBrokenStreams() {
        QFETCH(QString, stream);
        QFETCH(QString, fault);
        std::vector<std::uint8_t> bytes;
        for (const QString& byte : stream.split(' ', Qt::SkipEmptyParts))
            bytes.push_back(static_cast<std::uint8_t>(byte.toUInt(nullptr, 16)));
        TMpeChecker checker({false, 15}, 48);
        checker.FeedBytes(bytes);
        // Looks for the text within the report and not for an exact match, as a broken stream may
        // break more than one rule.
        QVERIFY2(QString::fromStdString(checker.Report()).contains(fault),
                 checker.Report().c_str());
    }

    void CheckerCatchesANoteLeftSounding() {
        TMpeChecker checker({false, 15}, 48);
        // The controller messages share one status byte per channel (running status), so this also
        // shows that FeedBytes can read streams that leave repeated status bytes out.
        const std::uint8_t bytes[] = {0xB0, 0x65, 0,  0x64, 6,  0x06, 15,   0x65, 0x7F, 0x64, 0x7F,
                                      0xB1, 0x65, 0,  0x64, 0,  0x06, 48,   0x65, 0x7F, 0x64, 0x7F,
                                      0xE1, 0,    64, 0xB1, 74, 0,    0xD1, 0,    0x91, 60,   90};
        checker.FeedBytes(bytes);
        // The stream itself must pass first, so the single fault counted after Ended can come from
        // nothing but the note still sounding.
        QVERIFY2(checker.Faults.empty(), checker.Report().c_str());
        checker.Ended("the pad going off");
        QCOMPARE(checker.Faults.size(), std::size_t(1));
    }
};

QTEST_GUILESS_MAIN(TMpeVoicesTest)
#include "test_mpe_voices.moc"
