// The two lines under the MIDI panel, worded from what the MIDI output service reports, and what
// the two labels show of them.

#include "app/MidiStatusText.h"

#include <QtTest>

// Checks how a MIDI output status becomes words: a route line, a condition line and a tooltip for
// the rest, then which of these the two labels show in place of their usual hints, and what a
// tooltip holds when a label's text is cut. The functions under test are called with plain values,
// without a window or a MIDI service. Qt Test runs each slot once per row of the slot with the
// same name plus _data, so a new case is a new row. The two metatypes let statuses and conditions
// be stored in those rows.
Q_DECLARE_METATYPE(TMidiOutStatus)
Q_DECLARE_METATYPE(TMidiOutCondition)

namespace {

// Builds the status of an output port of the program's own and leaves Target as the type sets it
// up. A count of 0 or more is worded as a number of connections; -1 marks a count that is not
// known.
TMidiOutStatus OwnPort(const char* port, int connections,
                       TMidiOutCondition condition = TMidiOutCondition::mcNone) {
    TMidiOutStatus status;
    status.OwnPort = port;
    status.Connections = connections;
    status.Condition = condition;
    return status;
}

// The counterpart of OwnPort for a chosen device. It leaves OwnPort and Connections alone, so the
// route in its rows comes from Target and TargetMissing.
TMidiOutStatus Device(const char* target, bool missing,
                      TMidiOutCondition condition = TMidiOutCondition::mcNone) {
    TMidiOutStatus status;
    status.Target = target;
    status.TargetMissing = missing;
    status.Condition = condition;
    return status;
}

} // namespace

class TMidiStatusTextTest : public QObject {
    Q_OBJECT

private slots:
    void OpenOutput_data() {
        QTest::addColumn<TMidiOutStatus>("status");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("condition");
        using C = TMidiOutCondition;
        QTest::newRow("nothing to say") << TMidiOutStatus{} << QString() << QString();
        // The three JACK rows fix the wording of the count: 0 becomes "no connections", 1 takes
        // the singular and 12 the plural.
        QTest::newRow("JACK own port, nobody listens")
            << OwnPort("Halumo:out", 0) << "Halumo:out \u2192 no connections" << QString();
        QTest::newRow("JACK own port, one listener")
            << OwnPort("Halumo:out", 1) << "Halumo:out \u2192 1 connection" << QString();
        QTest::newRow("JACK own port of a second instance, listeners")
            << OwnPort("Halumo-01:out", 12) << "Halumo-01:out \u2192 12 connections" << QString();
        // With -1 the arrow goes as well: the line is the port name alone and makes no claim that
        // nobody is connected.
        QTest::newRow("ALSA own port, connections not counted")
            << OwnPort("Halumo out", -1) << "Halumo out" << QString();
        QTest::newRow("chosen device there") << Device("fluidsynth-midi:midi_00", false)
                                             << "\u2192 fluidsynth-midi:midi_00" << QString();
        QTest::newRow("chosen device not there")
            << Device("FLUID Synth (1234)", true)
            << "\u2192 FLUID Synth (1234) (not there, waiting)" << QString();
        // From here on a condition is set, and the route must still read as it does without one.
        QTest::newRow("server stopped")
            << Device("Synth:in", false, C::mcJackStopped) << "\u2192 Synth:in"
            << "JACK server stopped, waiting";
        QTest::newRow("server not answering")
            << OwnPort("Halumo:out", 1, C::mcJackNotAnswering) << "Halumo:out \u2192 1 connection"
            << "JACK server not answering";
        QTest::newRow("sequencer gone") << OwnPort("Halumo out", -1, C::mcAlsaGone) << "Halumo out"
                                        << "ALSA sequencer not there";
        QTest::newRow("queue full")
            << OwnPort("Halumo:out", 1, C::mcOutputStuck) << "Halumo:out \u2192 1 connection"
            << "MIDI output stuck, messages dropped";
    }
    void OpenOutput() {
        QFETCH(TMidiOutStatus, status);
        QFETCH(QString, route);
        QFETCH(QString, condition);
        // The third member is empty in each row: an open output has no text for the tooltip. The
        // extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(MidiStatusText(status), (TMidiStatusText{route, condition, {}}));
    }

    void NoOutput_data() {
        QTest::addColumn<TMidiOutCondition>("problem");
        QTest::addColumn<QString>("condition"); // short, for a label
        QTest::addColumn<QString>("tip");       // the rest, for its tooltip
        QTest::newRow("no reason known") << TMidiOutCondition::mcNone << QString() << QString();
        QTest::newRow("server stopped at the start")
            << TMidiOutCondition::mcJackNotAnswering << "JACK server not answering" << QString();
        // The one row with a tip: the label gets the short form, and the tooltip repeats it with
        // the explanation in brackets.
        QTest::newRow("no MIDI system") << TMidiOutCondition::mcNoMidiSystem << "No MIDI system"
                                        << "No MIDI system (no JACK server, no ALSA sequencer)";
    }
    void NoOutput() {
        QFETCH(TMidiOutCondition, problem);
        QFETCH(QString, condition);
        QFETCH(QString, tip);
        QCOMPARE(NoMidiOutputText(problem), (TMidiStatusText{"No MIDI output", condition, tip}));
        // The short text must be the same whether asked for alone or as part of the "No MIDI
        // output" message, so the two functions cannot drift apart.
        QCOMPARE(MidiConditionText(problem), condition);
    }

