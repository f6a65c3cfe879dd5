// The MIDI output ports on a fake service that share one device: its opening and closing, its
// notifications, events while it closes, a port's destruction and its long messages.
#include "fakes/FakeMidiOutService.h"
#include "fixtures/MidiBytes.h"
#include "fixtures/MidiOutputPorts.h"
#include "midi/MidiOutput.h"

#include <QtTest>

#include <memory>
#include <string>
#include <vector>

namespace {

// A port that hands the service long-message buffers: done ones, and pending ones that the
// service finishes at the next pause.
class TSysexPort : public TMidiOutputPort {
public:
    using TMidiOutputPort::TMidiOutputPort;

    void AddBuffer(bool done) {
        auto buffer = std::make_unique<TSysexBuffer>(16);
        buffer->Bytes[0] = 0xF0;
        buffer->Header.Flags = done ? MidiHeaderDone : 0;
        FSysexBuffers.push_back(std::move(buffer));
    }

    // Reachable while the base destructor runs, when this object is a TSysexPort no more.
    std::vector<std::unique_ptr<TSysexBuffer>>& Buffers() { return FSysexBuffers; }
};

} // namespace

class TMidiOutputDevicesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void SharedDevice();
    void DifferentServicesDoNotShare();
    void Notifications();
    void NotificationsAfterTheCloseAreDropped();
    void EventsDuringClose();
    void Destruction_data();
    void Destruction();
    void SysexBuffersDrained();
    void CloseAll();

private:
    std::unique_ptr<TFakeMidiOutService> FService;
    std::unique_ptr<TMidiOutputDevices> FDevices;
};

void TMidiOutputDevicesTest::init() {
    FService = std::make_unique<TFakeMidiOutService>();
    FService->Devices = {"Synth A", "Synth B", "Synth C"};
    FDevices = std::make_unique<TMidiOutputDevices>(*FService);
}

void TMidiOutputDevicesTest::cleanup() {
    // A test that leaves a device open would hand the next one a wrong slot numbering.
    QVERIFY(FDevices->Ports().empty());
    FDevices.reset();
    FService.reset();
}

void TMidiOutputDevicesTest::SharedDevice() {
    TRecordingPort first(*FDevices);
    TRecordingPort second(*FDevices);
    TRecordingPort third(*FDevices);
    first.SetActive(true);
    second.SetActive(true);
    QCOMPARE(FService->Log, (TLog{"open 0"}));
    QCOMPARE(FDevices->Ports().size(), std::size_t(1));
    QVERIFY(first.PhysicalPort() == second.PhysicalPort());
    QCOMPARE(first.DeviceHandle(), second.DeviceHandle());
    QCOMPARE(first.ClientIndex, 0);
    QCOMPARE(second.ClientIndex, 1);

    Send(first, Bytes("90 3C 64 | B0 07 64 | B1 40 7F"));
    Send(second, Bytes("90 3E 64 | B0 0A 00"));
    FService->Clear();
    // Its own notes, but the pedal and the controllers of the whole device.
    first.SetActive(false);
    QCOMPARE(FService->Log, (TLog{"short 1 80 3C 00", "short 1 B1 40 00", "short 1 B0 07 5A",
                                  "short 1 B0 0A 40"}));
    QVERIFY(!first.Active());
    QVERIFY(second.Active());
    QCOMPARE(FService->OpenHandles.size(), std::size_t(1));
    QCOMPARE(second.NoteCount(0, 0x3E), 1);

    // The emptied first slot is taken again; slot 1 stays with the second port.
    third.SetActive(true);
    QCOMPARE(third.ClientIndex, 0);
    third.SetActive(false);
    FService->Clear();

    // The last client, in slot 1, moves to slot 0 to hear the close.
    second.SetActive(false);
    QCOMPARE(FService->Log, (TLog{"short 1 80 3E 00", "reset 1", "close 1"}));
    QCOMPARE(second.Received, TLog{"close"});
    QCOMPARE(first.Received, TLog{"open"});
    QVERIFY(third.Received.empty());
    QVERIFY(FService->OpenHandles.empty());
}

