// The Linux MIDI output service against real MIDI systems: a JACK server on its dummy driver,
// started and stopped by the test under a name of its own, and the case of no MIDI system at all.
// The device list, the bytes and their order, the own port's connections.

#include "fixtures/LinuxMidiFixtures.h"
#include "fixtures/LonePort.h"
#include "fixtures/MidiBytes.h"
#include "platform/linux/midi/LinuxMidiOutService.h"
#include "support/JackPatchbay.h"
#include "support/JackReceiver.h"
#include "support/JackServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <string>
#include <vector>

namespace {

int ThreadCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

// The notifications that the service reported, in order.
std::vector<TMidiOutNotice> Notifications;
void LogNotification(TMidiOutNotice notice) {
    Notifications.push_back(notice);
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
    void OwnPortKeepsItsConnections_data();
    void OwnPortKeepsItsConnections();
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
    TMidiOutResult openResult = TMidiOutResult::mrOk;
    {
        TLinuxMidiOutService service;
        names = DeviceNames(service);
        TMidiOutHandle handle = 0;
        if (names.isEmpty())
            openResult = service.Open(handle, 0, LogNotification);
    }
    const QByteArray printed = capture.Text();
    QCOMPARE(printed, QByteArray());
    if (alsa) {
        // A machine with a sequencer still lists it; JACK must add nothing.
        for (const QString& name : names)
            QVERIFY2(!name.startsWith("JACK:"), qPrintable(name));
    } else {
        QCOMPARE(names, QStringList());
        QVERIFY(openResult != TMidiOutResult::mrOk);
    }
}

void TRtMidiJackTest::DeviceList() {
    QVERIFY2(FServerFailure.isEmpty(), qPrintable(FServerFailure));

    TJackReceiver synth("fluidsynth", "midi_00");
    TLinuxMidiOutService service;
    // An own port that is open must not show up among the other programs' ports.
    TMidiOutHandle handle = 0;
    QCOMPARE(service.Open(handle, OwnJackDevice(service), nullptr), TMidiOutResult::mrOk);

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

    // A second Halumo on the same server: JACK names its client "Halumo-01", and its list names
    // the port it has, not the first one's.
    TLinuxMidiOutService second;
    const int secondOwn = WaitForDevice(second, "JACK: Halumo-01:out");
    QVERIFY2(secondOwn >= 0, qPrintable(DeviceNames(second).join(", ")));
    QCOMPARE(DeviceNames(second).filter("Halumo").size(), expected.size());
    TMidiOutHandle secondHandle = 0;
    QCOMPARE(second.Open(secondHandle, secondOwn, nullptr), TMidiOutResult::mrOk);
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(second.Status(secondHandle).OwnPort),
                              QString("Halumo-01:out"), JackTimeoutMs);
    QCOMPARE(second.Close(secondHandle), TMidiOutResult::mrOk);
    QCOMPARE(service.Close(handle), TMidiOutResult::mrOk);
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

    TLonePort port(service);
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
    // Note offs for what still sounds, pedal releases, then controllers back to their defaults
    // and the bent wheel back to the centre.
    const QByteArray cleanUp = Bytes("81 40 00 | 81 40 00 | B2 40 00 |"
                                     "B0 01 00 | B0 07 5A | B5 0A 40 | E3 00 40");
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
    QVERIFY(service.Open(handle, firstId, LogNotification) != TMidiOutResult::mrOk);
    QCOMPARE(handle, TMidiOutHandle(0));
    QVERIFY(Notifications.empty());

    // Back under the same name: the same line, so the id opens it again.
    TJackReceiver again("SynthA", "in");
    QTRY_VERIFY_WITH_TIMEOUT(service.DevicePresent(firstId), JackTimeoutMs);
    QCOMPARE(DeviceNames(service), names);
    QCOMPARE(service.Open(handle, firstId, LogNotification), TMidiOutResult::mrOk);
    QVERIFY(WaitUntilConnected(service, handle, again));
    QCOMPARE(service.SendShortMessage(handle, PackShortMessage(MidiStatus::NoteOn, 60, 1)),
             TMidiOutResult::mrOk);
    QCOMPARE(service.Close(handle), TMidiOutResult::mrOk);
    QCOMPARE(Notifications,
             (std::vector<TMidiOutNotice>{TMidiOutNotice::mnOpen, TMidiOutNotice::mnClose}));
    QTRY_COMPARE_WITH_TIMEOUT(again.Received(), Bytes("90 3C 01"), JackTimeoutMs);
    QCOMPARE(synths.Second.Everything(), QByteArray());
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
    TLonePort port(service);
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
    TLonePort port(service);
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
    TLonePort first(service);
    TLonePort second(service);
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