    // What the two labels say, over the hints "Hint 1" and "Hint 2" (tooltips "Tip 1", "Tip 2"):
    // with the pad off as the MIDI status and the pointer allow; with it on, never how to play,
    // and how to stop unless the pointer's note stands there.
    void Labels_data() {
        QTest::addColumn<bool>("padOn");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("condition"); // and its tip "More"
        QTest::addColumn<QString>("note");      // the pointer's note, and its tooltip "Why"
        QTest::addColumn<QStringList>("shown"); // Label1, its tooltip, Label2, its tooltip
        const QString cond = "JACK server not answering", note = "The pointer cannot be held here";
        // The typed parameters let a row pass a braced list for the four expected strings, which
        // could not be streamed with << directly.
        const auto row = [](const char* name, bool on, QString route, QString condition,
                            QString note, QStringList shown) {
            QTest::newRow(name) << on << route << condition << note << shown;
        };
        row("off, nothing to say: the hints", false, "", "", "",
            {"Hint 1", "Tip 1", "Hint 2", "Tip 2"});
        row("off, a route in place of the first hint", false, "Halumo:out", "", "",
            {"Halumo:out", "Tip 1", "Hint 2", "Tip 2"});
        // The second label's tooltip is joined, not replaced: the condition's tip, a blank line,
        // then the tip of the hint that had to give way.
        row("off, a condition in place of the second hint", false, "", cond, "",
            {"Hint 1", "Tip 1", cond, "More\n\nTip 2"});
        row("off, the pointer's note in place of the second hint", false, "", "", note,
            {"Hint 1", "Tip 1", note, "Why"});
        // Both want the second label. The condition wins the text, and the note's "Why" takes the
        // place of "Tip 2" in the joined tooltip.
        row("off, a condition before the pointer's note, whose tooltip stays", false, "Halumo:out",
            cond, note, {"Halumo:out", "Tip 1", cond, "More\n\nWhy"});
        row("on, nothing to say: no hint to play, the one to stop", true, "", "", "",
            {"", "", "Hint 2", "Tip 2"});
        row("on, the route", true, "Halumo:out", "", "", {"Halumo:out", "", "Hint 2", "Tip 2"});
        row("on, the server gone, no route: the condition, and how to stop", true, "", cond, "",
            {cond, "More", "Hint 2", "Tip 2"});
        // With the pad on, the second label is kept for how to stop, so condition and route
        // compete for the first one. The route that loses moves into the tooltip after "More".
        row("on, a condition before the route, which the tooltip keeps", true, "Halumo:out", cond,
            "", {cond, "More\n\nHalumo:out", "Hint 2", "Tip 2"});
        row("on, the pointer's note in place of how to stop", true, "Halumo:out", cond, note,
            {cond, "More\n\nHalumo:out", note, "Why"});
    }
    void Labels() {
        QFETCH(bool, padOn);
        QFETCH(QString, route);
        QFETCH(QString, condition);
        QFETCH(QString, note);
        QFETCH(QStringList, shown);
        // The tips "More" and "Why" are passed only along with their text, so a row without a
        // condition or note expects no trace of them.
        const auto labels =
            MidiStatusLabels({route, condition, condition.isEmpty() ? QString() : "More"},
                             {{{"Hint 1", "Tip 1"}, {"Hint 2", "Tip 2"}}},
                             {note, note.isEmpty() ? QString() : "Why"}, padOn);
        // Flattened into one list, so a single comparison covers both labels and a failure names
        // the first index that differs.
        QCOMPARE((QStringList{labels[0].Text, labels[0].Tip, labels[1].Text, labels[1].Tip}),
                 shown);
    }

    // A label's text cut short shows whole in its tooltip, before the tip.
    void LabelTips_data() {
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("shown whole: the tip") << "Tip"
                                              << "Long status"
                                              << "Tip";
        // An empty tip must not leave a blank line behind, here or in the last row, where the cut
        // text stands alone.
        QTest::newRow("shown whole, no tip: none") << ""
                                                   << "Long status"
                                                   << "";
        QTest::newRow("cut short: the text, then the tip") << "Tip"
                                                           << "Long\u2026"
                                                           << "Long status\n\nTip";
        QTest::newRow("cut short, no tip: the text") << ""
                                                     << "Long\u2026"
                                                     << "Long status";
    }
    void LabelTips() {
        QFETCH(QString, tip);
        QFETCH(QString, shown);
        QFETCH(QString, tooltip);
        QCOMPARE(LabelTip({"Long status", tip}, shown), tooltip);
    }
};

// No widget is created, so a main without a GUI application is enough and the test runs without a
// display. The moc include is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TMidiStatusTextTest)
#include "test_midi_status_text.moc"
