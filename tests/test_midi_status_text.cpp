// The two lines under the MIDI panel, worded from what the MIDI output service reports.

#include "app/MidiStatusText.h"

#include <QtTest>

Q_DECLARE_METATYPE(TMidiOutStatus)
Q_DECLARE_METATYPE(TMidiOutCondition)

namespace {

TMidiOutStatus OwnPort(const char* port, int connections,
                       TMidiOutCondition condition = TMidiOutCondition::mcNone) {
    TMidiOutStatus status;
    status.OwnPort = port;
    status.Connections = connections;
    status.Condition = condition;
    return status;
}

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
        QTest::newRow("JACK own port, nobody listens")
            << OwnPort("Halumo:out", 0) << "Halumo:out \u2192 no connections" << QString();
        QTest::newRow("JACK own port, one listener")
            << OwnPort("Halumo:out", 1) << "Halumo:out \u2192 1 connection" << QString();
        QTest::newRow("JACK own port of a second instance, listeners")
            << OwnPort("Halumo-01:out", 12) << "Halumo-01:out \u2192 12 connections" << QString();
        QTest::newRow("ALSA own port, connections not counted")
            << OwnPort("Halumo out", -1) << "Halumo out" << QString();
        QTest::newRow("chosen device there") << Device("fluidsynth-midi:midi_00", false)
                                             << "\u2192 fluidsynth-midi:midi_00" << QString();
        QTest::newRow("chosen device not there")
            << Device("FLUID Synth (1234)", true)
            << "\u2192 FLUID Synth (1234) (not there, waiting)" << QString();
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
        QCOMPARE(MidiStatusText(status), (TMidiStatusText{route, condition}));
    }

    void NoOutput_data() {
        QTest::addColumn<TMidiOutCondition>("problem");
        QTest::addColumn<QString>("condition");
        QTest::newRow("no reason known") << TMidiOutCondition::mcNone << QString();
        QTest::newRow("server stopped at the start")
            << TMidiOutCondition::mcJackNotAnswering << "JACK server not answering";
        QTest::newRow("no MIDI system") << TMidiOutCondition::mcNoMidiSystem
                                        << "No MIDI system (no JACK server, no ALSA sequencer)";
    }
    void NoOutput() {
        QFETCH(TMidiOutCondition, problem);
        QFETCH(QString, condition);
        QCOMPARE(NoMidiOutputText(problem), (TMidiStatusText{"No MIDI output", condition}));
        QCOMPARE(MidiConditionText(problem), condition);
    }
};

QTEST_GUILESS_MAIN(TMidiStatusTextTest)
#include "test_midi_status_text.moc"
