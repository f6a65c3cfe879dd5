// The touchpad layer under the pad: evemu recordings, the evdev decoder on real recorded
// streams, the calibration made from declared ranges, and the replay device.
#include "platform/evdev/EvdevTouchpad.h"
#include "platform/evdev/EvemuRecording.h"
#include "platform/evdev/LibinputRecording.h"
#include "platform/evdev/TouchpadDecoder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

// Counts every allocation of the process, so a test can show that decoding allocates nothing.
namespace {
std::atomic<std::size_t> AllocationCount{0};
}

void* operator new(std::size_t size) {
    ++AllocationCount;
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

struct TEvent {
    std::uint16_t Type;
    std::uint16_t Code;
    std::int32_t Value;
};
// The events of one frame, without its SYN_REPORT.
using TFrame = std::vector<TEvent>;
using TFrames = std::vector<TFrame>;
using TPackets = std::vector<TTouchpadPacket>;

// First and last packet index of each run of packets that match.
using TRuns = QList<QPair<int, int>>;

constexpr TTouchpadLayout FixtureLayout{{true, 0, 1000}, {true, 0, 500}, {true, 0, 255}};
constexpr TTouchpadLayout NoPressureLayout{{true, 0, 1000}, {true, 0, 500}, {}};
// A clickpad with slots, as TouchpadLayoutOf makes one for 0..1000 by 0..500: the bottom 15%
// (Y from 425) is the button area, its right part (X from 625) the second button; Z is the raw
// ABS_MT_PRESSURE here (no calibration).
TTouchpadLayout ClickpadLayout() {
    TTouchpadLayout layout{{true, 0, 1000}, {true, 0, 500}, {true, 0, 255}};
    layout.Protocol = TContactProtocol::cpSlots;
    layout.MtPressure = true;
    layout.SoftButtons = true;
    layout.RestingThumbs = true;
    layout.ButtonAreaTop = 425;
    layout.MiddleAreaLeft = 375;
    layout.RightAreaLeft = 625;
    layout.ThumbMoveLimit = 30;
    return layout;
}

// An Apple-style clickpad: clicks by finger count, Z from the contact size, slots.
TTouchpadLayout FingerCountLayout() {
    TTouchpadLayout layout = ClickpadLayout();
    layout.ClickByFingerCount = true;
    layout.MtPressure = false;
    layout.PressureSource = TPressureSource::psTouchSize;
    layout.Pressure = {true, 0, 2048};
    return layout;
}

// Protocol A: anonymous contacts.
TTouchpadLayout ReportsLayout() {
    TTouchpadLayout layout = ClickpadLayout();
    layout.Protocol = TContactProtocol::cpReports;
    return layout;
}

// The bcm5974 recording's frames with a finger near but not playing, and its biggest step.
constexpr int BcmNearFrames = 20;
constexpr int BcmMaxStep = 50;

QString DataFile(const QString& name) {
    return qEnvironmentVariable("HALUMO_TOUCHPAD_DATA") + "/" + name;
}

TEvemuRecording LoadRecording(const QString& name) {
    return TEvemuRecording::FromFile(QFile::encodeName(DataFile(name)).toStdString());
}

TPackets Decode(const TEvemuRecording& recording, std::vector<std::int64_t>* times = nullptr) {
    TTouchpadDecoder decoder(LayoutOf(recording));
    TPackets packets;
    for (const TEvemuEvent& event : recording.Events()) {
        if (decoder.Feed(event.Type, event.Code, event.Value)) {
            packets.push_back(decoder.Packet());
            if (times != nullptr)
                times->push_back(event.TimeUs);
        }
    }
    return packets;
}

TPackets Decode(const TTouchpadLayout& layout, const TFrames& frames) {
    TTouchpadDecoder decoder(layout);
    TPackets packets;
    for (const TFrame& frame : frames) {
        for (const TEvent& event : frame)
            if (decoder.Feed(event.Type, event.Code, event.Value))
                packets.push_back(decoder.Packet()); // a report inside the frame's events
        if (decoder.Feed(EV_SYN, SYN_REPORT, 0))
            packets.push_back(decoder.Packet());
    }
    return packets;
}

template <class TPredicate> TRuns Runs(const TPackets& packets, TPredicate matches) {
    TRuns runs;
    int start = -1;
    for (int i = 0; i <= static_cast<int>(packets.size()); ++i) {
        const bool match = i < static_cast<int>(packets.size()) && matches(packets[i]);
        if (match && start < 0)
            start = i;
        if (!match && start >= 0) {
            runs.append({start, i - 1});
            start = -1;
        }
    }
    return runs;
}

bool Touching(const TTouchpadPacket& packet) {
    return packet.FingerState & FingerPresent;
}

QString Describe(const TTouchpadPacket& p) {
    return QString("finger %1 buttons %2 x %3 y %4 z %5 step %6,%7")
        .arg(p.FingerState, 0, 16)
        .arg(p.ButtonState)
        .arg(p.X)
        .arg(p.Y)
        .arg(p.Z)
        .arg(p.XDelta)
        .arg(p.YDelta);
}

QStringList Describe(const TPackets& packets) {
    QStringList lines;
    for (const TTouchpadPacket& packet : packets)
        lines << Describe(packet);
    return lines;
}

// One packet, written as the test expects it.
TTouchpadPacket P(int finger, int buttons, int x, int y, int z, int dx, int dy) {
    return {finger, buttons, x, y, z, dx, dy};
}

// evemu description lines for a device with these keys, axes (code, min, max) and properties.
std::string Description(std::initializer_list<int> keys,
                        std::initializer_list<std::array<int, 3>> axes,
                        std::initializer_list<int> properties = {}) {
    std::bitset<KEY_CNT> keyBits;
    for (const int key : keys)
        keyBits.set(key);
    std::string text = "# EVEMU 1.2\nN: Fixture Pad\nI: 0018 06cb 7e7e 0100\n";
    unsigned propertyByte = 0;
    for (const int property : properties)
        propertyByte |= 1u << property;
    text +=
        QString("P: %1 00 00 00 00 00 00 00\n").arg(propertyByte, 2, 16, QChar('0')).toStdString();
    text += "B: 00 0b 00 00 00 00 00 00 00\n";
    for (int line = 0; line < KEY_CNT / 64; ++line) {
        text += "B: 01";
        for (int byte = 0; byte < 8; ++byte) {
            unsigned value = 0;
            for (int bit = 0; bit < 8; ++bit)
                value |= keyBits.test(line * 64 + byte * 8 + bit) ? 1u << bit : 0;
            text += QString(" %1").arg(value, 2, 16, QChar('0')).toStdString();
        }
        text += "\n";
    }
    for (const auto& axis : axes)
        text += QString("A: %1 %2 %3 0 0 10\n")
                    .arg(axis[0], 2, 16, QChar('0'))
                    .arg(axis[1])
                    .arg(axis[2])
                    .toStdString();
    return text;
}

std::string TouchpadDescription() {
    return Description({BTN_LEFT, BTN_RIGHT, BTN_TOUCH, BTN_TOOL_FINGER},
                       {{ABS_X, 0, 1000}, {ABS_Y, 0, 500}, {ABS_PRESSURE, 0, 255}});
}

// A frame of E: lines at the given millisecond: a touch at x with these extra events.
std::string EventLines(int millisecond, const TFrame& frame) {
    std::string text;
    const QString time = QString("0.%1").arg(millisecond * 1000, 6, 10, QChar('0'));
    for (const TEvent& event : frame)
        text += QString("E: %1 %2 %3 %4\n")
                    .arg(time)
                    .arg(event.Type, 4, 16, QChar('0'))
                    .arg(event.Code, 4, 16, QChar('0'))
                    .arg(event.Value)
                    .toStdString();
    text += "E: " + time.toStdString() + " 0000 0000 0\n";
    return text;
}

// Five frames 2 ms apart, the finger moving right by 10 from X 100; the third has both buttons
// down when secondButton is set.
std::string ReplayFixture(bool secondButton = false) {
    std::string text = TouchpadDescription();
    text += EventLines(0, {{EV_KEY, BTN_TOOL_FINGER, 1},
                           {EV_KEY, BTN_TOUCH, 1},
                           {EV_ABS, ABS_X, 100},
                           {EV_ABS, ABS_Y, 200},
                           {EV_ABS, ABS_PRESSURE, 40}});
    text += EventLines(2, {{EV_ABS, ABS_X, 110}});
    if (secondButton)
        text += EventLines(4, {{EV_ABS, ABS_X, 120}, {EV_KEY, BTN_RIGHT, 1}});
    else
        text += EventLines(4, {{EV_ABS, ABS_X, 120}});
    text += EventLines(6, {{EV_ABS, ABS_X, 130}});
    text += EventLines(8, {{EV_ABS, ABS_X, 140}});
    return text;
}

// An empty frame, the least a recording must hold.
constexpr const char* OneFrame = "E: 0.000000 0000 0000 0\n";

// A small libinput record of an I2C clickpad (header lines 1-24), with more event lines.
QByteArray LibinputRecord(const QByteArray& moreEvents) {
    return QByteArray("# libinput record\n"
                      "version: 1\n"
                      "ndevices: 1\n"
                      "libinput:\n"
                      "  version: \"1.22.0\"\n"
                      "devices:\n"
                      "- node: /dev/input/event7\n"
                      "  evdev:\n"
                      "    # Name: SYNA8004:00 06CB:CD8B Touchpad\n"
                      "    name: \"SYNA8004:00 06CB:CD8B Touchpad # not a comment\"\n"
                      "    id: [24, 1739, 52619, 256]\n"
                      "    codes:\n"
                      "      0: [0, 1, 3] # EV_SYN\n"
                      "      1: [272, 325, 330, 333] # EV_KEY\n"
                      "      3: [0, 1, 47, 53, 54, 57] # EV_ABS\n"
                      "    absinfo:\n"
                      "      0: [0, 1236, 0, 0, 12]\n"
                      "      1: [0, 808, 0, 0, 12]\n"
                      "      47: [0, 4, 0, 0, 0]\n"
                      "      53: [0, 1236, 0, 0, 12]\n"
                      "      54: [0, 808, 0, 0, 12]\n"
                      "      57: [0, 65535, 0, 0, 0]\n"
                      "    properties: [0, 2]\n"
                      "  events:\n"
                      "  - evdev:\n"
                      "    - [  0,      0,   3,  57,     339] # EV_ABS / ABS_MT_TRACKING_ID\n") +
           moreEvents +
           QByteArray("    - [  0,      0,   3,  53,     570]\n"
                      "    - [  0,      0,   3,  54,     300]\n"
                      "    - [  0,      0,   1, 330,       1]\n"
                      "    - [  0,      0,   0,   0,       0]\n"
                      "  - libinput:\n"
                      "    - {type: TOUCH_DOWN, time: 0.0}\n"
                      "  - evdev:\n"
                      "    - [  0,  12345,   3,  53,     575]\n"
                      "    - [  0,  12345,   0,   0,       0]\n"
                      "    - [  0,  20345,   3,  57,      -1]\n"
                      "    - [  0,  20345,   1, 330,       0]\n");
}

// A replay device on a fixture file, opened and selected as the pad source does it.
class TReplay {
public:
    explicit TReplay(const std::string& text) {
        FFile = FDirectory.filePath("fixture.evemu");
        QFile file(FFile);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(text.data(), static_cast<qint64>(text.size())) !=
                static_cast<qint64>(text.size()))
            qFatal("cannot write the fixture");
        file.close();
        Device = std::make_unique<TEvdevTouchpad>(FFile);
    }

    void OpenAndSelect() {
        Device->ApiOpen();
        Device->ApiStart();
        Device->DeviceSelect(Device->ApiFindDevice(0, 2, -1));
        Device->DeviceRelease();
    }

    // Records X and XDelta of every packet the handler fetches.
    void RecordPackets() {
        Device->SetPacketHandler([this] {
            Device->DeviceFetchPacket();
            Xs << Device->PacketValue(PacketValue::X);
            Steps << Device->PacketValue(PacketValue::XDelta);
            if (OnPacket)
                OnPacket();
        });
    }

    QString FileName() const { return FFile; }

    std::unique_ptr<TEvdevTouchpad> Device;
    QList<int> Xs;
    QList<int> Steps;
    std::function<void()> OnPacket;

private:
    QTemporaryDir FDirectory;
    QString FFile;
};

