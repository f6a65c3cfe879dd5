#include "fakes/FakeMidiOutService.h"
#include "fixtures/MidiBytes.h"
#include "midi/MidiOutput.h"

#include <QtTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using TLog = std::vector<std::string>;

// The text of the EMidiOutputPort that action raises, or "" when it raises none.
QString ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EMidiOutputPort& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

int TotalNoteCount(const TMidiOutputPort& port) {
    int total = 0;
    for (int channel = 0; channel < MidiChannels; ++channel)
        for (int note = 0; note < MidiNotes; ++note)
            total += port.NoteCount(channel, note);
    return total;
}

// A port that keeps the notifications it is given ("open 0 0").
class TRecordingPort : public TMidiOutputPort {
public:
    using TMidiOutputPort::TMidiOutputPort;

    void DriverMessage(std::uint32_t message, std::uint32_t param1, std::uint32_t param2) override {
        const char* name = message == MomOpen    ? "open"
                           : message == MomClose ? "close"
                           : message == MomDone  ? "done"
                                                 : "?";
        Received.push_back(QString::asprintf("%s %X %X", name, param1, param2).toStdString());
    }

    TLog Received;
};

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

Q_DECLARE_METATYPE(TLog)

namespace QTest {
template <> char* toString(const TLog& log) {
    QByteArray text = "{";
    for (const std::string& entry : log)
        text += (text.size() > 1 ? ", \"" : "\"") + QByteArray::fromStdString(entry) + "\"";
    return qstrdup(text + "}");
}
} // namespace QTest

class TMidiOutputTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void SendAndTakeBack_data();
    void SendAndTakeBack();
    void PackedWord();
    void NoteCounts();
    void NotesNotTakenNeverSounded();
    void InactiveSendsNothing();
    void ActivationIsIdempotent();
    void DeactivationOrder();
    void PortIdChange_data();
    void PortIdChange();
    void SharedDevice();
    void DifferentServicesDoNotShare();
    void FailedOpen_data();
    void FailedOpen();
    void Notifications();
    void NotificationsToEmptySlotsAreDropped_data();
    void NotificationsToEmptySlotsAreDropped();
    void EventsDuringClose();
    void Destruction_data();
    void Destruction();
    void SysexBuffersDrained();
    void FreeAllPhysicalPorts();

private:
    std::unique_ptr<TFakeMidiOutService> FService;
};

void TMidiOutputTest::init() {
    FService = std::make_unique<TFakeMidiOutService>();
    FService->Devices = {"Synth A", "Synth B", "Synth C"};
}

void TMidiOutputTest::cleanup() {
    // A test that leaves a device open would hand the next one a wrong slot numbering.
    QVERIFY(PhysicalPorts().empty());
    FService.reset();
}