void TMidiOutputDevicesTest::DifferentServicesDoNotShare() {
    TFakeMidiOutService other;
    TMidiOutputDevices otherDevices(other);
    TRecordingPort first(*FDevices);
    TRecordingPort second(otherDevices);
    first.SetActive(true);
    second.SetActive(true);
    QCOMPARE(FService->Log, (TLog{"open 0"}));
    QCOMPARE(other.Log, (TLog{"open 0"}));
    QCOMPARE(FDevices->Ports().size(), std::size_t(1));
    QCOMPARE(otherDevices.Ports().size(), std::size_t(1));
    Send(second, Bytes("90 3C 64"));
    QCOMPARE(other.Messages(), TLog{"90 3C 64"});
    QCOMPARE(FService->Messages(), TLog{});
    first.SetActive(false);
    second.SetActive(false);
    QCOMPARE(FService->Calls, (TLog{"open 0", "reset 1", "close 1"}));
    QCOMPARE(other.Calls, (TLog{"open 0", "reset 1", "close 1"}));
}

void TMidiOutputDevicesTest::Notifications() {
    TRecordingPort first(*FDevices);
    TRecordingPort second(*FDevices);
    second.SetPortId(1);
    first.SetActive(true);
    second.SetActive(true);
    QCOMPARE(first.Received, TLog{"open"});
    QCOMPARE(second.Received, TLog{"open"});

    FService->NotifyOf(second.DeviceHandle())(TMidiOutNotice::mnDone);
    QCOMPARE(second.Received.back(), "done");
    QCOMPARE(first.Received.size(), std::size_t(1));

    second.SetActive(false);
    first.SetActive(false);
    QCOMPARE(second.Received.back(), "close");
    QCOMPARE(first.Received.back(), "close");
    QCOMPARE(first.Received.size(), std::size_t(2));
    QCOMPARE(second.Received.size(), std::size_t(3));
}

void TMidiOutputDevicesTest::NotificationsAfterTheCloseAreDropped() {
    // Device 0 open; device 1 opened and closed, its slot left empty.
    TRecordingPort first(*FDevices);
    TRecordingPort elsewhere(*FDevices);
    elsewhere.SetPortId(1);
    first.SetActive(true);
    elsewhere.SetActive(true);
    const TMidiOutNotify late = FService->NotifyOf(elsewhere.DeviceHandle());
    elsewhere.SetActive(false);
    QCOMPARE(FDevices->Ports().size(), std::size_t(2));
    QVERIFY(FDevices->Ports()[1] == nullptr);
    first.Received.clear();
    elsewhere.Received.clear();

    late(TMidiOutNotice::mnDone);
    QVERIFY(first.Received.empty());
    QVERIFY(elsewhere.Received.empty());

    // The open device's own notifications still arrive.
    FService->NotifyOf(first.DeviceHandle())(TMidiOutNotice::mnDone);
    QCOMPARE(first.Received, TLog{"done"});
    first.SetActive(false);
}

void TMidiOutputDevicesTest::EventsDuringClose() {
    TRecordingPort port(*FDevices);
    port.SetActive(true);
    FService->Clear();

    // Run by the event processing between reset and close: the port still counts as active; a
    // nested switch-off does not close twice.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            QVERIFY(port.Active());
            Send(port, Bytes("90 3C 64"));
            port.SetActive(false);
            port.SetActive(true);
        },
        Qt::QueuedConnection);
    port.SetActive(false);

    QCOMPARE(FService->Log,
             (TLog{"reset 1", "short 1 90 3C 64", "short 1 80 3C 00", "open 0", "close 1"}));
    // The nested switch-on opened the device anew, and the outer switch-off left it alone.
    QVERIFY(port.Active());
    QCOMPARE(port.DeviceHandle(), TMidiOutHandle(2));
    QCOMPARE(FDevices->Ports().size(), std::size_t(2));
    QVERIFY(FDevices->Ports()[0] == nullptr);
    QVERIFY(FDevices->Ports()[1] == port.PhysicalPort());
    QCOMPARE(port.ClientIndex, 0);

    // A note sent during the close stays counted until the next All Notes Off.
    FService->Clear();
    QMetaObject::invokeMethod(
        qApp, [&] { Send(port, Bytes("91 40 64")); }, Qt::QueuedConnection);
    port.SetActive(false);
    QCOMPARE(FService->Log, (TLog{"reset 2", "short 2 91 40 64", "close 2"}));
    QCOMPARE(port.NoteCount(1, 0x40), 1);
    FService->Clear();
    port.SetActive(true);
    port.AllNotesOff();
    QCOMPARE(FService->Log, (TLog{"open 0", "short 3 81 40 00"}));
    port.SetActive(false);
}

