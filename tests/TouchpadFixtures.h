// Fixtures of the touchpad tests: event frames, packets and how they read, the layouts of small
// pads, evemu and libinput record texts, and a replay device on a fixture file.
#pragma once

#include "platform/evdev/EvdevTouchpad.h"
#include "platform/evdev/EvemuRecording.h"
#include "platform/evdev/TouchpadDecoder.h"
#include "platform/evdev/TouchpadReplay.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <linux/input.h>

#include <array>
#include <bitset>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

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

inline constexpr TTouchpadLayout FixtureLayout{{true, 0, 1000}, {true, 0, 500}, {true, 0, 255}};
inline constexpr TTouchpadLayout NoPressureLayout{{true, 0, 1000}, {true, 0, 500}, {}};
// A clickpad with slots, as TouchpadLayoutOf makes one for 0..1000 by 0..500: the bottom 15%
// (Y from 425) is the button area, its right part (X from 625) the second button; Z is the raw
// ABS_MT_PRESSURE here (no calibration).
inline TTouchpadLayout ClickpadLayout() {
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
inline TTouchpadLayout FingerCountLayout() {
    TTouchpadLayout layout = ClickpadLayout();
    layout.ClickByFingerCount = true;
    layout.MtPressure = false;
    layout.PressureSource = TPressureSource::psTouchSize;
    layout.Pressure = {true, 0, 2048};
    return layout;
}

// Protocol A: anonymous contacts.
inline TTouchpadLayout ReportsLayout() {
    TTouchpadLayout layout = ClickpadLayout();
    layout.Protocol = TContactProtocol::cpReports;
    return layout;
}

// The bcm5974 recording's frames with a finger near but not playing, and its biggest step.
inline constexpr int BcmNearFrames = 20;
inline constexpr int BcmMaxStep = 50;

inline QString DataFile(const QString& name) {
    return qEnvironmentVariable("HALUMO_TOUCHPAD_DATA") + "/" + name;
}

inline TEvemuRecording LoadRecording(const QString& name) {
    return TEvemuRecording::FromFile(QFile::encodeName(DataFile(name)).toStdString());
}

inline TPackets Decode(const TEvemuRecording& recording,
                       std::vector<std::int64_t>* times = nullptr) {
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

inline TPackets Decode(const TTouchpadLayout& layout, const TFrames& frames) {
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

template <class TPredicate> inline TRuns Runs(const TPackets& packets, TPredicate matches) {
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

inline bool Touching(const TTouchpadPacket& packet) {
    return packet.FingerState & FingerPresent;
}

inline QString Describe(const TTouchpadPacket& p) {
    return QString("finger %1 buttons %2 x %3 y %4 z %5 step %6,%7")
        .arg(p.FingerState, 0, 16)
        .arg(p.ButtonState)
        .arg(p.X)
        .arg(p.Y)
        .arg(p.Z)
        .arg(p.XDelta)
        .arg(p.YDelta);
}

inline QStringList Describe(const TPackets& packets) {
    QStringList lines;
    for (const TTouchpadPacket& packet : packets)
        lines << Describe(packet);
    return lines;
}

// evemu description lines for a device with these keys, axes (code, min, max) and properties.
inline std::string Description(std::initializer_list<int> keys,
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

inline std::string TouchpadDescription() {
    return Description({BTN_LEFT, BTN_RIGHT, BTN_TOUCH, BTN_TOOL_FINGER},
                       {{ABS_X, 0, 1000}, {ABS_Y, 0, 500}, {ABS_PRESSURE, 0, 255}});
}

// A frame of E: lines at the given millisecond: a touch at x with these extra events.
inline std::string EventLines(int millisecond, const TFrame& frame) {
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
inline std::string ReplayFixture(bool secondButton = false) {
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
inline constexpr const char* OneFrame = "E: 0.000000 0000 0000 0\n";

// A small libinput record of an I2C clickpad (header lines 1-24), with more event lines.
inline QByteArray LibinputRecord(const QByteArray& moreEvents) {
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

inline QString ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ETouchpad& error) {
        return QString::fromStdString(error.what());
    }
    return {};
}

// A single-touch finger touching at (500, 200) with pressure 40, and lifting.
inline const TFrame PointerTouch{{EV_KEY, BTN_TOOL_FINGER, 1},
                                 {EV_KEY, BTN_TOUCH, 1},
                                 {EV_ABS, ABS_X, 500},
                                 {EV_ABS, ABS_Y, 200},
                                 {EV_ABS, ABS_PRESSURE, 40}};
inline const TFrame PointerLift{
    {EV_KEY, BTN_TOOL_FINGER, 0}, {EV_KEY, BTN_TOUCH, 0}, {EV_ABS, ABS_PRESSURE, 0}};

// Multi-touch frames: a slot's contact lands, moves and lifts; With joins two frames' events.
inline TFrame MtLand(int slot, int id, int x, int y, int pressure) {
    return TFrame{{EV_ABS, ABS_MT_SLOT, slot},         {EV_ABS, ABS_MT_TRACKING_ID, id},
                  {EV_ABS, ABS_MT_POSITION_X, x},      {EV_ABS, ABS_MT_POSITION_Y, y},
                  {EV_ABS, ABS_MT_PRESSURE, pressure}, {EV_ABS, ABS_MT_TOUCH_MAJOR, pressure * 4}};
}

inline TFrame MtMove(int slot, int x, int y) {
    return TFrame{{EV_ABS, ABS_MT_SLOT, slot},
                  {EV_ABS, ABS_MT_POSITION_X, x},
                  {EV_ABS, ABS_MT_POSITION_Y, y}};
}

inline TFrame MtLift(int slot) {
    return TFrame{{EV_ABS, ABS_MT_SLOT, slot}, {EV_ABS, ABS_MT_TRACKING_ID, -1}};
}

inline TFrame With(TFrame frame, const TFrame& more) {
    frame.insert(frame.end(), more.begin(), more.end());
    return frame;
}

// The key events of a first finger touching, a second joining, and a press and release.
inline const TFrame MtTouch{{EV_KEY, BTN_TOUCH, 1}, {EV_KEY, BTN_TOOL_FINGER, 1}};
inline const TFrame MtSecond{{EV_KEY, BTN_TOOL_FINGER, 0}, {EV_KEY, BTN_TOOL_DOUBLETAP, 1}};
inline const TFrame Press{{EV_KEY, BTN_LEFT, 1}};
inline const TFrame Release{{EV_KEY, BTN_LEFT, 0}};

Q_DECLARE_METATYPE(TFrames)
Q_DECLARE_METATYPE(TPackets)
Q_DECLARE_METATYPE(TTouchpadLayout)
