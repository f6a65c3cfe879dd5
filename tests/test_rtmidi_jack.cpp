// The Linux MIDI output service against real MIDI systems: a JACK server on its dummy driver,
// started and stopped by the test under a name of its own, and the case of no MIDI system at all.

#include "app/MidiStatusText.h"
#include "fixtures/MidiBytes.h"
#include "midi/MidiOutput.h"
#include "platform/linux/midi/LinuxMidiOutService.h"
#include "support/JackPatchbay.h"
#include "support/JackReceiver.h"
#include "support/JackServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <rtmidi/RtMidi.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int JackTimeoutMs = 10000;

bool AlsaSequencerPresent() {
    const int fd = open("/dev/snd/seq", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

QStringList DeviceNames(IMidiOutService& service) {
    QStringList names;
    const int count = service.DeviceCount();
    for (int id = 0; id < count; ++id) {
        char name[MidiDeviceNameLength];
        if (service.DeviceName(id, name) != MidiOutNoError)
            names.append(QString());
        else
            names.append(QString::fromUtf8(name, qstrnlen(name, MidiDeviceNameLength)));
    }
    return names;
}

// The id of the line named name, once the live list shows it; -1 if it does not come.
int WaitForDevice(IMidiOutService& service, const QString& name) {
    [[maybe_unused]] const bool listed =
        QTest::qWaitFor([&] { return DeviceNames(service).contains(name); }, JackTimeoutMs);
    return static_cast<int>(DeviceNames(service).indexOf(name));
}

// The service's own JACK port, "JACK: Halumo:out"; what comes before it is ALSA's.
int OwnJackDevice(IMidiOutService& service) {
    return static_cast<int>(DeviceNames(service).indexOf(QStringLiteral("JACK: Halumo:out")));
}

// Switches the port on for the device.
void Activate(TMidiOutputPort& port, int deviceId) {
    port.SetPortId(deviceId);
    port.SetActive(true);
}

// The two status lines that the window shows for the output opened as handle.
TMidiStatusText StatusText(IMidiOutService& service, TMidiOutHandle handle) {
    return MidiStatusText(service.Status(handle));
}

// Two synths with an input "in" each, the first of which quits during the test, and the ids
// that the service's list gives their inputs.
struct TTwoSynths {
    TTwoSynths(IMidiOutService& service, const std::string& first, const std::string& second)
        : First(std::make_unique<TJackReceiver>(first, "in")), Second(second, "in") {
        WaitForDevice(service, QString::fromStdString("JACK: " + first + ":in"));
        WaitForDevice(service, QString::fromStdString("JACK: " + second + ":in"));
        const QStringList names = DeviceNames(service);
        FirstId = static_cast<int>(names.indexOf(QString::fromStdString("JACK: " + first + ":in")));
        SecondId =
            static_cast<int>(names.indexOf(QString::fromStdString("JACK: " + second + ":in")));
    }

    std::unique_ptr<TJackReceiver> First;
    TJackReceiver Second;
    int FirstId = -1;
    int SecondId = -1;
};

// Captures what the process writes to its standard error while it lives.
class TStderrCapture {
public:
    TStderrCapture() {
        std::fflush(stderr);
        FSaved = dup(STDERR_FILENO);
        FFile = std::tmpfile();
        dup2(fileno(FFile), STDERR_FILENO);
    }
    ~TStderrCapture() { Restore(); }
    TStderrCapture(const TStderrCapture&) = delete;
    TStderrCapture& operator=(const TStderrCapture&) = delete;

    QByteArray Text() {
        Restore();
        std::rewind(FFile);
        QByteArray text;
        char buffer[256];
        while (const std::size_t length = std::fread(buffer, 1, sizeof buffer, FFile))
            text.append(buffer, static_cast<qsizetype>(length));
        return text;
    }

private:
    void Restore() {
        if (FSaved < 0)
            return;
        std::fflush(stderr);
        dup2(FSaved, STDERR_FILENO);
        close(FSaved);
        FSaved = -1;
    }

    int FSaved = -1;
    std::FILE* FFile = nullptr;
};

int ThreadCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

// The notifications that the service reported, in order.
std::vector<std::uint32_t> Notifications;
void LogNotification(TMidiOutHandle, std::uint32_t message, std::uint32_t, std::uint32_t,
                     std::uint32_t) {
    Notifications.push_back(message);
}

} // namespace

class TRtMidiJackTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void NoMidiSystemListsNothingSilently();
    void DeviceList();
    void LongNamesStayDistinct();
    void BytesArriveInOrder_data();
    void BytesArriveInOrder();
    void StaleIdNeverOpensAnotherPort();
    void PeerGoneDisturbsNothing();
    void JackServerGoingAway();
    void StalledServerWhilePlaying();
    void StalledServerAtStartAndClose();
    void OwnPortKeepsItsConnections_data();
    void OwnPortKeepsItsConnections();
    void ReceiverRestarts_data();
    void ReceiverRestarts();
    void SelectionStormSettles();
    void UnchosenDevicePortsGo();

private:
    // Shared by the tests that need a running server; started once, as jackd is slow to stop.
    TJackServer FServer{"test-shared"};
    QString FServerFailure;
};

