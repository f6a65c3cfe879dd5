/*
 * Checks the splitting of numbers into 7-bit MIDI bytes and the filling of the controller and
 * device lists, the latter against a fake service. Both list functions append to what the list
 * already holds, so the tests start from filled lists and count from there.
 */
#include "fakes/FakeMidiOutService.h"
#include "midi/MidiUtils.h"

#include <QStringList>
#include <QtTest>

class TMidiUtilsTest : public QObject {
    Q_OBJECT
private slots:
    void SplitSevenBitBytes_data() {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("bytes");
        // The explicit lengths matter: a literal such as "\x40\x00" would otherwise end at its NUL
        // byte.
        QTest::newRow("14-bit top") << 16383u << 2 << QByteArray("\x7F\x7F", 2);
        QTest::newRow("centre") << 8192u << 2 << QByteArray("\x40\x00", 2);
        QTest::newRow("below centre") << 8191u << 2 << QByteArray("\x3F\x7F", 2);
        QTest::newRow("zero") << 0u << 2 << QByteArray("\x00\x00", 2);
        QTest::newRow("15th bit dropped") << 16384u << 2 << QByteArray("\x00\x00", 2);
        // One byte keeps the lowest seven bits: 300 = 2 x 128 + 44, and 44 is 0x2C.
        QTest::newRow("one byte") << 300u << 1 << QByteArray("\x2C", 1);
        // Five bytes hold 35 bits, so the first one gets just the top four of the 32: 0x0F.
        QTest::newRow("all bits, five bytes")
            << 0xFFFFFFFFu << 5 << QByteArray("\x0F\x7F\x7F\x7F\x7F", 5);
        QTest::newRow("count 0") << 5u << 0 << QByteArray();
        QTest::newRow("negative count") << 5u << -3 << QByteArray();
    }
    void SplitSevenBitBytes() {
        QFETCH(quint32, value);
        QFETCH(int, count);
        QFETCH(QByteArray, bytes);
        // The leading :: is needed, as the slot of the same name hides the free function.
        const std::string result = ::SplitSevenBitBytes(value, count);
        QCOMPARE(QByteArray(result.data(), static_cast<qsizetype>(result.size())), bytes);
    }

    void ControllerNamesAreNumberedAndAppended() {
        QStringList list{"already", "here"};
        ListControllerNames(list);
        // Two entries that were there plus 120 controllers, 0 to 119; hence the offset of 2 below.
        QCOMPARE(list.size(), 122);
        for (int i = 0; i < ControllerNameCount; ++i)
            QVERIFY2(list[i + 2].startsWith(QString::asprintf("%03d - ", i)),
                     qPrintable(list[i + 2]));
        QCOMPARE(list[2 + 1], QString("001 - Modulation Wheel or Lever"));
        QCOMPARE(list[2 + 64], QString("064 - Damper Pedal On/off (Sustain)"));
        QCOMPARE(list[2 + 71],
                 QString("071 - Sound Controller 2 (default: Timbre/Harmonic Intens.)"));
        QCOMPARE(list[2 + 100], QString("100 - Registered Parameter Number (RPN) - LSB*"));
        QCOMPARE(list.last(), QString("119 - <Undefined>"));
    }

    void DevicesListedOneLinePerId() {
        TFakeMidiOutService service;
        const std::string full32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"; // no NUL in the field
        service.Devices = {"Synth", full32, "", "Last"};
        QStringList list{"kept"};
        ListMidiOutputDevices(service, list);
        QCOMPARE(list.size(), 5);
        QCOMPARE(list[1], QString("Synth"));
        QCOMPARE(list[2], QString::fromStdString(full32));
        // Without a line for it, "Last" would move up and its position would no longer match the
        // device's id.
        QVERIFY(!list[3].isEmpty()); // unreadable, but still its own line
        QCOMPARE(list[4], QString("Last"));
    }

    void NoDeviceNoLine() {
        TFakeMidiOutService service;
        service.Devices.clear();
        QStringList list;
        ListMidiOutputDevices(service, list);
        QVERIFY(list.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TMidiUtilsTest)
#include "test_midi_utils.moc"