void TMidiOutputTest::SendAndTakeBack_data() {
    QTest::addColumn<QByteArray>("sends");
    QTest::addColumn<QString>("action");
    QTest::addColumn<TLog>("wire"); // everything sent, the action's messages last

    QTest::newRow("two note ons, two note offs")
        << Bytes("90 3C 64 | 90 3C 64") << "all notes off"
        << TLog{"90 3C 64", "90 3C 64", "80 3C 00", "80 3C 00"};
    QTest::newRow("velocity 0 note on ends the note")
        << Bytes("90 3C 64 | 90 3C 00") << "all notes off" << TLog{"90 3C 64", "90 3C 00"};
    QTest::newRow("note off at count 0 still sent")
        << Bytes("80 3C 40") << "all notes off" << TLog{"80 3C 40"};
    QTest::newRow("note off on another channel does not match")
        << Bytes("90 3C 64 | 81 3C 00") << "all notes off"
        << TLog{"90 3C 64", "81 3C 00", "80 3C 00"};
    QTest::newRow("channels ascending, notes ascending")
        << Bytes("91 40 64 | 90 45 64 | 90 3C 64") << "all notes off"
        << TLog{"91 40 64", "90 45 64", "90 3C 64", "80 3C 00", "80 45 00", "81 40 00"};
    QTest::newRow("pedal release only")
        << Bytes("B3 40 7F") << "all notes off" << TLog{"B3 40 7F", "B3 40 00"};
    QTest::newRow("pedal releases after the note offs")
        << Bytes("B2 40 7F | 92 3C 64 | B0 40 01") << "all notes off"
        << TLog{"B2 40 7F", "92 3C 64", "B0 40 01", "82 3C 00", "B0 40 00", "B2 40 00"};
    QTest::newRow("pedal down then up sends nothing")
        << Bytes("B0 40 7F | B0 40 00") << "all notes off" << TLog{"B0 40 7F", "B0 40 00"};
    QTest::newRow("other controllers are not all notes off's business")
        << Bytes("B0 07 64") << "all notes off" << TLog{"B0 07 64"};
    QTest::newRow("volume back to 90")
        << Bytes("B0 07 64") << "reset controllers" << TLog{"B0 07 64", "B0 07 5A"};
    QTest::newRow("value equal to the default")
        << Bytes("B0 07 5A") << "reset controllers" << TLog{"B0 07 5A"};
    QTest::newRow("every default")
        << Bytes("B0 07 00 | B0 0A 00 | B0 0B 00 | B0 5B 00 | B0 40 7F | B0 00 01")
        << "reset controllers"
        << TLog{"B0 07 00", "B0 0A 00", "B0 0B 00", "B0 5B 00", "B0 40 7F", "B0 00 01",
                "B0 00 00", "B0 07 5A", "B0 0A 40", "B0 0B 7F", "B0 40 00", "B0 5B 28"};
    QTest::newRow("reset by channel, then controller")
        << Bytes("B5 0A 00 | B0 0B 00 | B0 01 40") << "reset controllers"
        << TLog{"B5 0A 00", "B0 0B 00", "B0 01 40", "B0 01 00", "B0 0B 7F", "B5 0A 40"};
    QTest::newRow("reset leaves notes alone")
        << Bytes("90 3C 64") << "reset controllers" << TLog{"90 3C 64"};
    QTest::newRow("pitch wheel never recentred")
        << Bytes("E0 00 50 | E5 7F 7F") << "all notes off, reset controllers"
        << TLog{"E0 00 50", "E5 7F 7F"};
    QTest::newRow("program change and aftertouch not tracked")
        << Bytes("C0 05 00 | D0 40 00 | A0 3C 40") << "all notes off, reset controllers"
        << TLog{"C0 05 00", "D0 40 00", "A0 3C 40"};
    QTest::newRow("status F0 and above dropped")
        << Bytes("F0 01 02 | F7 00 00 | F8 00 00 | FE 00 00 | FF 00 00")
        << "all notes off, reset controllers" << TLog{};
    QTest::newRow("data byte of 128 or more dropped")
        << Bytes("90 80 64 | 90 FF 64 | 90 3C 80 | B0 80 7F | B1 07 FF | E0 00 80")
        << "all notes off, reset controllers" << TLog{};
    QTest::newRow("first byte below 80 passed unchanged, not tracked")
        << Bytes("3C 64 00 | 07 40 00") << "all notes off, reset controllers"
        << TLog{"3C 64 00", "07 40 00"};
}

void TMidiOutputTest::SendAndTakeBack() {
    QFETCH(QByteArray, sends);
    QFETCH(QString, action);
    QFETCH(TLog, wire);

    TRecordingPort port(*FService);
    port.SetActive(true);
    Send(port, sends);
    const auto takeBack = [&] {
        if (action.contains("all notes off"))
            port.AllNotesOff();
        if (action.contains("reset controllers"))
            port.ResetControllers();
    };
    takeBack();
    QCOMPARE(FService->Messages(), wire);
    if (action.contains("all notes off"))
        QCOMPARE(TotalNoteCount(port), 0);

    // What was taken back is not taken back again.
    FService->Clear();
    takeBack();
    QCOMPARE(FService->Messages(), TLog{});
    port.SetActive(false);
}

void TMidiOutputTest::PackedWord() {
    TRecordingPort port(*FService);
    port.SetActive(true);
    Send(port, Bytes("90 42 7F | B5 0A 01"));
    QCOMPARE(FService->Sent.size(), std::size_t(2));
    QCOMPARE(FService->Sent[0].Handle, port.DeviceHandle());
    QCOMPARE(FService->Sent[0].Message, 0x007F4290u);
    QCOMPARE(FService->Sent[1].Message, 0x00010AB5u);
    port.SetActive(false);
}

void TMidiOutputTest::NoteCounts() {
    TRecordingPort port(*FService);
    port.SetActive(true);
    Send(port, Bytes("9F 7F 01 | 9F 7F 01 | 9F 7F 01"));
    QCOMPARE(port.NoteCount(15, 127), 3);
    Send(port, Bytes("9F 7F 00"));
    QCOMPARE(port.NoteCount(15, 127), 2);
    Send(port, Bytes("8F 7F 40 | 8F 7F 40 | 8F 7F 40"));
    QCOMPARE(port.NoteCount(15, 127), 0);
    Send(port, Bytes("90 00 01"));
    QCOMPARE(port.NoteCount(0, 0), 1);
    QCOMPARE(TotalNoteCount(port), 1);
    port.SetActive(false);
    QCOMPARE(TotalNoteCount(port), 0);
}

