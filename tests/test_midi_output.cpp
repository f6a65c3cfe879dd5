// The MIDI output port on a fake service: what it sends and takes back, the notes it counts,
// switching it on and off, moving it to another device, a device that fails to open.
#include "fakes/FakeMidiOutService.h"
#include "fixtures/MidiBytes.h"
#include "fixtures/MidiOutputPorts.h"
#include "midi/MidiOutput.h"

#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

// The text of the EMidiOutputPort that action raises, or "" when it raises none.
QString ErrorOf(const std::function<void()>& action) {
    // Only EMidiOutputPort is turned into text. An exception of another type passes on to the
    // test, so it cannot be mistaken for the expected error.
    try {
        action();
    } catch (const EMidiOutputPort& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// Adds up the counts over every channel and note, so a test can check that no note is left
// anywhere without naming the notes it sent.
int TotalNoteCount(const TMidiOutputPort& port) {
    int total = 0;
    for (int channel = 0; channel < MidiChannels; ++channel)
        for (int note = 0; note < MidiNotes; ++note)
            total += port.NoteCount(channel, note);
    return total;
}

} // namespace

// Each test creates its ports on FDevices, the table of open devices, which reaches the fake
// service underneath. The fake keeps several records: Messages() has the bytes sent as hexadecimal
// text, Sent the packed words with their handles, Log the calls in order, and Notifications the
// notices given. Tests call Clear() to drop what the preparation recorded, and switch their ports
// off before they end, because cleanup() expects the device table to be empty.
class TMidiOutputTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after each test function, and for each row of a
    // table-driven one, so no row sees the state of another.
    void init();
    void cleanup();

    void SendAndTakeBack_data();
    void SendAndTakeBack();
    void PackedWord();
    void NoteCounts();
    void NotesNotTakenNeverSounded();
    void ResetsNotTakenAreSentAgain();
    void InactiveSendsNothing();
    void ActivationIsIdempotent();
    void DeactivationOrder();
    void PortIdChange_data();
    void PortIdChange();
    void FailedOpen_data();
    void FailedOpen();

private:
    // The service is declared first because the device table is built on it: members are destroyed
    // in reverse order, so the table goes before the service, as it does in cleanup().
    std::unique_ptr<TFakeMidiOutService> FService;
    std::unique_ptr<TMidiOutputDevices> FDevices;
};

void TMidiOutputTest::init() {
    FService = std::make_unique<TFakeMidiOutService>();
    // These are devices 0 to 2. The tests use 7, past the end of the list, as the device that
    // fails to open.
    FService->Devices = {"Synth A", "Synth B", "Synth C"};
    FDevices = std::make_unique<TMidiOutputDevices>(*FService);
}

void TMidiOutputTest::cleanup() {
    // A test that leaves a device open would hand the next one a wrong slot numbering.
    QVERIFY(FDevices->Ports().empty());
    FDevices.reset();
    FService.reset();
}