QString ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ETouchpad& error) {
        return QString::fromStdString(error.what());
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(TFrames)
Q_DECLARE_METATYPE(TPackets)
Q_DECLARE_METATYPE(TTouchpadLayout)

class TTouchpadDecoderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariable("HALUMO_TOUCHPAD_DATA").isEmpty(),
                 "HALUMO_TOUCHPAD_DATA must name tests/data/touchpad");
    }

    // ---- Recordings ----

    void ParsesRecordings_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("version");
        QTest::addColumn<QList<int>>("ranges"); // X min, max, Y min, max, pressure min, max
        QTest::addColumn<int>("events");
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("buttonpad");
        QTest::addColumn<bool>("rightButton");
        const QString synaptics = "SynPS/2 Synaptics TouchPad";
        QTest::newRow("bcm5974, 1.2") << "bcm5974-clickpad-protocol-a.evemu"
                                      << "bcm5974" << 0x102 << QList<int>{0, 1280, 0, 800, 0, 256}
                                      << 2586 << 150 << true << false;
        QTest::newRow("cypress, 1.2")
            << "cypress-ps2-clickpad-btn-right.evemu"
            << "CyPS/2 Cypress Trackpad" << 0x102 << QList<int>{0, 1600, 0, 900, 0, 255} << 278
            << 37 << true << true;
        QTest::newRow("scroll buttons, 1.2")
            << "synaptics-ps2-buttons-scrollbuttons.evemu" << synaptics << 0x102
            << QList<int>{1472, 5498, 1408, 4560, 0, 255} << 529 << 163 << false << true;
        QTest::newRow("clickpad, 1.0")
            << "synaptics-ps2-clickpad.evemu" << synaptics << 0x100
            << QList<int>{1472, 5472, 1408, 4448, 0, 255} << 7422 << 1302 << true << false;
        QTest::newRow("hp8470p, 1.0 without P:")
            << "synaptics-ps2-hp8470p-two-slots-click.evemu" << synaptics << 0x100
            << QList<int>{1472, 5728, 1408, 4916, 0, 255} << 3541 << 693 << false << true;
        QTest::newRow("i2c clickpad, libinput record")
            << "i2c-clickpad-thumb-right-click.yml"
            << "SYNA8004:00 06CB:CD8B Touchpad" << 0 << QList<int>{0, 1236, 0, 808, 0, 255} << 572
            << 98 << true << false;
        QTest::newRow("bluetooth trackpad without pressure, 1.2")
            << "bluetooth-trackpad-size-two-finger-click.evemu"
            << "Apple Inc. Magic Trackpad" << 0x102 << QList<int>{-2909, 3167, -2456, 2565, 0, 0}
            << 431 << 79 << true << false;
        QTest::newRow("out of range, 1.0")
            << "synaptics-ps2-singletouch-out-of-range.evemu" << synaptics << 0x100
            << QList<int>{1472, 5472, 1408, 4448, 0, 255} << 2999 << 907 << false << true;
    }

    void ParsesRecordings() {
        QFETCH(QString, file);
        QFETCH(QString, name);
        QFETCH(int, version);
        QFETCH(QList<int>, ranges);
        QFETCH(int, events);
        QFETCH(int, frames);
        QFETCH(bool, buttonpad);
        QFETCH(bool, rightButton);

        const TEvemuRecording recording = LoadRecording(file);
        QCOMPARE(QString::fromStdString(recording.Name()), name);
        QCOMPARE(recording.FormatVersion(), version);
        const QList<int> declared{
            recording.Abs(ABS_X).Minimum,        recording.Abs(ABS_X).Maximum,
            recording.Abs(ABS_Y).Minimum,        recording.Abs(ABS_Y).Maximum,
            recording.Abs(ABS_PRESSURE).Minimum, recording.Abs(ABS_PRESSURE).Maximum};
        QCOMPARE(declared, ranges);
        QCOMPARE(static_cast<int>(recording.Events().size()), events);
        int reports = 0;
        for (const TEvemuEvent& event : recording.Events())
            reports += event.Type == EV_SYN && event.Code == SYN_REPORT;
        QCOMPARE(reports, frames);
        QCOMPARE(recording.HasProperty(INPUT_PROP_BUTTONPAD), buttonpad);
        QCOMPARE(recording.HasKey(BTN_RIGHT), rightButton);
        QVERIFY(recording.HasKey(BTN_LEFT));
        QVERIFY(recording.HasKey(BTN_TOUCH));
        QVERIFY(!recording.HasKey(BTN_TOOL_PEN));
        QVERIFY(IsTouchpad(CapabilitiesOf(recording)));
    }

    void ParsesFormatDetails() {
        // Format 1.2 with tab comments, zero-padded and negative values, CRLF line ends.
        const std::string text = "# EVEMU 1.2\r\n"
                                 "# Input device name: \"Pad\"\r\n"
                                 "N: Pad # with a hash\r\n"
                                 "I: 0011 0002 0007 01b1\r\n"
                                 "P: 05 00 00 00 00 00 00 00\r\n"
                                 "B: 00 0b 00 00 00 00 00 00 00\r\n"
                                 "B: 01 00 00 00 00 00 00 00 00\r\n"
                                 "B: 01 00 00 00 00 00 00 00 00\r\n"
                                 "B: 01 00 00 00 00 00 00 00 00\r\n"
                                 "B: 01 00 00 00 00 00 00 00 00\r\n"
                                 "B: 01 00 00 01 00 00 00 00 00\r\n"
                                 "B: 01 20 04 00 00 00 00 00 00\r\n"
                                 "B: 03 03 00 00 01 00 00 00 00\r\n"
                                 "A: 00 -4620 5140 8 0 69\r\n"
                                 "A: 35 1472 5472 8 0\r\n"
                                 "\r\n"
                                 "E: 12.000001 0003 0039 -001\t# EV_ABS / ABS_MT_TRACKING_ID -1\r\n"
                                 "E: 12.000002 0003 0000 0068\t# EV_ABS / ABS_X 68\r\n"
                                 "E: 12.000002 0000 0000 0000\t# ------------ SYN_REPORT (0)\r\n";
        const TEvemuRecording recording = TEvemuRecording::FromText(text, "fixture");
        QCOMPARE(recording.Name(), std::string("Pad # with a hash"));
        QCOMPARE(recording.Bus(), std::uint16_t{0x11});
        QCOMPARE(recording.Product(), std::uint16_t{0x7});
        QCOMPARE(recording.IdVersion(), std::uint16_t{0x1b1});
        QVERIFY(recording.HasProperty(INPUT_PROP_POINTER));
        QVERIFY(recording.HasProperty(INPUT_PROP_BUTTONPAD));
        QVERIFY(!recording.HasProperty(INPUT_PROP_DIRECT));
        QVERIFY(recording.HasKey(BTN_LEFT));
        QVERIFY(recording.HasKey(BTN_TOOL_FINGER));
        QVERIFY(recording.HasKey(BTN_TOUCH));
        QVERIFY(!recording.HasKey(BTN_RIGHT));
        QVERIFY(recording.HasAbs(ABS_X) && recording.HasAbs(ABS_Y));
        QVERIFY(recording.HasAbs(ABS_PRESSURE));      // from the mask alone
        QVERIFY(recording.HasAbs(ABS_MT_POSITION_X)); // from its A: line alone
        QCOMPARE(recording.Abs(ABS_X).Minimum, -4620);
        QCOMPARE(recording.Abs(ABS_X).Resolution, 69);
        QCOMPARE(recording.Abs(ABS_MT_POSITION_X).Fuzz, 8);
        QCOMPARE(recording.Abs(ABS_MT_POSITION_X).Resolution, 0);
        QCOMPARE(recording.Events().size(), std::size_t{3});
        const TEvemuEvent& first = recording.Events()[0];
        QCOMPARE(first.TimeUs, std::int64_t{12000001});
        QCOMPARE(first.Code, std::uint16_t{ABS_MT_TRACKING_ID});
        QCOMPARE(first.Value, -1);
        QCOMPARE(recording.Events()[1].Value, 68);
    }

    void RejectsMalformedInput_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray head = "N: Pad\nA: 00 0 100 0 0\n"; // lines 1 and 2
        QTest::newRow("empty file") << QByteArray() << "fixture, line 1: the file is empty";
        QTest::newRow("comments only")
            << QByteArray("# EVEMU 1.2\n# nothing\n")
            << "fixture, line 2: not an evemu recording: no N:, I:, P:, B:, A: or E: line";
        QTest::newRow("unknown line kind")
            << head + "X: 1 2\n"
            << "fixture, line 3: unknown line kind \"X:\"; expected N:, I:, P:, B:, A:, E: or #";
        QTest::newRow("text without kind")
            << head + "hello\n"
            << "fixture, line 3: unknown line kind \"he\"; expected N:, I:, P:, B:, A:, E: or #";
        QTest::newRow("binary junk") << head + QByteArray("E: 0.000000 \x00\x01\x02", 16) + "\n"
                                     << "fixture, line 3: binary data (byte 0x00) in a text line";
        QTest::newRow("event missing its value")
            << head + "E: 0.000000 0003 0000\n"
            << "fixture, line 3: E: needs <seconds>.<microseconds> <type> <code> <value>";
        QTest::newRow("event value too big")
            << head + "E: 0.000000 0000 0000 0\nE: 0.000100 0003 0000 99999999999\n"
            << "fixture, line 4: event value out of range: \"99999999999\"";
        QTest::newRow("event value not a number") << head + "E: 0.000000 0003 0000 12x\n"
                                                  << "fixture, line 3: bad event value \"12x\"";
        QTest::newRow("huge time")
            << head + "E: 99999999999999999999.000000 0003 0000 1\n"
            << "fixture, line 3: time out of range: \"99999999999999999999\"";
        QTest::newRow("time beyond the microsecond range")
            << head + "E: 9300000000000.000000 0003 0000 1\n"
            << "fixture, line 3: time out of range: \"9300000000000.000000\"";
        QTest::newRow("negative time") << head + "E: -1.000000 0003 0000 1\n"
                                       << "fixture, line 3: bad time \"-1\"";
        QTest::newRow("time without microseconds")
            << head + "E: 12 0003 0000 1\n"
            << "fixture, line 3: bad time \"12\"; expected <seconds>.<6-digit microseconds>";
        QTest::newRow("event type too big") << head + "E: 0.000000 0020 0000 1\n"
                                            << "fixture, line 3: event type out of range: \"0020\"";
        QTest::newRow("axis event code too big")
            << head + "E: 0.000000 0003 0040 1\n"
            << "fixture, line 3: event code out of range: \"0040\"";
        QTest::newRow("A: with 3 numbers")
            << QByteArray("N: Pad\nA: 00 0 100 0\n")
            << "fixture, line 2: A: needs an axis code and 4 or 5 numbers: min, max, fuzz, "
               "flat[, resolution]";
        QTest::newRow("A: with 7 numbers")
            << QByteArray("N: Pad\nA: 00 0 100 0 0 1 2\n")
            << "fixture, line 2: A: needs an axis code and 4 or 5 numbers: min, max, fuzz, "
               "flat[, resolution]";
        QTest::newRow("A: code past ABS_MAX")
            << QByteArray("A: 40 0 100 0 0\n") << "fixture, line 1: axis code out of range: \"40\"";
        QTest::newRow("A: maximum too big")
            << QByteArray("A: 00 0 4294967296 0 0\n")
            << "fixture, line 1: maximum out of range: \"4294967296\"";
        QTest::newRow("B: bad hex")
            << QByteArray("N: Pad\nB: 01 zz\n") << "fixture, line 2: bad mask byte \"zz\"";
        QTest::newRow("B: byte too big")
            << QByteArray("B: 01 100\n") << "fixture, line 1: mask byte out of range: \"100\"";
        QTest::newRow("B: without bytes")
            << QByteArray("B: 01\n")
            << "fixture, line 1: B: needs an event type and 1 to 8 hex bytes";
        QTest::newRow("I: with 3 numbers")
            << QByteArray("I: 0011 0002 0007\n")
            << "fixture, line 1: I: needs 4 hex numbers: bus, vendor, product, version";
        QTest::newRow("version 2")
            << QByteArray("# EVEMU 2.0\nN: Pad\n")
            << "fixture, line 1: unsupported format version \"2.0\" (1.x is read)";
        QTest::newRow("long token is shortened")
            << head + "E: 0.000000 0003 0000 123456789012345678901234567890\n"
            << "fixture, line 3: event value out of range: \"123456789012345678901234...\"";
    }

    void RejectsMalformedInput() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const std::string_view view(text.constData(), static_cast<std::size_t>(text.size()));
        QCOMPARE(ErrorOf([&] { TEvemuRecording::FromText(view, "fixture"); }), error);
    }

    void RejectsMissingFile() {
        const QString error = ErrorOf([] { TEvemuRecording::FromFile("/nonexistent/pad.evemu"); });
        QCOMPARE(error, QString("Cannot open the touchpad recording /nonexistent/pad.evemu: ") +
                            std::strerror(ENOENT));
    }

    // ---- Decoding the recordings ----

    // What each recording decodes to: one packet per frame, the touches, the primary and second
    // button holds (first and last packet), the frames with a finger only near the pad, and the
    // biggest step of a touch.
    void DecodesRecordings_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("packets");
        QTest::addColumn<int>("touches");
        QTest::addColumn<TRuns>("primary");
        QTest::addColumn<TRuns>("second");
        QTest::addColumn<int>("nearFrames");
        QTest::addColumn<int>("maxStep");
        // 45 one-finger touches; two BTN_LEFT holds of 2.2 s and 1.25 s.
        QTest::newRow("clickpad") << "synaptics-ps2-clickpad.evemu" << 1302 << 45
                                  << TRuns{{411, 554}, {821, 914}} << TRuns{} << 0 << 525;
        // Physical buttons pressed with no finger on the pad; BTN_0/BTN_1 are not reported.
        QTest::newRow("scroll buttons") << "synaptics-ps2-buttons-scrollbuttons.evemu" << 163 << 2
                                        << TRuns{{54, 54}, {56, 56}, {58, 60}, {67, 67}, {74, 74}}
                                        << TRuns{{84, 84}} << 8 << 149;
        // The 8176 marker never becomes a step.
        QTest::newRow("out of range") << "synaptics-ps2-singletouch-out-of-range.evemu" << 907 << 2
                                      << TRuns{} << TRuns{} << 19 << 160;
        // One click made without BTN_TOUCH; fast sweeps of ~500 units per frame are real.
        QTest::newRow("hp8470p") << "synaptics-ps2-hp8470p-two-slots-click.evemu" << 693 << 4
                                 << TRuns{{152, 160}} << TRuns{} << 73 << 513;
        // A two-finger press of a clickpad that says BTN_RIGHT: the second button, never the
        // primary one.
        QTest::newRow("cypress") << "cypress-ps2-clickpad-btn-right.evemu" << 37 << 1 << TRuns{}
                                 << TRuns{{26, 34}} << 0 << 11;
        // Protocol A on an Apple clickpad, which clicks by finger count: the one-finger click is
        // the primary button, the two-finger click the second, the three-finger one the middle
        // (116-137). No other recording has a middle button.
        // A finger plays while a thumb rests bottom-right, then the thumb clicks: the second
        // button; the finger's frames are never the thumb's.
        QTest::newRow("i2c clickpad") << "i2c-clickpad-thumb-right-click.yml" << 98 << 1 << TRuns{}
                                      << TRuns{{72, 84}} << 0 << 19;
        // A two-finger click of an Apple trackpad: the second button.
        QTest::newRow("bluetooth trackpad") << "bluetooth-trackpad-size-two-finger-click.evemu"
                                            << 79 << 1 << TRuns{} << TRuns{{66, 76}} << 0 << 20;
        QTest::newRow("bcm5974") << "bcm5974-clickpad-protocol-a.evemu" << 150 << 5
                                 << TRuns{{15, 34}} << TRuns{{71, 90}} << BcmNearFrames
                                 << BcmMaxStep;
    }

    void DecodesRecordings() {
        QFETCH(QString, file);
        QFETCH(int, packets);
        QFETCH(int, touches);
        QFETCH(TRuns, primary);
        QFETCH(TRuns, second);
        QFETCH(int, nearFrames);
        QFETCH(int, maxStep);

        const TEvemuRecording recording = LoadRecording(file);
        const TPackets decoded = Decode(recording);
        QCOMPARE(static_cast<int>(decoded.size()), packets);
        QCOMPARE(Runs(decoded, Touching).size(), touches);
        QCOMPARE(Runs(decoded, [](auto& p) { return p.ButtonState & PrimaryButton; }), primary);
        QCOMPARE(Runs(decoded, [](auto& p) { return p.ButtonState & SecondButton; }), second);
        QCOMPARE(std::count_if(decoded.begin(), decoded.end(),
                               [](auto& p) { return p.FingerState == FingerProximity; }),
                 nearFrames);
        int biggest = 0;
        const TTouchpadLayout layout = LayoutOf(recording);
        const int margin = (layout.X.Maximum - layout.X.Minimum) / 4;
        for (const TTouchpadPacket& packet : decoded) {
            biggest = std::max({biggest, std::abs(packet.XDelta), std::abs(packet.YDelta)});
            // Steps only within a touch; positions never far outside the declared range.
            if (!Touching(packet))
                QCOMPARE(packet.XDelta | packet.YDelta, 0);
            QVERIFY2(packet.X >= layout.X.Minimum - margin && packet.X <= layout.X.Maximum + margin,
                     qPrintable(Describe(packet)));
        }
        const TRuns middle = Runs(decoded, [](auto& p) { return p.ButtonState & MiddleButton; });
        const TRuns expectedMiddle = file.startsWith("bcm5974") ? TRuns{{116, 137}} : TRuns{};
        QCOMPARE(middle, expectedMiddle);
        QCOMPARE(biggest, maxStep);
    }

    void ClickpadHoldsLastWhileTheFingerMoves() {
        std::vector<std::int64_t> times;
        const TPackets decoded = Decode(LoadRecording("synaptics-ps2-clickpad.evemu"), &times);
        const TRuns holds = Runs(decoded, [](auto& p) { return p.ButtonState & PrimaryButton; });
        QCOMPARE(holds.size(), 2);
        const QList<int> expectedMs{2158, 1239};
        for (int i = 0; i < holds.size(); ++i) {
            const auto [first, last] = holds[i];
            QCOMPARE((times[last] - times[first]) / 1000, expectedMs[i]);
            int moved = 0;
            for (int j = first; j <= last; ++j) {
                QVERIFY(Touching(decoded[j]));
                moved += std::abs(decoded[j].XDelta) + std::abs(decoded[j].YDelta);
            }
            QVERIFY2(moved > 500, qPrintable(QString::number(moved)));
        }
    }

    void HoldsTheOutOfRangeMarker() {
        // X goes 5954 -> 8176 (past the right edge) for 60 frames, then comes back at 5943.
        const TPackets decoded =
            Decode(LoadRecording("synaptics-ps2-singletouch-out-of-range.evemu"));
        QCOMPARE(decoded[83].X, 5954);
        int yMoved = 0;
        for (int i = 84; i <= 143; ++i) {
            QCOMPARE(decoded[i].X, 5954);
            QCOMPARE(decoded[i].XDelta, 0);
            QVERIFY(Touching(decoded[i]));
            yMoved += std::abs(decoded[i].YDelta);
        }
        QVERIFY(yMoved > 100); // the other axis goes on moving
        QCOMPARE(Describe(decoded[144]), Describe(P(FingerPresent, 0, 5943, 2472, 313, -11, -29)));
        // BTN_TOOL_FINGER comes three frames before BTN_TOUCH: near, not touching, no steps; the
        // touch lands lightly (pressure 32 and 35, well below this make's typical 60).
        QCOMPARE(Describe({decoded[0], decoded[2], decoded[3], decoded[4]}),
                 Describe({P(FingerProximity, 0, 5413, 2743, 0, 0, 0),
                           P(FingerProximity, 0, 5325, 2675, 0, 0, 0),
                           P(FingerPresent, 0, 5316, 2677, 0, 0, 0),
                           P(FingerPresent, 0, 5314, 2686, 0, -2, 9)}));
    }

    void RestartsStepsWhenTheSecondContactComesAndGoes() {
        const TPackets decoded =
            Decode(LoadRecording("synaptics-ps2-hp8470p-two-slots-click.evemu"));
        // 227: slot 1 begins and plays (1960 -> 2433); 230: it ends, slot 0 plays again, at 3794
        // (it jumped without a new tracking id): both changes of the playing finger step 0.
        QCOMPARE(Describe({decoded[226], decoded[227], decoded[228], decoded[230], decoded[231]}),
                 Describe({P(FingerPresent, 0, 1960, 4669, 1125, 158, -17),
                           P(FingerPresent, 0, 2433, 4603, 1438, 0, 0),
                           P(FingerPresent, 0, 2872, 4573, 1438, 439, -30),
                           P(FingerPresent, 0, 3794, 4582, 938, 0, 0),
                           P(FingerPresent, 0, 3992, 4589, 1000, 198, 7)}));
        // The click with the finger resting (BTN_TOOL_FINGER, no BTN_TOUCH).
        for (int i = 152; i <= 160; ++i) {
            QCOMPARE(decoded[i].ButtonState, PrimaryButton);
            QCOMPARE(decoded[i].FingerState, FingerProximity);
        }
    }

    void FollowsTheLatestContactOnProtocolA() {
        // Contacts in MT units (-4620..5140 by -150..6600), matched from frame to frame.
        const TPackets decoded = Decode(LoadRecording("bcm5974-clickpad-protocol-a.evemu"));
        constexpr int F = FingerPresent;
        constexpr int N = FingerProximity;
        QCOMPARE(Describe({decoded[0], decoded[1], decoded[56], decoded[57], decoded[58],
                           decoded[59], decoded[71]}),
                 Describe({// the first contact is reported before BTN_TOUCH
                           P(N, 0, -749, 5023, 0, 0, 0), P(F, 0, -760, 5017, 0, 0, 0),
                           P(F, 0, -1037, 4928, 0, 2, -4),
                           // a second finger lands, listed first; BTN_TOUCH drops for a frame
                           P(N, 0, 880, 3603, 0, 0, 0),
                           // the newest contact plays from here, from a zero step
                           P(F, 0, 870, 3619, 0, 0, 0), P(F, 0, 872, 3658, 0, 2, 39),
                           // two fingers press: the second button
                           P(F, SecondButton, 855, 3625, 903, -4, 1)}));
    }

    // ---- Decoding, small cases ----

    void DecodesFrames_data() {
        QTest::addColumn<TTouchpadLayout>("layout");
        QTest::addColumn<TFrames>("frames");
        QTest::addColumn<TPackets>("packets");
        const TFrame touch{{EV_KEY, BTN_TOOL_FINGER, 1},
                           {EV_KEY, BTN_TOUCH, 1},
                           {EV_ABS, ABS_X, 500},
                           {EV_ABS, ABS_Y, 200},
                           {EV_ABS, ABS_PRESSURE, 40}};
        const TFrame lift{
            {EV_KEY, BTN_TOOL_FINGER, 0}, {EV_KEY, BTN_TOUCH, 0}, {EV_ABS, ABS_PRESSURE, 0}};
        constexpr int F = FingerPresent;
        constexpr int N = FingerProximity;

        QTest::newRow("steps within a touch, none on its first frame")
            << FixtureLayout
            << TFrames{touch, {{EV_ABS, ABS_X, 510}}, {{EV_ABS, ABS_Y, 190}, {EV_ABS, ABS_X, 505}}}
            << TPackets{P(F, 0, 500, 200, 40, 0, 0), P(F, 0, 510, 200, 40, 10, 0),
                        P(F, 0, 505, 190, 40, -5, -10)};
        QTest::newRow("a lift ends the touch, the next starts without a step")
            << FixtureLayout << TFrames{touch, lift, touch, {{EV_ABS, ABS_X, 490}}}
            << TPackets{P(F, 0, 500, 200, 40, 0, 0), P(0, 0, 500, 200, 0, 0, 0),
                        P(F, 0, 500, 200, 40, 0, 0), P(F, 0, 490, 200, 40, -10, 0)};
        QTest::newRow("a finger near the pad is no touch")
            << FixtureLayout
            << TFrames{{{EV_KEY, BTN_TOOL_FINGER, 1}, {EV_ABS, ABS_X, 300}, {EV_ABS, ABS_Y, 100}},
                       {{EV_ABS, ABS_X, 320}},
                       {{EV_KEY, BTN_TOUCH, 1}, {EV_ABS, ABS_X, 330}},
                       {{EV_ABS, ABS_X, 335}}}
            << TPackets{P(N, 0, 300, 100, 0, 0, 0), P(N, 0, 320, 100, 0, 0, 0),
                        P(F, 0, 330, 100, 0, 0, 0), P(F, 0, 335, 100, 0, 5, 0)};
        QTest::newRow("a second finger restarts the steps")
            << FixtureLayout
            << TFrames{touch,
                       {{EV_KEY, BTN_TOOL_FINGER, 0},
                        {EV_KEY, BTN_TOOL_DOUBLETAP, 1},
                        {EV_ABS, ABS_X, 800}},
                       {{EV_ABS, ABS_X, 810}},
                       {{EV_KEY, BTN_TOOL_FINGER, 1},
                        {EV_KEY, BTN_TOOL_DOUBLETAP, 0},
                        {EV_ABS, ABS_X, 400}}}
            << TPackets{P(F, 0, 500, 200, 40, 0, 0), P(F, 0, 800, 200, 40, 0, 0),
                        P(F, 0, 810, 200, 40, 10, 0), P(F, 0, 400, 200, 40, 0, 0)};
        QTest::newRow("a new tracking id restarts the steps")
            << FixtureLayout
            << TFrames{touch,
                       {{EV_ABS, ABS_MT_TRACKING_ID, 7}, {EV_ABS, ABS_X, 900}},
                       {{EV_ABS, ABS_X, 905}}}
            << TPackets{P(F, 0, 500, 200, 40, 0, 0), P(F, 0, 900, 200, 40, 0, 0),
                        P(F, 0, 905, 200, 40, 5, 0)};
        QTest::newRow("a one-frame spike is held, the next reading steps from before it")
            << FixtureLayout << TFrames{touch, {{EV_ABS, ABS_X, 5000}}, {{EV_ABS, ABS_X, 510}}}
            << TPackets{P(F, 0, 500, 200, 40, 0, 0), P(F, 0, 500, 200, 40, 0, 0),
                        P(F, 0, 510, 200, 40, 10, 0)};
        QTest::newRow("a spike below the range is held as well")
            << FixtureLayout << TFrames{touch, {{EV_ABS, ABS_Y, -126}}, {{EV_ABS, ABS_Y, -125}}}
            << TPackets{P(F, 0, 500, 200, 40, 0, 0), P(F, 0, 500, 200, 40, 0, 0),
                        P(F, 0, 500, -125, 40, 0, -325)};
        QTest::newRow("readings within a quarter of the width beyond the range pass")
            << FixtureLayout << TFrames{touch, {{EV_ABS, ABS_X, 1250}}, {{EV_ABS, ABS_X, 1251}}}
            << TPackets{P(F, 0, 500, 200, 40, 0, 0), P(F, 0, 1250, 200, 40, 750, 0),
                        P(F, 0, 1250, 200, 40, 0, 0)};
        QTest::newRow("a contact that starts past the edge is put on the edge")
            << FixtureLayout
            << TFrames{{{EV_KEY, BTN_TOOL_FINGER, 1},
                        {EV_KEY, BTN_TOUCH, 1},
                        {EV_ABS, ABS_X, 8176}},
                       {{EV_ABS, ABS_X, 990}}}
            << TPackets{P(F, 0, 1000, 0, 0, 0, 0), P(F, 0, 990, 0, 0, -10, 0)};
        QTest::newRow("buttons: left, right, middle in bits 0, 1, 2")
            << FixtureLayout
            << TFrames{{{EV_KEY, BTN_LEFT, 1}},
                       {{EV_KEY, BTN_RIGHT, 1}},
                       {{EV_KEY, BTN_MIDDLE, 1}, {EV_KEY, BTN_LEFT, 0}},
                       {{EV_KEY, BTN_0, 1}, {EV_KEY, BTN_RIGHT, 0}, {EV_KEY, BTN_MIDDLE, 0}}}
            << TPackets{P(0, 1, 0, 0, 0, 0, 0), P(0, 3, 0, 0, 0, 0, 0), P(0, 6, 0, 0, 0, 0, 0),
                        P(0, 0, 0, 0, 0, 0, 0)};
        QTest::newRow("without a pressure axis Z is 1 while touching")
            << NoPressureLayout << TFrames{touch, {{EV_ABS, ABS_X, 510}}, lift}
            << TPackets{P(F, 0, 500, 200, 1, 0, 0), P(F, 0, 510, 200, 1, 10, 0),
                        P(0, 0, 510, 200, 0, 0, 0)};
        QTest::newRow("lost events restart the steps")
            << FixtureLayout
            << TFrames{touch,
                       {{EV_ABS, ABS_X, 520}, {EV_SYN, SYN_DROPPED, 0}, {EV_ABS, ABS_X, 700}},
                       {{EV_ABS, ABS_X, 710}}}
            << TPackets{P(F, 0, 500, 200, 40, 0, 0), P(F, 0, 700, 200, 40, 0, 0),
                        P(F, 0, 710, 200, 40, 10, 0)};
        QTest::newRow("protocol A contacts and MT axes are not followed")
            << FixtureLayout
            << TFrames{touch,
                       {{EV_ABS, ABS_MT_POSITION_X, -3000},
                        {EV_SYN, SYN_MT_REPORT, 0},
                        {EV_ABS, ABS_MT_POSITION_X, 4000},
                        {EV_SYN, SYN_MT_REPORT, 0},
                        {EV_ABS, ABS_X, 502}}}
            << TPackets{P(F, 0, 500, 200, 40, 0, 0), P(F, 0, 502, 200, 40, 2, 0)};
        QTest::newRow("steps saturate instead of overflowing")
            << TTouchpadLayout{}
            << TFrames{{{EV_KEY, BTN_TOUCH, 1}, {EV_ABS, ABS_X, -2147483647 - 1}},
                       {{EV_ABS, ABS_X, 2147483647}}}
            << TPackets{P(F, 0, -2147483647 - 1, 0, 1, 0, 0),
                        P(F, 0, 2147483647, 0, 1, 2147483647, 0)};
        QTest::newRow("an equal range does not divide or crash")
            << TTouchpadLayout{{true, 5, 5}, {true, 5, 5}, {true, 0, 0}}
            << TFrames{touch, {{EV_ABS, ABS_X, 5}}}
            << TPackets{P(F, 0, 5, 5, 40, 0, 0), P(F, 0, 5, 5, 40, 0, 0)};
    }

    void DecodesFrames() {
        QFETCH(TTouchpadLayout, layout);
        QFETCH(TFrames, frames);
        QFETCH(TPackets, packets);
        QCOMPARE(Describe(Decode(layout, frames)), Describe(packets));
    }

    // ---- Decoding, multi-touch ----

    void DecodesMultiTouch_data() {
        QTest::addColumn<TTouchpadLayout>("layout");
        QTest::addColumn<TFrames>("frames");
        QTest::addColumn<TPackets>("packets");
        constexpr int F = FingerPresent;
        const auto land = [](int slot, int id, int x, int y, int pressure) {
            return TFrame{
                {EV_ABS, ABS_MT_SLOT, slot},         {EV_ABS, ABS_MT_TRACKING_ID, id},
                {EV_ABS, ABS_MT_POSITION_X, x},      {EV_ABS, ABS_MT_POSITION_Y, y},
                {EV_ABS, ABS_MT_PRESSURE, pressure}, {EV_ABS, ABS_MT_TOUCH_MAJOR, pressure * 4}};
        };
        const auto move = [](int slot, int x, int y) {
            return TFrame{{EV_ABS, ABS_MT_SLOT, slot},
                          {EV_ABS, ABS_MT_POSITION_X, x},
                          {EV_ABS, ABS_MT_POSITION_Y, y}};
        };
        const auto lift = [](int slot) {
            return TFrame{{EV_ABS, ABS_MT_SLOT, slot}, {EV_ABS, ABS_MT_TRACKING_ID, -1}};
        };
        const auto with = [](TFrame frame, const TFrame& more) {
            frame.insert(frame.end(), more.begin(), more.end());
            return frame;
        };
        const TFrame touch{{EV_KEY, BTN_TOUCH, 1}, {EV_KEY, BTN_TOOL_FINGER, 1}};
        const TFrame second{{EV_KEY, BTN_TOOL_FINGER, 0}, {EV_KEY, BTN_TOOL_DOUBLETAP, 1}};
        const TFrame press{{EV_KEY, BTN_LEFT, 1}};
        const TFrame release{{EV_KEY, BTN_LEFT, 0}};

        QTest::newRow("a thumb resting in the button area leaves the finger playing")
            << ClickpadLayout()
            << TFrames{with(touch, land(0, 1, 800, 480, 60)),
                       with(second, land(1, 2, 300, 200, 50)), move(1, 350, 210),
                       // the thumb shifts a little: still resting
                       with(move(0, 810, 485), move(1, 400, 220))}
            << TPackets{P(F, 0, 800, 480, 60, 0, 0), P(F, 0, 300, 200, 50, 0, 0),
                        P(F, 0, 350, 210, 50, 50, 10), P(F, 0, 400, 220, 50, 50, 10)};
        QTest::newRow("a thumb that lands while the finger plays is left out")
            << ClickpadLayout()
            << TFrames{with(touch, land(0, 1, 300, 200, 50)),
                       with(second, land(1, 2, 800, 480, 60)), move(0, 320, 200)}
            << TPackets{P(F, 0, 300, 200, 50, 0, 0), P(F, 0, 300, 200, 50, 0, 0),
                        P(F, 0, 320, 200, 50, 20, 0)};
        QTest::newRow("a new finger plays from a zero step; back to the first when it lifts")
            << ClickpadLayout()
            << TFrames{with(touch, land(0, 1, 200, 200, 50)),
                       move(0, 210, 200),
                       with(second, land(1, 2, 600, 300, 70)),
                       move(1, 610, 300),
                       lift(1),
                       move(0, 215, 200)}
            << TPackets{P(F, 0, 200, 200, 50, 0, 0), P(F, 0, 210, 200, 50, 10, 0),
                        P(F, 0, 600, 300, 70, 0, 0), P(F, 0, 610, 300, 70, 10, 0),
                        P(F, 0, 210, 200, 50, 0, 0), P(F, 0, 215, 200, 50, 5, 0)};
        QTest::newRow("a press in the bottom-right area is the second button")
            << ClickpadLayout()
            << TFrames{with(touch, land(0, 1, 300, 200, 50)),
                       with(second, land(1, 2, 800, 480, 60)), press, move(1, 801, 481), release}
            << TPackets{P(F, 0, 300, 200, 50, 0, 0), P(F, 0, 300, 200, 50, 0, 0),
                        P(F, SecondButton, 300, 200, 50, 0, 0),
                        P(F, SecondButton, 300, 200, 50, 0, 0), P(F, 0, 300, 200, 50, 0, 0)};
        QTest::newRow("a lone finger pressing the bottom-right area: the second button")
            << ClickpadLayout() << TFrames{with(touch, land(0, 1, 900, 490, 60)), press}
            << TPackets{P(F, 0, 900, 490, 60, 0, 0), P(F, SecondButton, 900, 490, 60, 0, 0)};
        QTest::newRow("bottom-left is the primary button, the middle area the middle one")
            << ClickpadLayout()
            << TFrames{with(touch, land(0, 1, 100, 480, 60)), press, release, move(0, 500, 480),
                       press}
            << TPackets{P(F, 0, 100, 480, 60, 0, 0), P(F, PrimaryButton, 100, 480, 60, 0, 0),
                        P(F, 0, 100, 480, 60, 0, 0), P(F, 0, 500, 480, 60, 400, 0),
                        P(F, MiddleButton, 500, 480, 60, 0, 0)};
        QTest::newRow("a press elsewhere is the primary button")
            << ClickpadLayout() << TFrames{with(touch, land(0, 1, 800, 200, 60)), press}
            << TPackets{P(F, 0, 800, 200, 60, 0, 0), P(F, PrimaryButton, 800, 200, 60, 0, 0)};
        QTest::newRow("a pad's own BTN_RIGHT is the second button")
            << ClickpadLayout()
            << TFrames{with(touch, land(0, 1, 300, 200, 60)), {{EV_KEY, BTN_RIGHT, 1}}}
            << TPackets{P(F, 0, 300, 200, 60, 0, 0), P(F, SecondButton, 300, 200, 60, 0, 0)};
        QTest::newRow("click by finger count: one finger primary, two second, three middle")
            << FingerCountLayout()
            << TFrames{with(touch, land(0, 1, 300, 200, 50)),
                       press,
                       release,
                       with(second, land(1, 2, 500, 200, 50)),
                       press,
                       release,
                       land(2, 3, 700, 200, 50),
                       press}
            << TPackets{P(F, 0, 300, 200, 200, 0, 0),
                        P(F, PrimaryButton, 300, 200, 200, 0, 0),
                        P(F, 0, 300, 200, 200, 0, 0),
                        P(F, 0, 500, 200, 200, 0, 0),
                        P(F, SecondButton, 500, 200, 200, 0, 0),
                        P(F, 0, 500, 200, 200, 0, 0),
                        P(F, 0, 700, 200, 200, 0, 0),
                        P(F, MiddleButton, 700, 200, 200, 0, 0)};
        QTest::newRow("a resting thumb does not count as a finger of the click")
            << FingerCountLayout()
            << TFrames{with(touch, land(0, 1, 800, 480, 50)),
                       with(second, land(1, 2, 300, 200, 50)), press}
            << TPackets{P(F, 0, 800, 480, 200, 0, 0), P(F, 0, 300, 200, 200, 0, 0),
                        P(F, PrimaryButton, 300, 200, 200, 0, 0)};
        QTest::newRow("no pressure axis: Z from the contact size")
            << FingerCountLayout()
            << TFrames{with(touch, land(0, 1, 300, 200, 50)),
                       {{EV_ABS, ABS_MT_TOUCH_MAJOR, 260}, {EV_ABS, ABS_MT_POSITION_X, 305}}}
            << TPackets{P(F, 0, 300, 200, 200, 0, 0), P(F, 0, 305, 200, 260, 5, 0)};
        QTest::newRow("protocol A: contacts matched by distance, the newest plays")
            << ReportsLayout()
            << TFrames{{{EV_KEY, BTN_TOUCH, 1},
                        {EV_ABS, ABS_MT_POSITION_X, 100},
                        {EV_ABS, ABS_MT_POSITION_Y, 100},
                        {EV_ABS, ABS_MT_PRESSURE, 40},
                        {EV_SYN, SYN_MT_REPORT, 0}},
                       {{EV_ABS, ABS_MT_POSITION_X, 500},
                        {EV_ABS, ABS_MT_POSITION_Y, 300},
                        {EV_ABS, ABS_MT_PRESSURE, 70},
                        {EV_SYN, SYN_MT_REPORT, 0},
                        {EV_ABS, ABS_MT_POSITION_X, 105},
                        {EV_ABS, ABS_MT_POSITION_Y, 100},
                        {EV_ABS, ABS_MT_PRESSURE, 40},
                        {EV_SYN, SYN_MT_REPORT, 0}},
                       {{EV_ABS, ABS_MT_POSITION_X, 106},
                        {EV_ABS, ABS_MT_POSITION_Y, 100},
                        {EV_ABS, ABS_MT_PRESSURE, 40},
                        {EV_SYN, SYN_MT_REPORT, 0},
                        {EV_ABS, ABS_MT_POSITION_X, 510},
                        {EV_ABS, ABS_MT_POSITION_Y, 300},
                        {EV_ABS, ABS_MT_PRESSURE, 70},
                        {EV_SYN, SYN_MT_REPORT, 0}},
                       {{EV_KEY, BTN_TOUCH, 0}, {EV_SYN, SYN_MT_REPORT, 0}}}
            << TPackets{P(F, 0, 100, 100, 40, 0, 0), P(F, 0, 500, 300, 70, 0, 0),
                        P(F, 0, 510, 300, 70, 10, 0), P(0, 0, 510, 300, 0, 0, 0)};
    }

    void DecodesMultiTouch() {
        QFETCH(TTouchpadLayout, layout);
        QFETCH(TFrames, frames);
        QFETCH(TPackets, packets);
        QCOMPARE(Describe(Decode(layout, frames)), Describe(packets));
    }

    // ---- Pressure ----

    // On every recording with a pressure or size axis, a firm press reaches Z >= 0.9 and the
    // first quarter of the touching frames (by Z) stays below 0.6: Z as the pad computes it from
    // the calibration, clamped.
    void CalibratesPressure_data() {
        QTest::addColumn<QString>("file");
        for (const char* file :
             {"bcm5974-clickpad-protocol-a.evemu", "cypress-ps2-clickpad-btn-right.evemu",
              "synaptics-ps2-buttons-scrollbuttons.evemu", "synaptics-ps2-clickpad.evemu",
              "synaptics-ps2-hp8470p-two-slots-click.evemu",
              "synaptics-ps2-singletouch-out-of-range.evemu", "i2c-clickpad-thumb-right-click.yml",
              "bluetooth-trackpad-size-two-finger-click.evemu"})
            QTest::newRow(file) << QString(file);
    }

    void CalibratesPressure() {
        QFETCH(QString, file);
        const TEvemuRecording recording = LoadRecording(file);
        const TTouchpadLayout layout = LayoutOf(recording);
        const double low = ZLowOf(layout);
        const double high = ZHighOf(layout);
        std::vector<double> zs;
        for (const TTouchpadPacket& packet : Decode(recording))
            if (Touching(packet))
                zs.push_back(std::clamp(2 * (packet.Z - low) / (high - low), 0.0, 1.0));
        QVERIFY(!zs.empty());
        std::sort(zs.begin(), zs.end());
        const double quartile = zs[zs.size() / 4];
        const double median = zs[zs.size() / 2];
        const double top = zs.back();
        const auto full = std::count_if(zs.begin(), zs.end(), [](double z) { return z >= 1; });
        qInfo("%s: %zu touching frames, Z first quartile %.2f, median %.2f, max %.2f, "
              "full in %.0f%%",
              qPrintable(file), zs.size(), quartile, median, top,
              100.0 * static_cast<double>(full) / static_cast<double>(zs.size()));
        QVERIFY2(top >= 0.9, qPrintable(QString::number(top)));
        QVERIFY2(quartile < 0.6, qPrintable(QString::number(quartile)));
    }

    void LearnsTheTypicalTouch() {
        // Two pads of one make that rest at different pressures give the same Z once each has
        // seen a few touches: their own typical touch is Z 0.5, 8 more (a firm press) Z 1.
        TTouchpadLayout layout = FixtureLayout;
        layout.PressureTypical = 60;
        layout.PressureFirmStep = 8;
        for (const int rest : {50, 70}) {
            TFrames frames;
            for (int touch = 0; touch < 20; ++touch) {
                frames.push_back({{EV_KEY, BTN_TOUCH, 1}, {EV_ABS, ABS_PRESSURE, rest}});
                for (int i = 0; i < 10; ++i)
                    frames.push_back({{EV_ABS, ABS_X, 100 + i}});
                frames.push_back({{EV_KEY, BTN_TOUCH, 0}, {EV_ABS, ABS_PRESSURE, 0}});
            }
            frames.push_back({{EV_KEY, BTN_TOUCH, 1}, {EV_ABS, ABS_PRESSURE, rest}});
            frames.push_back({{EV_ABS, ABS_PRESSURE, rest + 8}});
            const TPackets packets = Decode(layout, frames);
            QCOMPARE(packets[packets.size() - 2].Z, 500);
            QCOMPARE(packets.back().Z, 1000);
        }
    }

    void ResyncsFromAFullState() {
        TTouchpadDecoder decoder(FixtureLayout);
        for (const TEvent& event : TFrame{{EV_KEY, BTN_TOOL_FINGER, 1},
                                          {EV_KEY, BTN_TOUCH, 1},
                                          {EV_ABS, ABS_X, 100},
                                          {EV_SYN, SYN_REPORT, 0},
                                          {EV_ABS, ABS_X, 150}})
            decoder.Feed(event.Type, event.Code, event.Value);
        // The unreported X 150 is overtaken by the state.
        decoder.Resync({true, 2, true, false, true, 600, 300, 90});
        QCOMPARE(Describe(decoder.Packet()),
                 Describe(P(FingerPresent, PrimaryButton | MiddleButton, 600, 300, 90, 0, 0)));
        decoder.Feed(EV_ABS, ABS_X, 620);
        QVERIFY(decoder.Feed(EV_SYN, SYN_REPORT, 0));
        QCOMPARE(decoder.Packet().XDelta, 20);
        decoder.Reset();
        QVERIFY(decoder.Feed(EV_SYN, SYN_REPORT, 0));
        QCOMPARE(Describe(decoder.Packet()), Describe(P(0, 0, 0, 0, 0, 0, 0)));
    }

    void DecodesWithoutAllocating() {
        const TEvemuRecording recording = LoadRecording("synaptics-ps2-clickpad.evemu");
        TTouchpadDecoder decoder(LayoutOf(recording));
        int frames = 0;
        const std::size_t before = AllocationCount;
        for (const TEvemuEvent& event : recording.Events())
            frames += decoder.Feed(event.Type, event.Code, event.Value);
        QCOMPARE(AllocationCount - before, std::size_t{0});
        QCOMPARE(frames, 1302);
    }

    // ---- Capabilities ----

    void RecognisesTouchpads_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("touchpad");
        QTest::newRow("touchpad") << QString::fromStdString(TouchpadDescription()) << true;
        QTest::newRow("touchscreen")
            << QString::fromStdString(Description({BTN_TOUCH, BTN_TOOL_FINGER},
                                                  {{ABS_X, 0, 100}, {ABS_Y, 0, 100}},
                                                  {INPUT_PROP_DIRECT}))
            << false;
        QTest::newRow("pen tablet")
            << QString::fromStdString(Description({BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_PEN},
                                                  {{ABS_X, 0, 100}, {ABS_Y, 0, 100}}))
            << false;
        QTest::newRow("no finger tool")
            << QString::fromStdString(
                   Description({BTN_LEFT, BTN_TOUCH}, {{ABS_X, 0, 100}, {ABS_Y, 0, 100}}))
            << false;
        QTest::newRow("keyboard") << QString::fromStdString(Description({KEY_A, KEY_ENTER}, {}))
                                  << false;
    }

    void RecognisesTouchpads() {
        QFETCH(QString, description);
        QFETCH(bool, touchpad);
        const TEvemuRecording recording =
            TEvemuRecording::FromText(description.toStdString(), "fixture");
        QCOMPARE(IsTouchpad(CapabilitiesOf(recording)), touchpad);
    }

    void ReadsSysfsMasks_data() {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<int>("bit");
        QTest::addColumn<bool>("set");
        // A touchpad's key mask: BTN_LEFT 272, BTN_TOOL_FINGER 325, BTN_TOUCH 330.
        const QString keys = "e520 10000 0 0 0 0\n";
        QTest::newRow("BTN_TOOL_FINGER") << keys << BTN_TOOL_FINGER << true;
        QTest::newRow("BTN_TOUCH") << keys << BTN_TOUCH << true;
        QTest::newRow("BTN_LEFT") << keys << BTN_LEFT << true;
        QTest::newRow("BTN_TOOL_PEN") << keys << BTN_TOOL_PEN << false;
        QTest::newRow("beyond the words") << keys << 400 << false;
        QTest::newRow("ABS_X") << "660800011000003\n" << ABS_X << true;
        QTest::newRow("ABS_Y") << "660800011000003\n" << ABS_Y << true;
        QTest::newRow("ABS_Z") << "660800011000003\n" << ABS_Z << false;
        QTest::newRow("ABS_MT_POSITION_X") << "660800011000003\n" << ABS_MT_POSITION_X << true;
        QTest::newRow("empty") << "" << 0 << false;
        QTest::newRow("junk") << "zz 1" << 0 << false;
    }

    void ReadsSysfsMasks() {
        QFETCH(QString, mask);
        QFETCH(int, bit);
        QFETCH(bool, set);
        QCOMPARE(SysfsMaskHasBit(mask.toStdString(), static_cast<unsigned>(bit), 64), set);
    }

    // A 32-bit kernel prints the same touchpad's key mask in 32-bit words.
    void ReadsSysfsMasksOfThe32BitKernel_data() {
        QTest::addColumn<int>("bit");
        QTest::addColumn<int>("wordBits");
        QTest::addColumn<bool>("set");
        QTest::newRow("BTN_TOOL_FINGER") << BTN_TOOL_FINGER << 32 << true;
        QTest::newRow("BTN_TOUCH") << BTN_TOUCH << 32 << true;
        QTest::newRow("BTN_LEFT") << BTN_LEFT << 32 << true;
        QTest::newRow("BTN_TOOL_PEN") << BTN_TOOL_PEN << 32 << false;
        QTest::newRow("read as 64-bit words it is another mask") << BTN_TOOL_FINGER << 64 << false;
    }

    void ReadsSysfsMasksOfThe32BitKernel() {
        QFETCH(int, bit);
        QFETCH(int, wordBits);
        QFETCH(bool, set);
        const std::string mask = "e520 0 10000 0 0 0 0 0 0 0 0\n";
        QCOMPARE(SysfsMaskHasBit(mask, static_cast<unsigned>(bit), static_cast<unsigned>(wordBits)),
                 set);
        // This process reads them as its kernel prints them.
        QCOMPARE(KernelLongBits, unsigned{sizeof(long) * 8});
    }

    void ChoosesATouchpadByNodeOrName_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("nodes");
        QTest::newRow("the first without a choice") << "" << QStringList{"event3", "event7"};
        QTest::newRow("by node") << "event7" << QStringList{"event7"};
        QTest::newRow("by path") << "/dev/input/event3" << QStringList{"event3"};
        QTest::newRow("by a part of the name, any case") << "synaptics" << QStringList{"event7"};
        QTest::newRow("a part of the name with a slash") << "SynPS/2" << QStringList{"event7"};
        QTest::newRow("a keyboard is no touchpad") << "keyboard" << QStringList{};
    }

    void ChoosesATouchpadByNodeOrName() {
        QFETCH(QString, choice);
        QFETCH(QStringList, nodes);
        QTemporaryDir root;
        const auto write = [](const QString& path, const QString& text) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text.toUtf8() + "\n");
        };
        const QStringList devices{
            "event1:AT Translated Set 2 keyboard:0 0 0 0 0 fffffffffffffffe:0",
            "event3:ELAN0501:01 04F3:3060 Touchpad:e520 10000 0 0 0 0:3",
            "event7:SynPS/2 Synaptics TouchPad:e520 10000 0 0 0 0:3"};
        for (const QString& device : devices) {
            const QStringList parts = device.split(':');
            // The name may hold colons: node, name..., keys, axes.
            const QString node = parts.first();
            const QString name = parts.mid(1, parts.size() - 3).join(':');
            const QString sysfs = root.filePath("sys/" + node + "/device");
            QDir().mkpath(sysfs + "/capabilities");
            QDir().mkpath(root.filePath("dev"));
            write(sysfs + "/name", name);
            write(sysfs + "/capabilities/key", parts[parts.size() - 2]);
            write(sysfs + "/capabilities/abs", parts.last());
            write(sysfs + "/properties", "0");
            write(root.filePath("dev/" + node), "not an evdev device");
        }
        TTouchpadDiscovery discovery;
        discovery.SetInputPaths(root.filePath("dev"), root.filePath("sys"));
        discovery.SetChoice(choice);
        QCOMPARE(discovery.Candidates(), nodes);
        // A touchpad that went away is looked for by its exact name, within the choice.
        discovery.SetExactName("SynPS/2 Synaptics TouchPad");
        QCOMPARE(discovery.Candidates(),
                 nodes.contains("event7") ? QStringList{"event7"} : QStringList{});
        discovery.SetExactName({});
        if (nodes.isEmpty())
            QCOMPARE(ErrorOf([&] { discovery.Open(); }),
                     "No touchpad matches HALUMO_TOUCHPAD=" + choice +
                         "; there are event3 \"ELAN0501:01 04F3:3060 Touchpad\", event7 "
                         "\"SynPS/2 Synaptics TouchPad\"");
    }

    // ---- The device: calibration ----

    void ReadsCalibrationFromRanges_data() {
        QTest::addColumn<QString>("recording"); // a file in the data, or a fixture
        QTest::addColumn<QList<int>>("values"); // Left, Right, Top, Bottom, ZLow, ZHigh
        QTest::addColumn<QString>("error");
        // Calibrated pads read Z in thousandths: ZLow 0 and ZHigh 2000 put Z = 1 at 1000.
        QTest::newRow("clickpad") << DataFile("synaptics-ps2-clickpad.evemu")
                                  << QList<int>{1472, 5472, 1408, 4448, 0, 2000} << QString();
        // Positions from the MT axes, Z from the contact size.
        QTest::newRow("bcm5974") << DataFile("bcm5974-clickpad-protocol-a.evemu")
                                 << QList<int>{-4620, 5140, -150, 6600, 0, 2000} << QString();
        const auto fixture = [](std::initializer_list<std::array<int, 3>> axes) {
            return QString::fromStdString(
                Description({BTN_LEFT, BTN_TOUCH, BTN_TOOL_FINGER}, axes));
        };
        QTest::newRow("no pressure axis") << fixture({{ABS_X, 0, 1216}, {ABS_Y, 0, 680}})
                                          << QList<int>{0, 1216, 0, 680, 0, 2} << QString();
        QTest::newRow("negative ranges")
            << fixture({{ABS_X, -2909, 3167}, {ABS_Y, -2456, 2565}, {ABS_PRESSURE, 0, 127}})
            << QList<int>{-2909, 3167, -2456, 2565, 0, 2000} << QString();
        QTest::newRow("equal X bounds") << fixture({{ABS_X, 100, 100}, {ABS_Y, 0, 680}})
                                        << QList<int>{} << ": the X range 100..100 is empty";
        QTest::newRow("equal Y bounds") << fixture({{ABS_X, 0, 100}, {ABS_Y, 7, 7}}) << QList<int>{}
                                        << ": the Y range 7..7 is empty";
        QTest::newRow("equal pressure bounds")
            << fixture({{ABS_X, 0, 100}, {ABS_Y, 0, 100}, {ABS_PRESSURE, 0, 0}}) << QList<int>{}
            << ": the pressure range 0..0 is empty";
        QTest::newRow("backwards X range")
            << fixture({{ABS_X, 1000, 0}, {ABS_Y, 0, 100}}) << QList<int>{}
            << ": the X range 1000..0 is backwards (minimum above maximum)";
        QTest::newRow("a width beyond 32 bits")
            << fixture({{ABS_X, 0, 100}, {ABS_Y, -2147483647 - 1, 2147483647}}) << QList<int>{}
            << ": the Y range -2147483648..2147483647 is too wide (more than 2147483647 units)";
    }

    void ReadsCalibrationFromRanges() {
        QFETCH(QString, recording);
        QFETCH(QList<int>, values);
        QFETCH(QString, error);
        std::unique_ptr<TReplay> fixture;
        std::unique_ptr<TEvdevTouchpad> fromData;
        TEvdevTouchpad* device = nullptr;
        if (recording.startsWith('#')) {
            fixture = std::make_unique<TReplay>(recording.toStdString() + OneFrame);
            device = fixture->Device.get();
        } else {
            fromData = std::make_unique<TEvdevTouchpad>(recording);
            device = fromData.get();
        }
        const QList<int> ids{TouchpadProperty::MapRect,     TouchpadProperty::MapRect + 2,
                             TouchpadProperty::MapRect + 3, TouchpadProperty::MapRect + 1,
                             TouchpadProperty::ZLow,        TouchpadProperty::ZHigh};
        QList<int> read;
        // An unusable range is an error of the recording, named with its file, when it opens.
        const QString failure = ErrorOf([&] {
            device->ApiOpen();
            device->ApiStart();
            device->DeviceSelect(device->ApiFindDevice(0, 2, -1));
            device->DeviceRelease();
            for (const int id : ids)
                read << device->DeviceReadProperty(id);
        });
        if (error.isEmpty()) {
            QCOMPARE(failure, QString());
            QCOMPARE(read, values);
        } else {
            QVERIFY2(failure.startsWith(QDir::tempPath()) && failure.endsWith(error),
                     qPrintable(failure));
        }
    }

    void AnswersTheOtherProperties() {
        TReplay replay(TouchpadDescription() + OneFrame);
        replay.OpenAndSelect();
        for (const int id :
             {TouchpadProperty::Value113, TouchpadProperty::Value114, TouchpadProperty::Rect115,
              TouchpadProperty::Rect119 + 3, TouchpadProperty::Rect123 + 1})
            QCOMPARE(replay.Device->DeviceReadProperty(id), 0);
        QCOMPARE(ErrorOf([&] { replay.Device->DeviceReadProperty(0x10000121); }),
                 QString("Unknown touchpad property 0x10000121"));
        QCOMPARE(ErrorOf([&] { replay.Device->PacketValue(16); }),
                 QString("Unknown touchpad packet value 16"));
    }

    // ---- The device: opening ----

    void RefusesOperationsOutOfOrder() {
        TReplay replay(ReplayFixture());
        TEvdevTouchpad& device = *replay.Device;
        QCOMPARE(ErrorOf([&] { device.ApiStart(); }), QString("The touchpad is not open"));
        QCOMPARE(ErrorOf([&] { device.DeviceStart(0); }), QString("The touchpad is not open"));
        device.ApiOpen();
        QCOMPARE(ErrorOf([&] { device.DeviceReadProperty(TouchpadProperty::ZLow); }),
                 QString("No touchpad is selected"));
        QCOMPARE(ErrorOf([&] { device.DeviceSelect(3); }), QString("No touchpad has the handle 3"));
    }

    void ReportsBadReplayFiles() {
        TReplay notATouchpad(Description({KEY_A}, {{ABS_X, 0, 10}, {ABS_Y, 0, 10}}));
        QCOMPARE(ErrorOf([&] { notATouchpad.Device->ApiOpen(); }),
                 notATouchpad.FileName() +
                     " is not a touchpad recording: it needs absolute X and Y axes and "
                     "BTN_TOOL_FINGER");
        TReplay malformed(TouchpadDescription() + "E: 0.000000 0003\n");
        QCOMPARE(ErrorOf([&] { malformed.Device->ApiOpen(); }),
                 malformed.FileName() + ", line 21: E: needs <seconds>.<microseconds> <type> "
                                        "<code> <value>");
    }

    void FindsNoTouchpad_data() {
        QTest::addColumn<QStringList>("devices"); // node name: key mask, abs mask, properties
        QTest::addColumn<QString>("error");
        QTest::newRow("no input devices") << QStringList{} << "No touchpad found";
        QTest::newRow("keyboard and touchscreen only")
            << QStringList{"event0:0 0 0 0 0 fffffffffffffffe:0:0", "event3:e520 10000 0 0 0 0:3:2"}
            << "No touchpad found";
        QTest::newRow("a touchpad node that is no evdev device")
            << QStringList{"event0:0 0 0 0 0 fffffffffffffffe:0:0",
                           "event11:e520 10000 0 0 0 0:3:0"}
            << QString("The touchpad cannot be read: ") + std::strerror(ENOTTY);
        QTest::newRow("a touchpad the user may not read")
            << QStringList{"event2:e520 10000 0 0 0 0:3:0:unreadable"}
            << "The touchpad cannot be read: add your user to the 'input' group "
               "(sudo adduser $USER input) and log in again";
    }

    void FindsNoTouchpad() {
        QFETCH(QStringList, devices);
        QFETCH(QString, error);
        QTemporaryDir root;
        QDir(root.path()).mkpath("dev");
        QDir(root.path()).mkpath("sys");
        for (const QString& device : devices) {
            const QStringList parts = device.split(':');
            const QString sysfs = root.filePath("sys/" + parts[0] + "/device");
            QDir().mkpath(sysfs + "/capabilities");
            const auto write = [](const QString& path, const QString& text) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(text.toUtf8() + "\n");
            };
            write(sysfs + "/capabilities/key", parts[1]);
            write(sysfs + "/capabilities/abs", parts[2]);
            write(sysfs + "/properties", parts[3]);
            const QString node = root.filePath("dev/" + parts[0]);
            write(node, "not an evdev device");
            if (parts.size() > 4) {
                if (::geteuid() == 0)
                    QSKIP("root reads every node");
                QFile::setPermissions(node, QFileDevice::Permissions{});
            }
        }
        TEvdevTouchpad device;
        device.SetInputPaths(root.filePath("dev"), root.filePath("sys"));
        QCOMPARE(ErrorOf([&] { device.ApiOpen(); }), error);
    }

    // ---- The device: replay ----

    void ReplaysFramesInOrderFromTheStartOfEachStart() {
        TReplay replay(ReplayFixture());
        replay.OpenAndSelect();
        replay.RecordPackets();
        replay.Device->DeviceStart(0);
        replay.Device->DeviceAcquire();
        QVERIFY(replay.Device->Started() && replay.Device->Acquired());
        QTRY_COMPARE(replay.Xs, (QList<int>{100, 110, 120, 130, 140}));
        QCOMPARE(replay.Steps, (QList<int>{0, 10, 10, 10, 10}));

        replay.Device->DeviceRelease();
        replay.Device->DeviceStop();
        replay.Xs.clear();
        replay.Steps.clear();
        replay.Device->DeviceStart(0);
        replay.Device->DeviceAcquire();
        QTRY_COMPARE(replay.Xs, (QList<int>{100, 110, 120, 130, 140}));
        QCOMPARE(replay.Steps, (QList<int>{0, 10, 10, 10, 10}));
    }

    void ReplayPlaysOnlyWhileAcquired() {
        TReplay replay(ReplayFixture());
        replay.OpenAndSelect();
        replay.RecordPackets();
        replay.Device->DeviceStart(0);
        QTest::qWait(30); // past the whole recording's length
        QVERIFY(replay.Xs.isEmpty());
        replay.Device->DeviceAcquire();
        QTRY_COMPARE(replay.Xs, (QList<int>{100, 110, 120, 130, 140}));
    }

    void ReplayStopsWhenTheHandlerSwitchesThePadOff() {
        // As the pad does on the second button: release and stop inside the packet handler.
        TReplay replay(ReplayFixture(true));
        replay.OpenAndSelect();
        replay.RecordPackets();
        replay.OnPacket = [&replay] {
            if (replay.Device->PacketValue(PacketValue::ButtonState) & SecondButton) {
                replay.Device->DeviceRelease();
                replay.Device->DeviceStop();
            }
        };
        replay.Device->DeviceStart(0);
        replay.Device->DeviceAcquire();
        QTRY_COMPARE(replay.Xs, (QList<int>{100, 110, 120}));
        QTest::qWait(30);
        QCOMPARE(replay.Xs, (QList<int>{100, 110, 120}));
        QVERIFY(!replay.Device->Started() && !replay.Device->Acquired());
    }

    // Every replay input that cannot be played is an error naming the file and what is wrong,
    // reported at once (a FIFO must not block the start).
    void ReportsUnplayableReplays_data() {
        QTest::addColumn<QString>("kind"); // what to make at the path
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error"); // %1 is the path
        const QByteArray head = QByteArray::fromStdString(TouchpadDescription());
        QTest::newRow("FIFO") << "fifo" << QByteArray()
                              << "The touchpad recording %1 is not a regular file but a FIFO";
        QTest::newRow("directory")
            << "directory" << QByteArray()
            << "The touchpad recording %1 is not a regular file but a directory";
        QTest::newRow("/dev/zero")
            << "/dev/zero" << QByteArray()
            << "The touchpad recording %1 is not a regular file but a device";
        QTest::newRow("no events") << "file" << head << "%1 holds no events: nothing to play";
        QTest::newRow("no frames")
            << "file" << head + "E: 0.000000 0003 0000 10\nE: 0.000100 0003 0001 20\n"
            << "%1 has no frames: none of its 2 events is a SYN_REPORT";
        QTest::newRow("backwards range")
            << "file"
            << QByteArray::fromStdString(Description({BTN_LEFT, BTN_TOUCH, BTN_TOOL_FINGER},
                                                     {{ABS_X, 1000, 0}, {ABS_Y, 0, 500}})) +
                   "E: 0.000000 0000 0000 0\n"
            << "%1: the X range 1000..0 is backwards (minimum above maximum)";
        QTest::newRow("range wider than 32 bits")
            << "file"
            << QByteArray::fromStdString(
                   Description({BTN_LEFT, BTN_TOUCH, BTN_TOOL_FINGER},
                               {{ABS_X, -2147483647 - 1, 2147483647}, {ABS_Y, 0, 500}})) +
                   "E: 0.000000 0000 0000 0\n"
            << "%1: the X range -2147483648..2147483647 is too wide (more than 2147483647 units)";
        QTest::newRow("libinput record of two devices")
            << "file" << QByteArray("version: 1\nndevices: 2\n")
            << "%1, line 2: the recording holds 2 devices; record the touchpad alone";
        QTest::newRow("libinput record of another version")
            << "file" << QByteArray("# libinput record\nversion: 2\n")
            << "%1, line 2: unsupported libinput recording version \"2\" (1 is read)";
        QTest::newRow("libinput record with a bad event")
            << "file" << LibinputRecord("    - [0, 0, 3, 53]\n")
            << "%1, line 27: an event needs 5 numbers: seconds, microseconds, type, code, value";
    }

    void ReportsUnplayableReplays() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        QTemporaryDir directory;
        QString path = directory.filePath("recording");
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == "directory")
            QVERIFY(QDir().mkdir(path));
        else if (kind.startsWith('/'))
            path = kind;
        else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        TEvdevTouchpad device(path);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(ErrorOf([&] { device.ApiOpen(); }), error.arg(path));
        QVERIFY(clock.elapsed() < 1000);
    }

    void ReadsLibinputRecords() {
        const TEvemuRecording parsed =
            TLibinputRecording::FromText(LibinputRecord("").toStdString(), "fixture");
        QCOMPARE(parsed.Name(), std::string("SYNA8004:00 06CB:CD8B Touchpad # not a comment"));
        QCOMPARE(parsed.Bus(), std::uint16_t{0x18});
        QCOMPARE(parsed.Vendor(), std::uint16_t{0x6cb});
        QCOMPARE(parsed.Product(), std::uint16_t{0xcd8b});
        QVERIFY(parsed.HasProperty(INPUT_PROP_BUTTONPAD));
        QVERIFY(parsed.HasKey(BTN_TOOL_FINGER) && parsed.HasKey(BTN_LEFT));
        QVERIFY(!parsed.HasKey(BTN_RIGHT));
        QCOMPARE(parsed.Abs(ABS_MT_POSITION_X).Maximum, 1236);
        QCOMPARE(parsed.Abs(ABS_MT_POSITION_Y).Resolution, 12);
        QCOMPARE(parsed.Events().size(), std::size_t{9});
        QCOMPARE(parsed.Events()[5].TimeUs, std::int64_t{12345});
        QCOMPARE(parsed.Events()[5].Code, std::uint16_t{ABS_MT_POSITION_X});
        QCOMPARE(parsed.Events()[5].Value, 575);
        QVERIFY(IsTouchpad(CapabilitiesOf(parsed)));
        const TTouchpadLayout layout = LayoutOf(parsed);
        QVERIFY(layout.Protocol == TContactProtocol::cpSlots && layout.SoftButtons &&
                !layout.ClickByFingerCount);
        // 808 units at 12 per mm: 10 mm of button area is less than 15% of 67 mm.
        QCOMPARE(layout.ButtonAreaTop, 808 - 120);
        QVERIFY(TLibinputRecording::Recognise(LibinputRecord("").toStdString()));
        QVERIFY(!TLibinputRecording::Recognise(TouchpadDescription()));
    }

    void SharedTimestampsKeepTheEventLoopRunning() {
        // 20,000 frames at one timestamp, each costing the handler 20 us: 0.4 s of work that
        // may never block a timer (Escape, SIGTERM) for 100 ms.
        std::string text = TouchpadDescription();
        text += EventLines(0, {{EV_KEY, BTN_TOOL_FINGER, 1}, {EV_KEY, BTN_TOUCH, 1}});
        for (int i = 0; i < 20000; ++i)
            text +=
                "E: 0.000000 0003 0000 " + std::to_string(i % 1000) + "\nE: 0.000000 0000 0000 0\n";
        TReplay replay(text);
        replay.OpenAndSelect();
        int packets = 0;
        replay.Device->SetPacketHandler([&] {
            replay.Device->DeviceFetchPacket();
            ++packets;
            QElapsedTimer busy;
            busy.start();
            while (busy.nsecsElapsed() < 20000) {
            }
        });
        QElapsedTimer clock;
        qint64 firedAt = -1;
        int packetsWhenFired = 0;
        QTimer::singleShot(10, [&] {
            firedAt = clock.elapsed();
            packetsWhenFired = packets;
        });
        clock.start();
        replay.Device->DeviceStart(0);
        replay.Device->DeviceAcquire();
        QTRY_VERIFY_WITH_TIMEOUT(packets == 20001, 10000);
        QVERIFY(firedAt >= 0);
        QVERIFY2(firedAt < 100, qPrintable(QString::number(firedAt)));
        QVERIFY2(packetsWhenFired < 20001, qPrintable(QString::number(packetsWhenFired)));
    }

    void FetchesQueuedPacketsOldestFirst() {
        // A handler that does not fetch leaves the packets queued; fetching reads them in order.
        TReplay replay(ReplayFixture());
        replay.OpenAndSelect();
        int calls = 0;
        replay.Device->SetPacketHandler([&calls] { ++calls; });
        replay.Device->DeviceStart(0);
        replay.Device->DeviceAcquire();
        QTRY_COMPARE(calls, 5);
        QList<int> xs;
        for (int i = 0; i < 6; ++i) {
            replay.Device->DeviceFetchPacket();
            xs << replay.Device->PacketValue(PacketValue::X);
        }
        QCOMPARE(xs, (QList<int>{100, 110, 120, 130, 140, 140}));
        QCOMPARE(replay.Device->PacketValue(PacketValue::FingerState), FingerPresent);
        // Pressure 40 is a light touch where 0..255 pads touch at 63: Z 0.
        QCOMPARE(replay.Device->PacketValue(PacketValue::Z), 0);
    }
};

QTEST_MAIN(TTouchpadDecoderTest)
#include "test_touchpad_decoder.moc"