// A note on that the service could not take never sounded: All Notes Off and the output's
// switch-off owe it nothing. A note off counts whatever the result (the service owes it).
void TMidiOutputTest::NotesNotTakenNeverSounded() {
    TRecordingPort port(*FService);
    port.SetActive(true);
    Send(port, Bytes("90 3C 64 | 90 3E 64"));
    FService->Refusing = true;
    Send(port, Bytes("90 40 64 | 90 3C 64 | 80 3E 00"));
    QCOMPARE(port.NoteCount(0, 0x40), 0);
    QCOMPARE(port.NoteCount(0, 0x3C), 1);
    QCOMPARE(port.NoteCount(0, 0x3E), 0);
    FService->Refusing = false;
    FService->Clear();
    port.AllNotesOff();
    QCOMPARE(FService->Messages(), TLog{"80 3C 00"});
    QCOMPARE(TotalNoteCount(port), 0);
    port.SetActive(false);
}

void TMidiOutputTest::InactiveSendsNothing() {
    TRecordingPort port(*FService);
    Send(port, Bytes("90 3C 64 | B0 07 64"));
    port.AllNotesOff();
    port.ResetControllers();
    QCOMPARE(FService->Log, TLog{});
    QCOMPARE(TotalNoteCount(port), 0);
    QCOMPARE(port.DeviceHandle(), TMidiOutHandle(0));
    QVERIFY(!port.Active());
}

void TMidiOutputTest::ActivationIsIdempotent() {
    TRecordingPort port(*FService);
    port.SetActive(true);
    port.SetActive(true);
    QCOMPARE(FService->Log, (TLog{"open 0"}));
    QVERIFY(port.Active());
    QCOMPARE(port.DeviceHandle(), TMidiOutHandle(1));
    port.SetActive(false);
    port.SetActive(false);
    QCOMPARE(FService->Log, (TLog{"open 0", "reset 1", "close 1"}));
    QVERIFY(!port.Active());
    QCOMPARE(port.DeviceHandle(), TMidiOutHandle(0));
}

void TMidiOutputTest::DeactivationOrder() {
    TRecordingPort port(*FService);
    port.SetActive(true);
    Send(port, Bytes("B1 07 64 | 91 40 64 | B2 40 7F | 90 45 64 | 90 3C 64 | 90 3C 64 | "
                     "B0 0A 00 | B0 40 01 | E0 00 00"));
    FService->Clear();
    port.SetActive(false);
    QCOMPARE(FService->Log, (TLog{"short 1 80 3C 00", "short 1 80 3C 00", "short 1 80 45 00",
                                  "short 1 81 40 00", "short 1 B0 40 00", "short 1 B2 40 00",
                                  "short 1 B0 0A 40", "short 1 B1 07 5A", "reset 1", "close 1"}));
    QCOMPARE(FService->Notifications, std::vector<std::uint32_t>{MomClose});
    QVERIFY(FService->OpenHandles.empty());
    QVERIFY(!port.Active());
    QVERIFY(port.PhysicalPort() == nullptr);
}

void TMidiOutputTest::PortIdChange_data() {
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("portId");
    QTest::addColumn<TLog>("log");
    QTest::addColumn<QString>("error");

    QTest::newRow("same value while active") << true << 0 << TLog{} << "";
    QTest::newRow("while inactive only stored") << false << 2 << TLog{} << "";
    QTest::newRow("while active moves the device")
        << true << 2 << TLog{"short 1 80 3C 00", "reset 1", "close 1", "open 2"} << "";
    QTest::newRow("while active to a device that fails")
        << true << 7 << TLog{"short 1 80 3C 00", "reset 1", "close 1", "open 7"}
        << "Unable to open port";
}

void TMidiOutputTest::PortIdChange() {
    QFETCH(bool, active);
    QFETCH(int, portId);
    QFETCH(TLog, log);
    QFETCH(QString, error);

    TRecordingPort port(*FService);
    port.SetActive(active);
    Send(port, Bytes("90 3C 64"));
    const TMidiOutHandle handle = port.DeviceHandle();
    FService->Clear();

    QCOMPARE(ErrorOf([&] { port.SetPortId(portId); }), error);
    QCOMPARE(FService->Log, log);
    QCOMPARE(port.PortId(), portId);
    QCOMPARE(port.Active(), active && error.isEmpty());
    if (portId == 0 && active)
        QCOMPARE(port.DeviceHandle(), handle);
    if (port.Active())
        QCOMPARE(FService->OpenHandles.at(port.DeviceHandle()), portId);
    port.SetActive(false);
}