void TMidiOutputTest::SendAndTakeBack_data() {
    // Messages are separated by "|" and written as hexadecimal bytes. The action names what is
    // called afterwards, and wire is everything the service must have received.
    QTest::addColumn<QByteArray>("sends");
    QTest::addColumn<QString>("action");
    QTest::addColumn<TLog>("wire"); // everything sent, the action's messages last

    // Notes are counted, not just flagged: two note ons for the same note are answered by two note
    // offs.
    QTest::newRow("two note ons, two note offs")
        << Bytes("90 3C 64 | 90 3C 64") << "all notes off"
        << TLog{"90 3C 64", "90 3C 64", "80 3C 00", "80 3C 00"};
    QTest::newRow("velocity 0 note on ends the note")
        << Bytes("90 3C 64 | 90 3C 00") << "all notes off" << TLog{"90 3C 64", "90 3C 00"};
    QTest::newRow("note off at count 0 still sent")
        << Bytes("80 3C 40") << "all notes off" << TLog{"80 3C 40"};
    // The note sounds on channel 0 (90), and 81 is a note off on channel 1, so the note is still
    // owed its own 80 3C 00.
    QTest::newRow("note off on another channel does not match")
        << Bytes("90 3C 64 | 81 3C 00") << "all notes off"
        << TLog{"90 3C 64", "81 3C 00", "80 3C 00"};
    // The order of release is by channel, then by note, whatever the order of playing: channel 0
    // notes 3C and 45 come before channel 1 note 40.
    QTest::newRow("channels ascending, notes ascending")
        << Bytes("91 40 64 | 90 45 64 | 90 3C 64") << "all notes off"
        << TLog{"91 40 64", "90 45 64", "90 3C 64", "80 3C 00", "80 45 00", "81 40 00"};
    QTest::newRow("pedal release only")
        << Bytes("B3 40 7F") << "all notes off" << TLog{"B3 40 7F", "B3 40 00"};
    // Controller 40 is the pedal. Any value above 0 that was sent last needs a release, even the
    // 01 on channel 0, and releases go by channel after all note offs.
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
    // The defaults are 0 for controllers 00 and 40, 5A for 07, 40 for 0A, 7F for 0B and 28 for 5B.
    // They go out in ascending controller number, not in the order sent.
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
    // A pitch wheel carries 14 bits, low seven first, so 00 40 is 64 * 128 = 8192, the centre.
    // Channel 0 is recentred before channel 5, and both after the controller.
    QTest::newRow("pitch wheels recentred after the controllers, by channel")
        << Bytes("E5 7F 7F | B0 07 64 | E0 00 50") << "all notes off, reset controllers"
        << TLog{"E5 7F 7F", "B0 07 64", "E0 00 50", "B0 07 5A", "E0 00 40", "E5 00 40"};
    QTest::newRow("a wheel back at centre is not recentred")
        << Bytes("E0 00 50 | E0 00 40") << "reset controllers" << TLog{"E0 00 50", "E0 00 40"};
    QTest::newRow("program change and aftertouch not tracked")
        << Bytes("C0 05 00 | D0 40 00 | A0 3C 40") << "all notes off, reset controllers"
        << TLog{"C0 05 00", "D0 40 00", "A0 3C 40"};
    QTest::newRow("status F0 and above dropped")
        << Bytes("F0 01 02 | F7 00 00 | F8 00 00 | FE 00 00 | FF 00 00")
        << "all notes off, reset controllers" << TLog{};
    QTest::newRow("data byte of 128 or more dropped")
        << Bytes("90 80 64 | 90 FF 64 | 90 3C 80 | B0 80 7F | B1 07 FF | E0 00 80")
        << "all notes off, reset controllers" << TLog{};
    // A message whose first byte is not a status byte still reaches the service as it is, but
    // leaves nothing to take back.
    QTest::newRow("first byte below 80 passed unchanged, not tracked")
        << Bytes("3C 64 00 | 07 40 00") << "all notes off, reset controllers"
        << TLog{"3C 64 00", "07 40 00"};
}