void TMidiOutputDevicesTest::Destruction_data() {
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("pending"); // a long-message buffer the service still holds
    QTest::addColumn<int>("latency");
    QTest::addColumn<TLog>("log");

    const TLog cleanUp{"short 1 80 3C 00", "short 1 B0 07 5A", "reset 1", "close 1"};
    const TLog released{"pause 5", "unprepare"};
    TLog cleanUpReleased = cleanUp;
    cleanUpReleased.insert(cleanUpReleased.end(), released.begin(), released.end());
    QTest::newRow("inactive, nothing pending: no pause") << false << false << 5 << TLog{};
    QTest::newRow("active: clean-up, close, no pause") << true << false << 5 << cleanUp;
    QTest::newRow("pending: one pause, then released") << false << true << 5 << released;
    QTest::newRow("active and pending: clean-up, close, one pause")
        << true << true << 5 << cleanUpReleased;
    QTest::newRow("latency 0") << false << true << 0 << TLog{"pause 0", "unprepare"};
    QTest::newRow("negative latency as 0") << false << true << -20 << TLog{"pause 0", "unprepare"};
}

void TMidiOutputDevicesTest::Destruction() {
    QFETCH(bool, active);
    QFETCH(bool, pending);
    QFETCH(int, latency);
    QFETCH(TLog, log);

    auto port = std::make_unique<TSysexPort>(*FDevices);
    QCOMPARE(port->SysexLatency(), 50);
    port->SetSysexLatency(latency);
    QCOMPARE(port->SysexLatency(), std::max(latency, 0));
    std::vector<std::unique_ptr<TSysexBuffer>>& buffers = port->Buffers();
    // The service finishes what it holds while the port waits.
    port->Pause = [&](int milliseconds) {
        FService->Log.push_back("pause " + std::to_string(milliseconds));
        for (const std::unique_ptr<TSysexBuffer>& buffer : buffers)
            buffer->Header.Flags |= MidiHeaderDone;
    };
    port->SetActive(active);
    Send(*port, Bytes("90 3C 64 | B0 07 64"));
    if (pending)
        port->AddBuffer(false);
    FService->Clear();
    port.reset();
    QCOMPARE(FService->Log, log);
}

void TMidiOutputDevicesTest::SysexBuffersDrained() {
    auto port = std::make_unique<TSysexPort>(*FDevices);
    port->SetSysexLatency(3);
    port->AddBuffer(true);
    port->AddBuffer(false);
    port->AddBuffer(true);
    std::vector<std::unique_ptr<TSysexBuffer>>& buffers = port->Buffers();
    port->Pause = [&](int milliseconds) {
        FService->Log.push_back("pause " + std::to_string(milliseconds));
        for (const std::unique_ptr<TSysexBuffer>& buffer : buffers)
            buffer->Header.Flags |= MidiHeaderDone;
    };
    port.reset();
    // The done buffers go first; the pending one after the pause that the service finished it in,
    // and then the port goes without waiting again.
    QCOMPARE(FService->Log, (TLog{"unprepare", "unprepare", "pause 3", "unprepare"}));
}

void TMidiOutputDevicesTest::CloseAll() {
    TRecordingPort first(*FDevices);
    TRecordingPort second(*FDevices);
    TRecordingPort third(*FDevices);
    second.SetPortId(1);
    first.SetActive(true);
    second.SetActive(true);
    third.SetActive(true);
    Send(first, Bytes("90 3C 64 | B0 07 64"));
    FService->Clear();

    FDevices->CloseAll();
    // Closed as they are, slot by slot, without the ports' clean-up.
    QCOMPARE(FService->Log, (TLog{"reset 1", "close 1", "reset 2", "close 2"}));
    QVERIFY(FDevices->Ports().empty());
    QVERIFY(FService->OpenHandles.empty());
    QVERIFY(!first.Active());
    QVERIFY(!second.Active());
    QVERIFY(!third.Active());
    QCOMPARE(first.Received.back(), "close");
    QCOMPARE(second.Received.back(), "close");

    // Nothing left to do, and the ports may open again.
    FService->Clear();
    FDevices->CloseAll();
    third.SetActive(true);
    QCOMPARE(FService->Log, (TLog{"open 0"}));
    third.SetActive(false);
}

QTEST_MAIN(TMidiOutputDevicesTest)
#include "test_midi_output_devices.moc"
