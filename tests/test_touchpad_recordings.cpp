// The two recording readers: evemu and libinput record files, their errors, and what they say
// about the device.
#include "fixtures/TouchpadFixtures.h"
#include "platform/evdev/EvemuRecording.h"
#include "platform/evdev/LibinputRecording.h"

#include <cerrno>
#include <cstring>

// Checks that evemu files and libinput records are both read into a TInputRecording that describes
// the device and lists its events. Whole files are checked by their totals, a short text with the
// odd corners of the evemu format value by value, and broken texts by the exact message they give.
// The descriptions that come out are then passed to IsTouchpad and, for a libinput record, to
// TouchpadLayoutOf, so the readers are tested together with the code that uses their result.
class TTouchpadRecordingsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariable("HALUMO_TOUCHPAD_DATA").isEmpty(),
                 "HALUMO_TOUCHPAD_DATA must name tests/data/touchpad");
    }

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
        // The version is the major number times 256 plus the minor one: 1.2 is 0x102 and 1.0 is
        // 0x100. The libinput record below has no evemu version and gives 0.
        QTest::newRow("bcm5974, 1.2") << "bcm5974-clickpad-protocol-a.evemu"
                                      << "bcm5974" << 0x102 << QList<int>{0, 1280, 0, 800, 0, 256}
                                      << 2586 << 150 << true << false;
        // This pad is a buttonpad and still declares BTN_RIGHT, so neither flag can be worked out
        // from the other and the rows carry both.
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
        // Without P: lines no property is known, so buttonpad is false whatever the pad is.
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

        const TInputRecording recording = LoadRecording(file);
        QCOMPARE(QString::fromStdString(recording.Device.Name), name);
        QCOMPARE(recording.FormatVersion, version);
        // An axis the device lacks reads as 0 to 0, as the pressure does in the bluetooth row, so
        // its entry can be compared like the others.
        const QList<int> declared{
            recording.Device.Abs[ABS_X].Minimum,        recording.Device.Abs[ABS_X].Maximum,
            recording.Device.Abs[ABS_Y].Minimum,        recording.Device.Abs[ABS_Y].Maximum,
            recording.Device.Abs[ABS_PRESSURE].Minimum, recording.Device.Abs[ABS_PRESSURE].Maximum};
        QCOMPARE(declared, ranges);
        QCOMPARE(static_cast<int>(recording.Events.size()), events);
        int reports = 0;
        // The code is checked along with the type because a protocol A device also sends
        // SYN_MT_REPORT, which ends a contact and not a frame. The events column counts all
        // events, these reports included.
        for (const TRecordedEvent& event : recording.Events)
            reports += event.Type == EV_SYN && event.Code == SYN_REPORT;
        QCOMPARE(reports, frames);
        QCOMPARE(recording.Device.Properties.test(INPUT_PROP_BUTTONPAD), buttonpad);
        QCOMPARE(recording.Device.Keys.test(BTN_RIGHT), rightButton);
        QVERIFY(recording.Device.Keys.test(BTN_LEFT));
        QVERIFY(recording.Device.Keys.test(BTN_TOUCH));
        QVERIFY(!recording.Device.Keys.test(BTN_TOOL_PEN));
        QVERIFY(IsTouchpad(recording.Device));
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
        const TInputRecording recording = ReadEvemuRecording(text, "fixture");
        // The name runs to the end of the line, less the carriage return. A # in it starts no
        // comment, unlike the one after the tab in the E: lines.
        QCOMPARE(recording.Device.Name, std::string("Pad # with a hash"));
        QCOMPARE(recording.Device.Bus, std::uint16_t{0x11});
        QCOMPARE(recording.Device.Product, std::uint16_t{0x7});
        QCOMPARE(recording.Device.Version, std::uint16_t{0x1b1});
        // Property byte 05 has bits 0 and 2 set, INPUT_PROP_POINTER and INPUT_PROP_BUTTONPAD; bit
        // 1 between them, INPUT_PROP_DIRECT, is clear.
        QVERIFY(recording.Device.Properties.test(INPUT_PROP_POINTER));
        QVERIFY(recording.Device.Properties.test(INPUT_PROP_BUTTONPAD));
        QVERIFY(!recording.Device.Properties.test(INPUT_PROP_DIRECT));
        // Each B: line adds the next 8 bytes to the mask of its type, lowest bits first. In the
        // fifth line of type 01 the 01 is byte 34, so 34 * 8 = 272, BTN_LEFT. The sixth line
        // starts at byte 40: 0x20 is bit 5, 40 * 8 + 5 = 325, BTN_TOOL_FINGER, and the 04 after it
        // is bit 330, BTN_TOUCH.
        QVERIFY(recording.Device.Keys.test(BTN_LEFT));
        QVERIFY(recording.Device.Keys.test(BTN_TOOL_FINGER));
        QVERIFY(recording.Device.Keys.test(BTN_TOUCH));
        QVERIFY(!recording.Device.Keys.test(BTN_RIGHT));
        QVERIFY(recording.Device.Axes.test(ABS_X) && recording.Device.Axes.test(ABS_Y));
        QVERIFY(recording.Device.Axes.test(ABS_PRESSURE));      // from the mask alone
        QVERIFY(recording.Device.Axes.test(ABS_MT_POSITION_X)); // from its A: line alone
        QCOMPARE(recording.Device.Abs[ABS_X].Minimum, -4620);
        QCOMPARE(recording.Device.Abs[ABS_X].Resolution, 69);
        QCOMPARE(recording.Device.Abs[ABS_MT_POSITION_X].Fuzz, 8);
        // The A: line of axis 35 has only four numbers after the code; the missing resolution is
        // read as 0.
        QCOMPARE(recording.Device.Abs[ABS_MT_POSITION_X].Resolution, 0);
        QCOMPARE(recording.Events.size(), std::size_t{3});
        const TRecordedEvent& first = recording.Events[0];
        // The time is kept in whole microseconds: 12 * 1000000 + 1.
        QCOMPARE(first.TimeUs, std::int64_t{12000001});
        // Types and codes are hex but values are decimal: code 0039 is 57, while the value 0068
        // below is 68, with its zeros making it neither octal nor hex.
        QCOMPARE(first.Code, std::uint16_t{ABS_MT_TRACKING_ID});
        QCOMPARE(first.Value, -1);
        QCOMPARE(recording.Events[1].Value, 68);
    }

    void RejectsMalformedInput_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray head = "N: Pad\nA: 00 0 100 0 0\n"; // lines 1 and 2
        QTest::newRow("empty file") << QByteArray() << "fixture, line 1: the file is empty";
        // That no line of a recording was found shows only once the text has ended, so the last
        // line is named.
        QTest::newRow("comments only")
            << QByteArray("# EVEMU 1.2\n# nothing\n")
            << "fixture, line 2: not an evemu recording: no N:, I:, P:, B:, A: or E: line";
        QTest::newRow("unknown line kind")
            << head + "X: 1 2\n"
            << "fixture, line 3: unknown line kind \"X:\"; expected N:, I:, P:, B:, A:, E: or #";
        QTest::newRow("text without kind")
            << head + "hello\n"
            << "fixture, line 3: unknown line kind \"he\"; expected N:, I:, P:, B:, A:, E: or #";
        // The length has to be given, as QByteArray would otherwise stop at the first zero byte.
        // 16 is 12 characters of text, the three bytes and the literal's closing zero.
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
        // The seconds alone do not fit 64 bits, so only they are quoted.
        QTest::newRow("huge time")
            << head + "E: 99999999999999999999.000000 0003 0000 1\n"
            << "fixture, line 3: time out of range: \"99999999999999999999\"";
        // These seconds do fit 64 bits, but times 1000000 they make 9.3e18, past the signed limit
        // of about 9.22e18. The overflow has to be caught when the microseconds are formed, and
        // the whole time is quoted.
        QTest::newRow("time beyond the microsecond range")
            << head + "E: 9300000000000.000000 0003 0000 1\n"
            << "fixture, line 3: time out of range: \"9300000000000.000000\"";
        QTest::newRow("negative time") << head + "E: -1.000000 0003 0000 1\n"
                                       << "fixture, line 3: bad time \"-1\"";
        QTest::newRow("time without microseconds")
            << head + "E: 12 0003 0000 1\n"
            << "fixture, line 3: bad time \"12\"; expected <seconds>.<6-digit microseconds>";
        // Hex 20 is 32, one past EV_MAX at 0x1f. The axis code 40 in the next row is likewise one
        // past ABS_MAX at 0x3f.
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
        // 4294967296 is 2 to the power of 32. Cut to 32 bits it would pass as a maximum of 0, so
        // it has to be refused.
        QTest::newRow("A: maximum too big")
            << QByteArray("A: 00 0 4294967296 0 0\n")
            << "fixture, line 1: maximum out of range: \"4294967296\"";
        QTest::newRow("B: bad hex")
            << QByteArray("N: Pad\nB: 01 zz\n") << "fixture, line 2: bad mask byte \"zz\"";
        // Hex 100 is 256, one more than a byte holds. It is a number all the same, so the message
        // differs from the one for zz.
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
        // A quoted token is cut after 24 characters, here out of 30, and three dots are added, so
        // a broken file cannot flood the message.
        QTest::newRow("long token is shortened")
            << head + "E: 0.000000 0003 0000 123456789012345678901234567890\n"
            << "fixture, line 3: event value out of range: \"123456789012345678901234...\"";
    }

    void RejectsMalformedInput() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        // The view carries the size, so the row with a zero byte reaches the reader whole. It does
        // not own the bytes; text has to live until the call is over.
        const std::string_view view(text.constData(), static_cast<std::size_t>(text.size()));
        QCOMPARE(ErrorOf([&] { ReadEvemuRecording(view, "fixture"); }), error);
    }

    // The reason is the system's own wording, so the expected text is built with strerror too and
    // not written out.
    void RejectsMissingFile() {
        const QString error = ErrorOf([] { ReadRecordingFile("/nonexistent/pad.evemu"); });
        QCOMPARE(error, QString("Cannot open the touchpad recording /nonexistent/pad.evemu: ") +
                            std::strerror(ENOENT));
    }

    void ReadsLibinputRecords() {
        const TInputRecording parsed =
            ReadLibinputRecording(LibinputRecord("").toStdString(), "fixture");
        QCOMPARE(parsed.Device.Name, std::string("SYNA8004:00 06CB:CD8B Touchpad # not a comment"));
        QCOMPARE(parsed.Device.Bus, std::uint16_t{0x18});
        QCOMPARE(parsed.Device.Vendor, std::uint16_t{0x6cb});
        QCOMPARE(parsed.Device.Product, std::uint16_t{0xcd8b});
        QVERIFY(parsed.Device.Properties.test(INPUT_PROP_BUTTONPAD));
        QVERIFY(parsed.Device.Keys.test(BTN_TOOL_FINGER) && parsed.Device.Keys.test(BTN_LEFT));
        QVERIFY(!parsed.Device.Keys.test(BTN_RIGHT));
        QCOMPARE(parsed.Device.Abs[ABS_MT_POSITION_X].Maximum, 1236);
        QCOMPARE(parsed.Device.Abs[ABS_MT_POSITION_Y].Resolution, 12);
        QCOMPARE(parsed.Events.size(), std::size_t{9});
        QCOMPARE(parsed.Events[5].TimeUs, std::int64_t{12345});
        QCOMPARE(parsed.Events[5].Code, std::uint16_t{ABS_MT_POSITION_X});
        QCOMPARE(parsed.Events[5].Value, 575);
        QVERIFY(IsTouchpad(parsed.Device));
        const TTouchpadLayout layout = TouchpadLayoutOf(parsed.Device);
        // The pad has INPUT_PROP_BUTTONPAD and no BTN_RIGHT, so its buttons are expected as areas
        // of the surface and not as finger counts.
        QVERIFY(layout.Protocol == TContactProtocol::cpSlots && layout.SoftButtons &&
                !layout.ClickByFingerCount);
        // 808 units at 12 per mm: 10 mm of button area is less than 15% of 67 mm.
        QCOMPARE(layout.ButtonAreaTop, 808 - 120);
        QVERIFY(IsLibinputRecording(LibinputRecord("").toStdString()));
        QVERIFY(!IsLibinputRecording(TouchpadDescription()));
    }

    void RecognisesTouchpads_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("touchpad");
        QTest::newRow("touchpad") << QString::fromStdString(TouchpadDescription()) << true;
        // INPUT_PROP_DIRECT marks a surface that is itself the screen, so a finger tool and two
        // axes are not enough to make a touchpad.
        QTest::newRow("touchscreen")
            << QString::fromStdString(Description({BTN_TOUCH, BTN_TOOL_FINGER},
                                                  {{ABS_X, 0, 100}, {ABS_Y, 0, 100}},
                                                  {INPUT_PROP_DIRECT}))
            << false;
        // A tablet that also takes fingers reports BTN_TOOL_FINGER too; the pen tool beside it
        // tells it from a touchpad.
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

    // Each device is written as evemu text and read back, so a fault in that reader shows up in
    // these rows as well.
    void RecognisesTouchpads() {
        QFETCH(QString, description);
        QFETCH(bool, touchpad);
        const TInputRecording recording = ReadEvemuRecording(description.toStdString(), "fixture");
        QCOMPARE(IsTouchpad(recording.Device), touchpad);
    }
};

QTEST_MAIN(TTouchpadRecordingsTest)
#include "test_touchpad_recordings.moc"
