// The Linux MIDI output service on a JACK server on its dummy driver when a peer, a receiver or
// the server itself goes, stalls or comes back.

#include "fixtures/LinuxMidiFixtures.h"
#include "fixtures/LonePort.h"
#include "fixtures/MidiBytes.h"
#include "platform/linux/midi/LinuxMidiOutService.h"
#include "support/JackPatchbay.h"
#include "support/JackReceiver.h"
#include "support/JackServer.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <signal.h>

#include <memory>
#include <string>

class TRtMidiJackServersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void PeerGoneDisturbsNothing();
    void JackServerGoingAway();
    void StalledServerWhilePlaying();
    void StalledServerAtStartAndClose();
    void ReceiverRestarts_data();
    void ReceiverRestarts();

private:
    // Shared by the tests that need a running server; started once, as jackd is slow to stop.
    TJackServer FServer{"test-peers"};
    QString FServerFailure;
};

void TRtMidiJackServersTest::initTestCase() {
    qputenv("JACK_NO_START_SERVER", "1");
    // Another process: this one has not touched JACK yet when the first test runs.
    FServerFailure = QString::fromStdString(FServer.Start());
}

void TRtMidiJackServersTest::cleanupTestCase() {
    FServer.Stop();
}

void TRtMidiJackServersTest::init() {
    FServer.Use();
}

// A synth that quits while Halumo sends to it: sends raise nothing, and a second device carries
// on undisturbed.
void TRtMidiJackServersTest::PeerGoneDisturbsNothing() {
    QVERIFY2(FServerFailure.isEmpty(), qPrintable(FServerFailure));
    TLinuxMidiOutService service;
    TTwoSynths synths(service, "Leaving", "Staying");
    const TJackReceiver& staying = synths.Second;
    TLonePort toLeaving(service);
    Activate(toLeaving, synths.FirstId);
    TLonePort toStaying(service);
    Activate(toStaying, synths.SecondId);
    QVERIFY(toLeaving.Active() && toStaying.Active());
    QVERIFY(WaitUntilConnected(service, toStaying.DeviceHandle(), staying));

    synths.First.reset();
    for (int i = 0; i < 100; ++i) {
        Send(toLeaving, Bytes("90 3C 64 | 80 3C 00"));
        Send(toStaying, Bytes("B0 01 05"));
    }
    toLeaving.SetActive(false);
    toStaying.SetActive(false);
    QByteArray expected = Bytes("B0 01 05").repeated(100) + Bytes("B0 01 00");
    QTRY_COMPARE_WITH_TIMEOUT(staying.Received().size(), expected.size(), JackTimeoutMs);
    QCOMPARE(staying.Received(), expected);
}