void TRtMidiJackTest::initTestCase() {
    qputenv("JACK_NO_START_SERVER", "1");
    // Another process: this one has not touched JACK yet when the first test runs.
    FServerFailure = QString::fromStdString(FServer.Start());
}

void TRtMidiJackTest::cleanupTestCase() {
    FServer.Stop();
}

void TRtMidiJackTest::init() {
    FServer.Use();
}

// Runs first, while nothing in the process has touched JACK yet, so that libjack's own printing
// is as it is at the application's start.
void TRtMidiJackTest::NoMidiSystemListsNothingSilently() {
    qputenv("JACK_DEFAULT_SERVER",
            QByteArray::fromStdString(TJackServer::NameFor("test-no-such-server")));
    const bool alsa = AlsaSequencerPresent();
    TStderrCapture capture;
    QStringList names;
    int openResult = MidiOutNoError;
    {
        TLinuxMidiOutService service;
        names = DeviceNames(service);
        TMidiOutHandle handle = 0;
        if (names.isEmpty())
            openResult = service.Open(handle, 0, LogNotification, 0);
    }
    const QByteArray printed = capture.Text();
    QCOMPARE(printed, QByteArray());
    if (alsa) {
        // A machine with a sequencer still lists it; JACK must add nothing.
        for (const QString& name : names)
            QVERIFY2(!name.startsWith("JACK:"), qPrintable(name));
    } else {
        QCOMPARE(names, QStringList());
        QVERIFY(openResult != MidiOutNoError);
    }
}

void TRtMidiJackTest::DeviceList() {
    QVERIFY2(FServerFailure.isEmpty(), qPrintable(FServerFailure));

    TJackReceiver synth("fluidsynth", "midi_00");
    TLinuxMidiOutService service;
    // An own port that is open must not show up among the other programs' ports.
    TMidiOutHandle handle = 0;
    QCOMPARE(service.Open(handle, OwnJackDevice(service), nullptr, 0), MidiOutNoError);

    const QStringList names = DeviceNames(service);
    QStringList expected;
    if (AlsaSequencerPresent())
        expected << "ALSA: Halumo out";
    expected << "JACK: Halumo:out";
    QCOMPARE(names.mid(0, expected.size()), expected);
    QVERIFY2(names.contains("JACK: fluidsynth:midi_00"), qPrintable(names.join(", ")));
    QCOMPARE(names.filter("Halumo").size(), expected.size());
    // Playback ports of the dummy driver take audio, not MIDI.
    QCOMPARE(names.filter("system:").size(), 0);
    QCOMPARE(service.Close(handle), MidiOutNoError);
}

void TRtMidiJackTest::LongNamesStayDistinct() {
    QVERIFY2(FServerFailure.isEmpty(), qPrintable(FServerFailure));
    // Too long for the field, and equal in the parts that fit.
    TJackReceiver synth("Very Long Software Synthesizer Name", "input port number 1");
    TJackReceiver other("Very Long Software Synthesizer Name Two", "input port number 1");
    TLinuxMidiOutService service;
    const QStringList names = DeviceNames(service).filter("Very Long");
    QCOMPARE(names,
             QStringList({"JACK: Very Long So~port number 1", "JACK: Very Long So~port numbe #2"}));
}

void TRtMidiJackTest::BytesArriveInOrder_data() {
    QTest::addColumn<bool>("ownPort");
    QTest::newRow("own port, synth connects to it") << true;
    QTest::newRow("synth's port, opened by its name") << false;
}