void TMidiOutputTest::SendAndTakeBack() {
    QFETCH(QByteArray, sends);
    QFETCH(QString, action);
    QFETCH(TLog, wire);

    TRecordingPort port(*FDevices);
    port.SetActive(true);
    Send(port, sends);
    // The action is searched for both names, so a row may ask for both. All Notes Off then runs
    // first, whatever the order in the text.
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

// The service takes a message as one word with the status in the lowest byte: 90 42 7F becomes
// 0x007F4290, with 42 in the second byte and 7F in the third.
void TMidiOutputTest::PackedWord() {
    TRecordingPort port(*FDevices);
    port.SetActive(true);
    Send(port, Bytes("90 42 7F | B5 0A 01"));
    QCOMPARE(FService->Sent.size(), std::size_t(2));
    QCOMPARE(FService->Sent[0].Handle, port.DeviceHandle());
    QCOMPARE(FService->Sent[0].Message, 0x007F4290u);
    QCOMPARE(FService->Sent[1].Message, 0x00010AB5u);
    port.SetActive(false);
}

void TMidiOutputTest::NoteCounts() {
    TRecordingPort port(*FDevices);
    port.SetActive(true);
    // 9F 7F is a note on for channel 15, note 127, the highest pair, while 90 00 further down is
    // the lowest, so both ends of the count table are used.
    Send(port, Bytes("9F 7F 01 | 9F 7F 01 | 9F 7F 01"));
    QCOMPARE(port.NoteCount(15, 127), 3);
    Send(port, Bytes("9F 7F 00"));
    QCOMPARE(port.NoteCount(15, 127), 2);
    // Three note offs meet a count of 2. It stops at 0 instead of going negative, so a later note
    // on would count as 1.
    Send(port, Bytes("8F 7F 40 | 8F 7F 40 | 8F 7F 40"));
    QCOMPARE(port.NoteCount(15, 127), 0);
    Send(port, Bytes("90 00 01"));
    QCOMPARE(port.NoteCount(0, 0), 1);
    QCOMPARE(TotalNoteCount(port), 1);
    // Switching the port off takes the remaining note back, which empties the counts.
    port.SetActive(false);
    QCOMPARE(TotalNoteCount(port), 0);
}

// A note on that the service could not take never sounded: All Notes Off and the output's
// switch-off owe it nothing. A note off counts whatever the result (the service owes it).
// A reset the service could not take (a full queue) is not recorded as sent: the next reset sends
// it again. A controller or wheel that was never taken is not recorded either.
void TMidiOutputTest::ResetsNotTakenAreSentAgain() {
    TRecordingPort port(*FDevices);
    port.SetActive(true);
    // Controller 1 and the wheel of channel 0 are taken and need a reset. Controller 2 and the
    // wheel of channel 1 are refused below, so nothing is owed for them.
    Send(port, Bytes("B0 01 13 | E0 00 50"));
    FService->Refusing = true;
    Send(port, Bytes("B0 02 10 | E1 00 50"));
    port.ResetControllers();
    FService->Refusing = false;
    FService->Clear();
    // The first reset was refused as a whole, so the same two messages must go out now. Switching
    // off afterwards finds nothing left to send.
    port.ResetControllers();
    QCOMPARE(FService->Messages(), (TLog{"B0 01 00", "E0 00 40"}));
    FService->Clear();
    port.SetActive(false);
    QCOMPARE(FService->Messages(), TLog{});
}

void TMidiOutputTest::NotesNotTakenNeverSounded() {
    TRecordingPort port(*FDevices);
    port.SetActive(true);
    Send(port, Bytes("90 3C 64 | 90 3E 64"));
    FService->Refusing = true;
    // Three cases while the service refuses: a new note 40 is not counted, a second 3C leaves its
    // count at 1, and the note off for 3E lowers its count from 1 to 0.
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

// On a port that was not switched on, messages are neither passed to the service nor counted, so
// there is nothing to take back later. A handle of 0 stands for no open device.
void TMidiOutputTest::InactiveSendsNothing() {
    TRecordingPort port(*FDevices);
    Send(port, Bytes("90 3C 64 | B0 07 64"));
    port.AllNotesOff();
    port.ResetControllers();
    QCOMPARE(FService->Log, TLog{});
    QCOMPARE(TotalNoteCount(port), 0);
    QCOMPARE(port.DeviceHandle(), TMidiOutHandle(0));
    QVERIFY(!port.Active());
}

void TMidiOutputTest::ActivationIsIdempotent() {
    TRecordingPort port(*FDevices);
    port.SetActive(true);
    port.SetActive(true);
    // "open" is logged with the device's number, 0, while "reset" and "close" carry the handle, 1.
    // A repeated SetActive with the same value must add no entry.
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
    TRecordingPort port(*FDevices);
    port.SetActive(true);
    Send(port, Bytes("B1 07 64 | 91 40 64 | B2 40 7F | 90 45 64 | 90 3C 64 | 90 3C 64 | "
                     "B0 0A 00 | B0 40 01 | E0 00 00"));
    FService->Clear();
    port.SetActive(false);
    // The order is note offs, pedal releases, other controllers, pitch wheels, and only then reset
    // and close, since nothing can be sent through a closed handle. The pedals go back once, not
    // again with the controllers.
    QCOMPARE(FService->Log,
             (TLog{"short 1 80 3C 00", "short 1 80 3C 00", "short 1 80 45 00", "short 1 81 40 00",
                   "short 1 B0 40 00", "short 1 B2 40 00", "short 1 B0 0A 40", "short 1 B1 07 5A",
                   "short 1 E0 00 40", "reset 1", "close 1"}));
    QCOMPARE(FService->Notifications, std::vector<TMidiOutNotice>{TMidiOutNotice::mnClose});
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
    // The sounding note is ended on the old device before that device is closed, as the new one
    // knows nothing of it.
    QTest::newRow("while active moves the device")
        << true << 2 << TLog{"short 1 80 3C 00", "reset 1", "close 1", "open 2"} << "";
    // The old device is closed before the new one is tried, so a failure leaves the port switched
    // off rather than back on the old device.
    QTest::newRow("while active to a device that fails")
        << true << 7 << TLog{"short 1 80 3C 00", "reset 1", "close 1", "open 7"}
        << "Unable to open port";
}

void TMidiOutputTest::PortIdChange() {
    QFETCH(bool, active);
    QFETCH(int, portId);
    QFETCH(TLog, log);
    QFETCH(QString, error);

    TRecordingPort port(*FDevices);
    port.SetActive(active);
    Send(port, Bytes("90 3C 64"));
    const TMidiOutHandle handle = port.DeviceHandle();
    FService->Clear();

    QCOMPARE(ErrorOf([&] { port.SetPortId(portId); }), error);
    QCOMPARE(FService->Log, log);
    // The new number is kept even when its device fails to open; only Active() shows the failure.
    QCOMPARE(port.PortId(), portId);
    QCOMPARE(port.Active(), active && error.isEmpty());
    // An unchanged handle shows that setting the same number did not close and reopen the device.
    if (portId == 0 && active)
        QCOMPARE(port.DeviceHandle(), handle);
    if (port.Active())
        QCOMPARE(FService->OpenHandles.at(port.DeviceHandle()), portId);
    port.SetActive(false);
}

void TMidiOutputTest::FailedOpen_data() {
    QTest::addColumn<bool>("otherOpen");
    QTest::newRow("nothing else open") << false;
    QTest::newRow("another device open") << true;
}

void TMidiOutputTest::FailedOpen() {
    QFETCH(bool, otherOpen);

    // When switched on, this port takes slot 0 of the device table. It lets the test see what a
    // failed open does to a table that is in use.
    TRecordingPort other(*FDevices);
    other.SetPortId(1);
    other.SetActive(otherOpen);
    FService->Clear();

    TRecordingPort port(*FDevices);
    port.SetPortId(7);
    QCOMPARE(ErrorOf([&] { port.SetActive(true); }), QString("Unable to open port"));
    QCOMPARE(FService->Log, (TLog{"open 7"}));
    QVERIFY(!port.Active());
    QCOMPARE(port.PortId(), 7);
    QVERIFY(port.Received.empty());
    if (otherOpen) {
        // The failed open leaves an empty slot 1 behind the open device, whose own slot must not
        // move. With nothing else open, the table is emptied altogether.
        QCOMPARE(FDevices->Ports().size(), std::size_t(2));
        QVERIFY(FDevices->Ports()[0] == other.PhysicalPort());
        QVERIFY(FDevices->Ports()[1] == nullptr);
        QVERIFY(other.Active());
        QCOMPARE(FService->OpenHandles.size(), std::size_t(1));
    } else {
        QVERIFY(FDevices->Ports().empty());
    }

    // A device is appended after the emptied slot, and its notifications find it there.
    port.SetPortId(2);
    port.SetActive(true);
    // With the other device open, slots 0 and 1 are already there, so the new device gets 2 and
    // the emptied slot is not used again. Otherwise it starts at 0.
    QCOMPARE(port.PhysicalPort()->PortIndex, otherOpen ? 2 : 0);
    QCOMPARE(port.Received, TLog{"open"});
    // The other port has seen just its own "open", so the notice for the new device went to the
    // right port.
    QCOMPARE(other.Received.size(), std::size_t(otherOpen ? 1 : 0));

    port.SetActive(false);
    other.SetActive(false);
    // Once the last device is closed the table is empty again, including the slot left by the
    // failed open.
    QVERIFY(FDevices->Ports().empty());
}

QTEST_MAIN(TMidiOutputTest)
#include "test_midi_output.moc"