// When the JACK server goes, nothing waits for it: sends are dropped, the status says so and the
// own port's line stays, marked gone. When a server comes back under the same name, the own port
// is made again with the connections it had, and messages reach the synth without anyone acting.
void TRtMidiJackServersTest::JackServerGoingAway() {
    TJackServer server("test-going-away");
    std::string failure = server.Start();
    QVERIFY2(failure.empty(), failure.c_str());
    server.Use();

    TLinuxMidiOutService service;
    const int deviceId = OwnJackDevice(service);
    QVERIFY(deviceId >= 0);
    TLonePort port(service);
    Activate(port, deviceId);
    QVERIFY(port.Active());
    const TMidiOutHandle handle = port.DeviceHandle();
    {
        // The synth quits with the server (first: RtMidi's JACK input cannot close without one).
        auto synth = std::make_unique<TJackReceiver>("Synth");
        QVERIFY(synth->ConnectFrom("Halumo:out")); // the synth's port "Synth:in"
        QVERIFY(WaitUntilConnected(service, handle, *synth));
        QTRY_COMPARE_WITH_TIMEOUT(StatusText(service, handle).Route,
                                  QString("Halumo:out \u2192 1 connection"), JackTimeoutMs);
        Send(port, Bytes("90 3C 64 | B0 07 64"));
        synth.reset();

        TStderrCapture capture; // libjack reports the lost server on its own thread
        server.Stop();
        QTRY_COMPARE_WITH_TIMEOUT(StatusText(service, handle).Condition,
                                  QString("JACK server stopped, waiting"), JackTimeoutMs);
        QVERIFY(!service.DevicePresent(deviceId));
        QCOMPARE(OwnJackDevice(service), deviceId);
        // Far more than any queue holds: nothing waits.
        for (int i = 0; i < 20000; ++i)
            Send(port, Bytes("E0 00 40"));
        QCOMPARE(capture.Text(), QByteArray());
    }

    failure = server.Start();
    QVERIFY2(failure.empty(), failure.c_str());
    TJackReceiver synth("Synth");
    synth.OpenInput("in");
    QTRY_VERIFY_WITH_TIMEOUT(service.DevicePresent(deviceId), JackTimeoutMs);
    QVERIFY(WaitUntilConnected(service, handle, synth));
    QCOMPARE(StatusText(service, handle),
             (TMidiStatusText{"Halumo:out \u2192 1 connection", "", ""}));
    Send(port, Bytes("90 3D 64"));
    port.SetActive(false);
    // The note that sounded when the server went is ended once the synth is reached again, and
    // only then: the port's own note off for it finds nothing sounding and is left out.
    const QByteArray lostNoteOff = Bytes("80 3C 00");
    QTRY_COMPARE_WITH_TIMEOUT(synth.Played().size(), 4 * 3, JackTimeoutMs);
    const QByteArray played = synth.Played();
    const qsizetype at = played.indexOf(lostNoteOff);
    QVERIFY(at >= 0 && at % 3 == 0);
    QCOMPARE(QByteArray(played).remove(at, 3), Bytes("90 3D 64 | 80 3D 00 | B0 07 5A"));
}