// What a user hears: every byte that the port sends reaches the synth, in order, including the
// clean-up that switching the output off sends.
void TRtMidiJackTest::BytesArriveInOrder() {
    QFETCH(bool, ownPort);
    QVERIFY2(FServerFailure.isEmpty(), qPrintable(FServerFailure));
    TLinuxMidiOutService service;
    TJackReceiver synth("Synth");
    int deviceId = -1;
    if (ownPort) {
        deviceId = OwnJackDevice(service);
    } else {
        synth.OpenInput("midi_in");
        deviceId = WaitForDevice(service, "JACK: Synth:midi_in");
    }
    QVERIFY(deviceId >= 0);

    TMidiOutputPort port(service);
    Activate(port, deviceId);
    QVERIFY(port.Active());
    if (ownPort)
        QVERIFY(synth.ConnectFrom("Halumo:out"));
    QVERIFY(WaitUntilConnected(service, port.DeviceHandle(), synth));

    const QByteArray played = Bytes("90 3C 64 | 80 3C 00 | E0 00 40 | B0 01 40 | E3 7F 7F |"
                                    "91 40 5A | 91 40 5A | 92 43 7F | 92 43 00 | B2 40 7F |"
                                    "B0 07 64 | B5 0A 00");
    Send(port, played);
    port.SetActive(false);
    // Note offs for what still sounds, pedal releases, then controllers back to their defaults.
    const QByteArray cleanUp = Bytes("81 40 00 | 81 40 00 | B2 40 00 |"
                                     "B0 01 00 | B0 07 5A | B5 0A 40");
    QTRY_COMPARE_WITH_TIMEOUT(synth.Received().size(), played.size() + cleanUp.size(),
                              JackTimeoutMs);
    QCOMPARE(synth.Received(), played + cleanUp);
    QCOMPARE(QString::fromStdString(synth.Errors()), QString());
}

void TRtMidiJackTest::StaleIdNeverOpensAnotherPort() {
    QVERIFY2(FServerFailure.isEmpty(), qPrintable(FServerFailure));
    TLinuxMidiOutService service;
    TTwoSynths synths(service, "SynthA", "SynthB");
    const int firstId = synths.FirstId;
    QVERIFY(firstId >= 0 && synths.SecondId == firstId + 1);
    const QStringList names = DeviceNames(service);

    // SynthA goes: its line stays, marked gone, and its id does not open SynthB's port.
    synths.First.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!service.DevicePresent(firstId), JackTimeoutMs);
    QCOMPARE(DeviceNames(service), names);
    TMidiOutHandle handle = 0;
    Notifications.clear();
    QVERIFY(service.Open(handle, firstId, LogNotification, 0) != MidiOutNoError);
    QCOMPARE(handle, TMidiOutHandle(0));
    QVERIFY(Notifications.empty());

    // Back under the same name: the same line, so the id opens it again.
    TJackReceiver again("SynthA", "in");
    QTRY_VERIFY_WITH_TIMEOUT(service.DevicePresent(firstId), JackTimeoutMs);
    QCOMPARE(DeviceNames(service), names);
    QCOMPARE(service.Open(handle, firstId, LogNotification, 0), MidiOutNoError);
    QVERIFY(WaitUntilConnected(service, handle, again));
    QCOMPARE(service.SendShortMessage(handle, PackShortMessage(MidiStatus::NoteOn, 60, 1)),
             MidiOutNoError);
    QCOMPARE(service.Close(handle), MidiOutNoError);
    QCOMPARE(Notifications, (std::vector<std::uint32_t>{MomOpen, MomClose}));
    QTRY_COMPARE_WITH_TIMEOUT(again.Received(), Bytes("90 3C 01"), JackTimeoutMs);
    QCOMPARE(synths.Second.Everything(), QByteArray());
}