void TMidiOutputTest::SharedDevice() {
    TRecordingPort first(*FService);
    TRecordingPort second(*FService);
    TRecordingPort third(*FService);
    first.SetActive(true);
    second.SetActive(true);
    QCOMPARE(FService->Log, (TLog{"open 0"}));
    QCOMPARE(PhysicalPorts().size(), std::size_t(1));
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
    QCOMPARE(second.Received, TLog{"close 0 0"});
    QCOMPARE(first.Received, TLog{"open 0 0"});
    QVERIFY(third.Received.empty());
    QVERIFY(FService->OpenHandles.empty());
}

void TMidiOutputTest::DifferentServicesDoNotShare() {
    TFakeMidiOutService other;
    TRecordingPort first(*FService);
    TRecordingPort second(other);
    first.SetActive(true);
    second.SetActive(true);
    QCOMPARE(FService->Log, (TLog{"open 0"}));
    QCOMPARE(other.Log, (TLog{"open 0"}));
    QCOMPARE(PhysicalPorts().size(), std::size_t(2));
    Send(second, Bytes("90 3C 64"));
    QCOMPARE(other.Messages(), TLog{"90 3C 64"});
    QCOMPARE(FService->Messages(), TLog{});
    first.SetActive(false);
    second.SetActive(false);
    QCOMPARE(FService->Calls, (TLog{"open 0", "reset 1", "close 1"}));
    QCOMPARE(other.Calls, (TLog{"open 0", "reset 1", "close 1"}));
}

void TMidiOutputTest::FailedOpen_data() {
    QTest::addColumn<bool>("otherOpen");
    QTest::newRow("nothing else open") << false;
    QTest::newRow("another device open") << true;
}

void TMidiOutputTest::FailedOpen() {
    QFETCH(bool, otherOpen);

    TRecordingPort other(*FService);
    other.SetPortId(1);
    other.SetActive(otherOpen);
    FService->Clear();

    TRecordingPort port(*FService);
    port.SetPortId(7);
    QCOMPARE(ErrorOf([&] { port.SetActive(true); }), QString("Unable to open port"));
    QCOMPARE(FService->Log, (TLog{"open 7"}));
    QVERIFY(!port.Active());
    QCOMPARE(port.PortId(), 7);
    QVERIFY(port.Received.empty());
    if (otherOpen) {
        QCOMPARE(PhysicalPorts().size(), std::size_t(2));
        QVERIFY(PhysicalPorts()[0] == other.PhysicalPort());
        QVERIFY(PhysicalPorts()[1] == nullptr);
        QVERIFY(other.Active());
        QCOMPARE(FService->OpenHandles.size(), std::size_t(1));
    } else {
        QVERIFY(PhysicalPorts().empty());
    }

    // A device is appended after the emptied slot, and its notifications find it there.
    port.SetPortId(2);
    port.SetActive(true);
    QCOMPARE(port.PhysicalPort()->PortIndex, otherOpen ? 2 : 0);
    QCOMPARE(FService->InstanceOf(port.DeviceHandle()), otherOpen ? 2u : 0u);
    QCOMPARE(port.Received, TLog{"open 0 0"});
    QCOMPARE(other.Received.size(), std::size_t(otherOpen ? 1 : 0));

    port.SetActive(false);
    other.SetActive(false);
    QVERIFY(PhysicalPorts().empty());
}

void TMidiOutputTest::Notifications() {
    TRecordingPort first(*FService);
    TRecordingPort second(*FService);
    second.SetPortId(1);
    first.SetActive(true);
    second.SetActive(true);
    QCOMPARE(first.Received, TLog{"open 0 0"});
    QCOMPARE(second.Received, TLog{"open 0 0"});
    // Client slot in the high half, port slot in the low half.
    QCOMPARE(FService->InstanceOf(first.DeviceHandle()), 0u);
    QCOMPARE(FService->InstanceOf(second.DeviceHandle()), 1u);

    const TMidiOutHandle handle = second.DeviceHandle();
    FService->CallbackOf(handle)(handle, MomDone, FService->InstanceOf(handle), 0x1234, 0x5678);
    QCOMPARE(second.Received.back(), "done 1234 5678");
    QCOMPARE(first.Received.size(), std::size_t(1));

    second.SetActive(false);
    first.SetActive(false);
    QCOMPARE(second.Received.back(), "close 0 0");
    QCOMPARE(first.Received.back(), "close 0 0");
    QCOMPARE(first.Received.size(), std::size_t(2));
    QCOMPARE(second.Received.size(), std::size_t(3));
}