// A server that stops answering (SIGSTOP) while Halumo plays: no send waits, what does not fit
// is dropped and the status says so; once the server goes on, so does the output, and a note off
// that was dropped goes out before anything else, so the note does not keep sounding, then the
// last value of each controller and wheel that was dropped, so the synth holds what Halumo sent.
void TRtMidiJackServersTest::StalledServerWhilePlaying() {
    TJackServer server("test-stalled");
    const std::string failure = server.Start();
    QVERIFY2(failure.empty(), failure.c_str());
    server.Use();
    TJackReceiver synth("Synth");
    TLinuxMidiOutService service;
    TLonePort port(service);
    port.SetPortId(OwnJackDevice(service));
    port.SetActive(true);
    const TMidiOutHandle handle = port.DeviceHandle();
    QVERIFY(synth.ConnectFrom("Halumo:out"));
    QVERIFY(WaitUntilConnected(service, handle, synth));
    Send(port, Bytes("90 3E 64"));

    server.Signal(SIGSTOP);
    // A failed check returns at once: the server must go on before the receiver closes, as
    // closing a client of a stopped server never returns.
    const auto resume = qScopeGuard([&server] { server.Signal(SIGCONT); });
    QElapsedTimer elapsed;
    elapsed.start();
    // About 170 s of spring ticks: with the server stopped, every send returns at once.
    for (int i = 0; i < 20000; ++i)
        Send(port, Bytes("E0 00 40 | B0 01 40"));
    Send(port, Bytes("80 3E 00 | E0 00 40"));
    QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY(service.DroppedMessages() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(StatusText(service, handle).Condition,
                              QString("JACK server not answering"), JackTimeoutMs);
    // What a stopped server's connections are cannot be known: no count is shown.
    QCOMPARE(StatusText(service, handle).Route, QString("Halumo:out"));

    server.Signal(SIGCONT);
    QTRY_COMPARE_WITH_TIMEOUT(StatusText(service, handle).Condition, QString(), JackTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(StatusText(service, handle).Route,
                              QString("Halumo:out \u2192 1 connection"), JackTimeoutMs);
    Send(port, Bytes("90 3C 64"));
    port.SetActive(false);
    // After what the queue held: the owed note off, then the last value of the controller and
    // the wheel that found the queue full, then what came after.
    QTRY_VERIFY_WITH_TIMEOUT(
        synth.Received().endsWith(
            Bytes("80 3E 00 | B0 01 40 | E0 00 40 | 90 3C 64 | 80 3C 00 | B0 01 00")),
        JackTimeoutMs);
    // The other ticks that found it full stay dropped.
    QVERIFY(synth.Received().size() < 20000 * 3);
}

// A stopped server at start costs the window at most a moment, and the MIDI system becomes
// usable when the server goes on; at the end, closing does not wait for a stopped server.
void TRtMidiJackServersTest::StalledServerAtStartAndClose() {
    TJackServer server("test-stalled");
    const std::string failure = server.Start();
    QVERIFY2(failure.empty(), failure.c_str());
    server.Use();

    server.Signal(SIGSTOP);
    const auto resume = qScopeGuard([&server] { server.Signal(SIGCONT); });
    QElapsedTimer elapsed;
    elapsed.start();
    auto service = std::make_unique<TLinuxMidiOutService>();
    QVERIFY2(elapsed.elapsed() < 3000, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(OwnJackDevice(*service), -1);
    if (!AlsaSequencerPresent())
        QCOMPARE(MidiConditionText(service->MidiSystemProblem()),
                 QString("JACK server not answering"));

    server.Signal(SIGCONT);
    QTRY_VERIFY_WITH_TIMEOUT(OwnJackDevice(*service) >= 0, JackTimeoutMs);
    QCOMPARE(service->MidiSystemProblem(), TMidiOutCondition::mcNone);
    TLonePort port(*service);
    port.SetPortId(OwnJackDevice(*service));
    port.SetActive(true);
    Send(port, Bytes("90 3C 64"));

    server.Signal(SIGSTOP);
    elapsed.restart();
    port.SetActive(false);
    service.reset();
    QVERIFY2(elapsed.elapsed() < 3000, qPrintable(QString::number(elapsed.elapsed())));
    server.Signal(SIGCONT);
}

void TRtMidiJackServersTest::ReceiverRestarts_data() {
    QTest::addColumn<bool>("chosen");
    QTest::newRow("connected to the own port") << false;
    QTest::newRow("chosen as the device") << true;
}

// A synth that quits and starts again is connected again, by its port's name.
void TRtMidiJackServersTest::ReceiverRestarts() {
    QFETCH(bool, chosen);
    QVERIFY2(FServerFailure.isEmpty(), qPrintable(FServerFailure));
    TLinuxMidiOutService service;
    auto synth = std::make_unique<TJackReceiver>("Restarting");
    synth->OpenInput("in");
    QTRY_VERIFY_WITH_TIMEOUT(DeviceNames(service).contains("JACK: Restarting:in"), JackTimeoutMs);
    TLonePort port(service);
    port.SetPortId(chosen ? static_cast<int>(DeviceNames(service).indexOf("JACK: Restarting:in"))
                          : OwnJackDevice(service));
    port.SetActive(true);
    const TMidiOutHandle handle = port.DeviceHandle();
    if (!chosen) {
        QVERIFY(TJackPatchbay().Connect("Halumo:out", "Restarting:in"));
    }
    QVERIFY(WaitUntilConnected(service, handle, *synth));

    synth.reset();
    QTRY_VERIFY_WITH_TIMEOUT(
        StatusText(service, handle).Route.contains(chosen ? "waiting" : "no conn"), JackTimeoutMs);
    synth = std::make_unique<TJackReceiver>("Restarting");
    synth->OpenInput("in");
    QVERIFY(WaitUntilConnected(service, handle, *synth));
    Send(port, Bytes("90 3C 64"));
    port.SetActive(false);
    QTRY_COMPARE_WITH_TIMEOUT(synth->Received(), Bytes("90 3C 64 | 80 3C 00"), JackTimeoutMs);
}

QTEST_GUILESS_MAIN(TRtMidiJackServersTest)
#include "test_rtmidi_jack_servers.moc"