// A synth that quits while Halumo sends to it: sends raise nothing, and a second device carries
// on undisturbed.
void TRtMidiJackTest::PeerGoneDisturbsNothing() {
    QVERIFY2(FServerFailure.isEmpty(), qPrintable(FServerFailure));
    TLinuxMidiOutService service;
    TTwoSynths synths(service, "Leaving", "Staying");
    const TJackReceiver& staying = synths.Second;
    TMidiOutputPort toLeaving(service);
    Activate(toLeaving, synths.FirstId);
    TMidiOutputPort toStaying(service);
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
void TRtMidiJackTest::JackServerGoingAway() {
    TJackServer server("test-going-away");
    std::string failure = server.Start();
    QVERIFY2(failure.empty(), failure.c_str());
    server.Use();

    TLinuxMidiOutService service;
    const int deviceId = OwnJackDevice(service);
    QVERIFY(deviceId >= 0);
    TMidiOutputPort port(service);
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
    QCOMPARE(StatusText(service, handle), (TMidiStatusText{"Halumo:out \u2192 1 connection", ""}));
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
// that was dropped goes out before anything else, so the note does not keep sounding.
void TRtMidiJackTest::StalledServerWhilePlaying() {
    TJackServer server("test-stalled");
    const std::string failure = server.Start();
    QVERIFY2(failure.empty(), failure.c_str());
    server.Use();
    TJackReceiver synth("Synth");
    TLinuxMidiOutService service;
    TMidiOutputPort port(service);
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
    QTRY_VERIFY_WITH_TIMEOUT(
        synth.Received().endsWith(Bytes("80 3E 00 | 90 3C 64 | 80 3C 00 | B0 01 00")),
        JackTimeoutMs);
    QVERIFY(!synth.Received().contains(Bytes("80 3E 00 | E0 00 40")));
}

// A stopped server at start costs the window at most a moment, and the MIDI system becomes
// usable when the server goes on; at the end, closing does not wait for a stopped server.
void TRtMidiJackTest::StalledServerAtStartAndClose() {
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
    TMidiOutputPort port(*service);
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

void TRtMidiJackTest::OwnPortKeepsItsConnections_data() {
    QTest::addColumn<bool>("otherDevice");
    QTest::newRow("output off and on") << false;
    QTest::newRow("another device and back") << true;
}

// Connections that someone made to Halumo's own port outlive every change of the panel.
void TRtMidiJackTest::OwnPortKeepsItsConnections() {
    QFETCH(bool, otherDevice);
    QVERIFY2(FServerFailure.isEmpty(), qPrintable(FServerFailure));
    TLinuxMidiOutService service;
    TJackReceiver synth("Synth");
    TJackReceiver other("Other");
    other.OpenInput("in");
    QTRY_VERIFY_WITH_TIMEOUT(DeviceNames(service).contains("JACK: Other:in"), JackTimeoutMs);
    const int ownId = OwnJackDevice(service);
    const int otherId = static_cast<int>(DeviceNames(service).indexOf("JACK: Other:in"));
    TMidiOutputPort port(service);
    port.SetPortId(ownId);
    port.SetActive(true);
    QVERIFY(synth.ConnectFrom("Halumo:out"));
    QVERIFY(WaitUntilConnected(service, port.DeviceHandle(), synth));

    for (int i = 0; i < 3; ++i) {
        if (otherDevice) {
            port.SetPortId(otherId);
            Send(port, Bytes("B0 02 01"));
            port.SetPortId(ownId);
        } else {
            port.SetActive(false);
            port.SetActive(true);
        }
    }
    Send(port, Bytes("90 3C 64"));
    port.SetActive(false);
    QTRY_COMPARE_WITH_TIMEOUT(synth.Received(), Bytes("90 3C 64 | 80 3C 00"), JackTimeoutMs);
    if (otherDevice)
        QTRY_COMPARE_WITH_TIMEOUT(other.Received(), Bytes("B0 02 01 | B0 02 00").repeated(3),
                                  JackTimeoutMs);

    // A connection that someone undoes stays undone.
    port.SetActive(true);
    const TMidiOutHandle handle = port.DeviceHandle();
    QTRY_COMPARE_WITH_TIMEOUT(StatusText(service, handle).Route,
                              QString("Halumo:out → 1 connection"), JackTimeoutMs);
    QVERIFY(TJackPatchbay().Disconnect("Halumo:out", "Synth:in"));
    QTRY_COMPARE_WITH_TIMEOUT(StatusText(service, handle).Route,
                              QString("Halumo:out → no connections"), JackTimeoutMs);
    QTest::qWait(1000);
    QCOMPARE(StatusText(service, handle).Route, QString("Halumo:out → no connections"));
}

void TRtMidiJackTest::ReceiverRestarts_data() {
    QTest::addColumn<bool>("chosen");
    QTest::newRow("connected to the own port") << false;
    QTest::newRow("chosen as the device") << true;
}

// A synth that quits and starts again is connected again, by its port's name.
void TRtMidiJackTest::ReceiverRestarts() {
    QFETCH(bool, chosen);
    QVERIFY2(FServerFailure.isEmpty(), qPrintable(FServerFailure));
    TLinuxMidiOutService service;
    auto synth = std::make_unique<TJackReceiver>("Restarting");
    synth->OpenInput("in");
    QTRY_VERIFY_WITH_TIMEOUT(DeviceNames(service).contains("JACK: Restarting:in"), JackTimeoutMs);
    TMidiOutputPort port(service);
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

// Holding Down on the device list: the changes fold into one, no client or thread piles up, and
// within a second the last device chosen is the one that plays.
void TRtMidiJackTest::SelectionStormSettles() {
    QVERIFY2(FServerFailure.isEmpty(), qPrintable(FServerFailure));
    TLinuxMidiOutService service;
    std::vector<std::unique_ptr<TJackReceiver>> synths;
    for (const char* name : {"StormA", "StormB", "StormC"}) {
        synths.push_back(std::make_unique<TJackReceiver>(name));
        synths.back()->OpenInput("in");
    }
    QTRY_VERIFY_WITH_TIMEOUT(DeviceNames(service).contains("JACK: StormC:in"), JackTimeoutMs);
    const QStringList names = DeviceNames(service);
    const std::vector<int> ids = {static_cast<int>(names.indexOf("JACK: StormA:in")),
                                  static_cast<int>(names.indexOf("JACK: StormB:in")),
                                  static_cast<int>(names.indexOf("JACK: StormC:in")),
                                  OwnJackDevice(service)};
    TMidiOutputPort port(service);
    port.SetPortId(ids[0]);
    port.SetActive(true);
    QVERIFY(WaitUntilConnected(service, port.DeviceHandle(), *synths[0]));
    const int threads = ThreadCount();

    for (int i = 0; i < 400; ++i)
        port.SetPortId(ids[static_cast<std::size_t>(i) % ids.size()]);
    port.SetPortId(ids[1]);
    QElapsedTimer settled;
    settled.start();
    QTRY_COMPARE_WITH_TIMEOUT(StatusText(service, port.DeviceHandle()).Route,
                              QString("\u2192 StormB:in"), JackTimeoutMs);
    QVERIFY(WaitUntilConnected(service, port.DeviceHandle(), *synths[1]));
    QVERIFY2(settled.elapsed() < 1000, qPrintable(QString::number(settled.elapsed())));
    QCOMPARE(ThreadCount(), threads);
    // One client with its own port and one port for the chosen device.
    QCOMPARE(TJackPatchbay().Ports("^Halumo"),
             (std::vector<std::string>{"Halumo:out", "Halumo:device"}));
    Send(port, Bytes("90 3C 64"));
    port.SetActive(false);
    QTRY_COMPARE_WITH_TIMEOUT(synths[1]->Received(), Bytes("90 3C 64 | 80 3C 00"), JackTimeoutMs);
    QCOMPARE(synths[0]->Received(), QByteArray());
    QCOMPARE(synths[2]->Everything(), QByteArray());
}

// A device port stays only while a device is chosen through it: switching the output off, or to
// the own port, removes it; choosing a device again makes it again, and that device plays.
void TRtMidiJackTest::UnchosenDevicePortsGo() {
    QVERIFY2(FServerFailure.isEmpty(), qPrintable(FServerFailure));
    TLinuxMidiOutService service;
    TJackReceiver synthA("PortsA", "in");
    TJackReceiver synthB("PortsB", "in");
    const int a = WaitForDevice(service, "JACK: PortsA:in");
    const int b = WaitForDevice(service, "JACK: PortsB:in");
    QVERIFY(a >= 0 && b >= 0);
    TMidiOutputPort first(service);
    TMidiOutputPort second(service);
    Activate(first, a);
    Activate(second, b);
    QVERIFY(WaitUntilConnected(service, first.DeviceHandle(), synthA));
    QVERIFY(WaitUntilConnected(service, second.DeviceHandle(), synthB));
    const auto devicePorts = [] {
        std::vector<std::string> ports = TJackPatchbay().Ports("^Halumo:device");
        return static_cast<int>(ports.size());
    };
    QCOMPARE(devicePorts(), 2);

    second.SetActive(false);
    QTRY_COMPARE_WITH_TIMEOUT(devicePorts(), 1, JackTimeoutMs);
    first.SetPortId(OwnJackDevice(service));
    QTRY_COMPARE_WITH_TIMEOUT(devicePorts(), 0, JackTimeoutMs);
    QCOMPARE(TJackPatchbay().Ports("^Halumo"), std::vector<std::string>{"Halumo:out"});

    Activate(second, a);
    QVERIFY(WaitUntilConnected(service, second.DeviceHandle(), synthA));
    QCOMPARE(devicePorts(), 1);
    Send(second, Bytes("90 3C 64"));
    second.SetActive(false);
    QTRY_VERIFY_WITH_TIMEOUT(synthA.Received().endsWith(Bytes("90 3C 64 | 80 3C 00")),
                             JackTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(devicePorts(), 0, JackTimeoutMs);
}

QTEST_GUILESS_MAIN(TRtMidiJackTest)
#include "test_rtmidi_jack.moc"