void TMidiOutputTest::NotificationsToEmptySlotsAreDropped_data() {
    QTest::addColumn<std::uint32_t>("instance");
    QTest::newRow("port slot past the end") << std::uint32_t{5};
    QTest::newRow("port slot far past the end") << std::uint32_t{0xFFFF};
    QTest::newRow("emptied port slot") << std::uint32_t{1};
    QTest::newRow("client slot past the end") << std::uint32_t{3 * 65536};
    QTest::newRow("client slot far past the end") << std::uint32_t{0xFFFF0000};
    QTest::newRow("emptied client slot") << std::uint32_t{1 * 65536};
}

void TMidiOutputTest::NotificationsToEmptySlotsAreDropped() {
    QFETCH(std::uint32_t, instance);

    // Device 0 with clients in slots 0 and 2 (slot 1 emptied); slot 1 of the ports emptied.
    TRecordingPort first(*FService);
    TRecordingPort gone(*FService);
    TRecordingPort third(*FService);
    TRecordingPort elsewhere(*FService);
    elsewhere.SetPortId(1);
    first.SetActive(true);
    elsewhere.SetActive(true);
    elsewhere.SetActive(false);
    gone.SetActive(true);
    third.SetActive(true);
    gone.SetActive(false);
    first.Received.clear();
    third.Received.clear();
    QCOMPARE(PhysicalPorts().size(), std::size_t(2));
    QVERIFY(PhysicalPorts()[1] == nullptr);
    QCOMPARE(third.ClientIndex, 2);

    const TMidiOutHandle handle = first.DeviceHandle();
    FService->CallbackOf(handle)(handle, MomDone, instance, 1, 2);
    QVERIFY(first.Received.empty());
    QVERIFY(third.Received.empty());

    // The device's own slots still work.
    FService->CallbackOf(handle)(handle, MomDone, 2 * 65536, 1, 2);
    QCOMPARE(third.Received.size(), std::size_t(1));

    third.SetActive(false);
    first.SetActive(false);
}

void TMidiOutputTest::EventsDuringClose() {
    TRecordingPort port(*FService);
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
    QCOMPARE(PhysicalPorts().size(), std::size_t(2));
    QVERIFY(PhysicalPorts()[0] == nullptr);
    QVERIFY(PhysicalPorts()[1] == port.PhysicalPort());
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

void TMidiOutputTest::Destruction_data() {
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

void TMidiOutputTest::Destruction() {
    QFETCH(bool, active);
    QFETCH(bool, pending);
    QFETCH(int, latency);
    QFETCH(TLog, log);

    auto port = std::make_unique<TSysexPort>(*FService);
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

void TMidiOutputTest::SysexBuffersDrained() {
    auto port = std::make_unique<TSysexPort>(*FService);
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

void TMidiOutputTest::FreeAllPhysicalPorts() {
    TRecordingPort first(*FService);
    TRecordingPort second(*FService);
    TRecordingPort third(*FService);
    second.SetPortId(1);
    first.SetActive(true);
    second.SetActive(true);
    third.SetActive(true);
    Send(first, Bytes("90 3C 64 | B0 07 64"));
    FService->Clear();

    ::FreeAllPhysicalPorts();
    // Closed as they are, slot by slot, without the ports' clean-up.
    QCOMPARE(FService->Log, (TLog{"reset 1", "close 1", "reset 2", "close 2"}));
    QVERIFY(PhysicalPorts().empty());
    QVERIFY(FService->OpenHandles.empty());
    QVERIFY(!first.Active());
    QVERIFY(!second.Active());
    QVERIFY(!third.Active());
    QCOMPARE(first.Received.back(), "close 0 0");
    QCOMPARE(second.Received.back(), "close 0 0");

    // Nothing left to do, and the ports may open again.
    FService->Clear();
    ::FreeAllPhysicalPorts();
    third.SetActive(true);
    QCOMPARE(FService->Log, (TLog{"open 0"}));
    third.SetActive(false);
}

QTEST_MAIN(TMidiOutputTest)
#include "test_midi_output.moc"
