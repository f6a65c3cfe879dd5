// The touchpad device on a recording: the calibration made from declared ranges, the order of
// operations, replay at the recorded pace and the packet queue.
#include "fixtures/TouchpadFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/stat.h>

// Tests of the touchpad device played from recordings. The slots build their own device, through
// TReplay from text or straight from a path, so no packet or state passes from one to the next.
// The device is driven in the order Open, Start, Acquire, and back with Release, then Stop.
// Failures are compared as the text ErrorOf gives, which is empty when the call succeeds.
class TEvdevTouchpadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Qt Test runs initTestCase first and skips the other slots if it fails, so an unset
        // variable gives this one message rather than a string of file errors.
        QVERIFY2(!qEnvironmentVariable("HALUMO_TOUCHPAD_DATA").isEmpty(),
                 "HALUMO_TOUCHPAD_DATA must name tests/data/touchpad");
    }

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
        // Makes a description without events. Its text starts with '#', which is how the test
        // below tells a fixture from a file path.
        const auto fixture = [](std::initializer_list<std::array<int, 3>> axes) {
            return QString::fromStdString(
                Description({BTN_LEFT, BTN_TOUCH, BTN_TOOL_FINGER}, axes));
        };
        // Without a pressure axis Z is not in thousandths: ZHigh is 2, not 2000, which puts Z = 1
        // at 1.
        QTest::newRow("no pressure axis") << fixture({{ABS_X, 0, 1216}, {ABS_Y, 0, 680}})
                                          << QList<int>{0, 1216, 0, 680, 0, 2} << QString();
        QTest::newRow("negative ranges")
            << fixture({{ABS_X, -2909, 3167}, {ABS_Y, -2456, 2565}, {ABS_PRESSURE, 0, 127}})
            << QList<int>{-2909, 3167, -2456, 2565, 0, 2000} << QString();
        // Error rows leave the values empty because Open gives no calibration to read. The text
        // starts at the colon, since the file name before it differs from run to run.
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
        // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int,
        // even with a minus in front. The width here is 4294967295, about twice the largest int.
        QTest::newRow("a width beyond 32 bits")
            << fixture({{ABS_X, 0, 100}, {ABS_Y, -2147483647 - 1, 2147483647}}) << QList<int>{}
            << ": the Y range -2147483648..2147483647 is too wide (more than 2147483647 units)";
    }

    void ReadsCalibrationFromRanges() {
        QFETCH(QString, recording);
        QFETCH(QList<int>, values);
        QFETCH(QString, error);
        // Just one of the two owners is filled. Both are declared outside the branches so that the
        // plain pointer stays valid until the end of the test.
        std::unique_ptr<TReplay> fixture;
        std::unique_ptr<TEvdevTouchpad> fromData;
        TEvdevTouchpad* device = nullptr;
        if (recording.startsWith('#')) {
            // OneFrame is needed because Open also refuses a recording with no events or no
            // frames, and that error would hide the one about the ranges.
            fixture = std::make_unique<TReplay>(recording.toStdString() + OneFrame);
            device = fixture->Device.get();
        } else {
            fromData = std::make_unique<TEvdevTouchpad>(recording);
            device = fromData.get();
        }
        QList<int> read;
        // An unusable range is an error of the recording, named with its file, when it opens.
        const QString failure = ErrorOf([&] {
            // If Open fails, the lines after it do not run and the list stays empty.
            const TTouchpadCalibration ranges = device->Open();
            read << ranges.MapRect.Left << ranges.MapRect.Right << ranges.MapRect.Top
                 << ranges.MapRect.Bottom << ranges.ZLow << ranges.ZHigh;
        });
        if (error.isEmpty()) {
            QCOMPARE(failure, QString());
            QCOMPARE(read, values);
        } else {
            // A failing row is a temporary file with a generated name, so only the start of its
            // path and the end of the message can be compared.
            QVERIFY2(failure.startsWith(QDir::tempPath()) && failure.endsWith(error),
                     qPrintable(failure));
        }
    }

    // Start and Acquire give the same error before Open. The refusals leave no trace: the same
    // device then opens and starts normally.
    void RefusesOperationsOutOfOrder() {
        TReplay replay(ReplayFixture());
        TEvdevTouchpad& device = *replay.Device;
        QCOMPARE(ErrorOf([&] { device.Start(); }), QString("The touchpad is not open"));
        QCOMPARE(ErrorOf([&] { device.Acquire(); }), QString("The touchpad is not open"));
        device.Open();
        QCOMPARE(ErrorOf([&] { device.Start(); }), QString());
    }

    void ReportsBadReplayFiles() {
        // Both axes are present, so the missing BTN_TOOL_FINGER alone is what gets this recording
        // refused.
        TReplay notATouchpad(Description({KEY_A}, {{ABS_X, 0, 10}, {ABS_Y, 0, 10}}));
        QCOMPARE(ErrorOf([&] { notATouchpad.Device->Open(); }),
                 notATouchpad.FileName() +
                     " is not a touchpad recording: it needs absolute X and Y axes and "
                     "BTN_TOOL_FINGER");
        TReplay malformed(TouchpadDescription() + "E: 0.000000 0003\n");
        QCOMPARE(ErrorOf([&] { malformed.Device->Open(); }),
                 malformed.FileName() + ", line 21: E: needs <seconds>.<microseconds> <type> "
                                        "<code> <value>");
    }

    void ReplaysFramesInOrderFromTheStartOfEachStart() {
        TReplay replay(ReplayFixture());
        replay.Open();
        replay.RecordPackets();
        replay.Device->Start();
        replay.Device->Acquire();
        QVERIFY(replay.Device->Started() && replay.Device->Acquired());
        QTRY_COMPARE(replay.Xs, (QList<int>{100, 110, 120, 130, 140}));
        // A step is the time since the packet before, so the first is 0 and five packets give four
        // steps of 10.
        QCOMPARE(replay.Steps, (QList<int>{0, 10, 10, 10, 10}));

        // Undone in the reverse order of Start and Acquire. The lists are emptied so that the
        // second run is compared alone; a replay that went on from where it ended, instead of from
        // X 100, would show.
        replay.Device->Release();
        replay.Device->Stop();
        replay.Xs.clear();
        replay.Steps.clear();
        replay.Device->Start();
        replay.Device->Acquire();
        QTRY_COMPARE(replay.Xs, (QList<int>{100, 110, 120, 130, 140}));
        QCOMPARE(replay.Steps, (QList<int>{0, 10, 10, 10, 10}));
    }

    void ReplayPlaysOnlyWhileAcquired() {
        TReplay replay(ReplayFixture());
        replay.Open();
        replay.RecordPackets();
        replay.Device->Start();
        QTest::qWait(30); // past the whole recording's length
        QVERIFY(replay.Xs.isEmpty());
        // The wait before this must not use up any frames: playing begins with the first one, X
        // 100, once the device is acquired.
        replay.Device->Acquire();
        QTRY_COMPARE(replay.Xs, (QList<int>{100, 110, 120, 130, 140}));
    }

    void ReplayStopsWhenTheHandlerSwitchesThePadOff() {
        // As the pad does on the second button: release and stop inside the packet handler.
        TReplay replay(ReplayFixture(true));
        replay.Open();
        replay.RecordPackets();
        // The packet with X 120 carries the second button, so the device is released and stopped
        // while it is still delivering that packet. The frames with 130 and 140 must then be
        // dropped.
        replay.OnPacket = [&replay](const TTouchpadPacket& packet) {
            if (packet.ButtonState & SecondButton) {
                replay.Device->Release();
                replay.Device->Stop();
            }
        };
        replay.Device->Start();
        replay.Device->Acquire();
        QTRY_COMPARE(replay.Xs, (QList<int>{100, 110, 120}));
        // The comparison above passes as soon as the list matches, so a late packet would go
        // unseen without this wait and the second comparison.
        QTest::qWait(30);
        QCOMPARE(replay.Xs, (QList<int>{100, 110, 120}));
        QVERIFY(!replay.Device->Started() && !replay.Device->Acquired());
    }

    // Every replay input that cannot be played is an error naming the file and what is wrong,
    // reported at once (a FIFO must not block the start).
    void ReportsUnplayableReplays_data() {
        // One of "fifo", "directory" or "file", or a path starting with '/' that is opened as it
        // stands. The text is used for "file" alone.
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
        // Both events are of type 0003, an absolute axis, so nothing ever closes a frame.
        QTest::newRow("no frames")
            << "file" << head + "E: 0.000000 0003 0000 10\nE: 0.000100 0003 0001 20\n"
            << "%1 has no frames: none of its 2 events is a SYN_REPORT";
        // The event line is a SYN_REPORT. It gives the file one complete frame, leaving the range
        // as the only thing wrong.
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
            // The file is closed at the end of this block, which writes out its buffered text
            // before the device opens the path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        TEvdevTouchpad device(path);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(ErrorOf([&] { device.Open(); }), error.arg(path));
        // Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends, so an
        // Open that tried to read either would not be done within a second.
        QVERIFY(clock.elapsed() < 1000);
    }

    void SharedTimestampsKeepTheEventLoopRunning() {
        // 20,000 frames at one timestamp, each costing the handler 20 us: 0.4 s of work that
        // may never block a timer (Escape, SIGTERM) for 100 ms.
        std::string text = TouchpadDescription();
        // These finger-down events make the first packet; with the 20,000 frames below that gives
        // the 20,001 waited for.
        text += EventLines(0, {{EV_KEY, BTN_TOOL_FINGER, 1}, {EV_KEY, BTN_TOUCH, 1}});
        for (int i = 0; i < 20000; ++i)
            text +=
                "E: 0.000000 0003 0000 " + std::to_string(i % 1000) + "\nE: 0.000000 0000 0000 0\n";
        TReplay replay(text);
        replay.Open();
        int packets = 0;
        replay.Device->SetPacketHandler([&](const TTouchpadPacket&) {
            ++packets;
            QElapsedTimer busy;
            busy.start();
            // Spins instead of sleeping, since a sleep this short can last much longer than asked.
            while (busy.nsecsElapsed() < 20000) {
            }
        });
        QElapsedTimer clock;
        qint64 firedAt = -1;
        int packetsWhenFired = 0;
        // Due after about 500 packets (10 ms at 20 us each). If the replay kept the event loop to
        // itself, the timer would fire only after some 400 ms, with all packets counted. The
        // callback needs the event loop, so the clock is already started when it reads it.
        QTimer::singleShot(10, [&] {
            firedAt = clock.elapsed();
            packetsWhenFired = packets;
        });
        clock.start();
        replay.Device->Start();
        replay.Device->Acquire();
        QTRY_VERIFY_WITH_TIMEOUT(packets == 20001, 10000);
        // Still -1 if the timer never fired, which would otherwise pass the limit below.
        QVERIFY(firedAt >= 0);
        QVERIFY2(firedAt < 100, qPrintable(QString::number(firedAt)));
        // Fewer packets than the total proves that the timer ran between packets and not after the
        // last one.
        QVERIFY2(packetsWhenFired < 20001, qPrintable(QString::number(packetsWhenFired)));
    }

    void GivesEachPacketWithItsContacts() {
        TReplay replay(ReplayFixture());
        replay.Open();
        QList<int> xs;
        TTouchpadPacket last;
        replay.Device->SetPacketHandler([&](const TTouchpadPacket& packet) {
            const std::span<const TTouchContact> contacts = packet.ContactList();
            // A failed QCOMPARE returns only from this handler, before X is added, so the list
            // below stays short as well and the test cannot pass by accident.
            QCOMPARE(contacts.size(), std::size_t{1});
            QCOMPARE(contacts[0].Slot, 0);
            QCOMPARE(contacts[0].Y, 200);
            xs << contacts[0].X;
            // Copied so that the last packet's own fields can be checked after the handler has
            // returned. The contacts are read inside the handler, while the packet they belong to
            // is at hand.
            last = packet;
        });
        replay.Device->Start();
        replay.Device->Acquire();
        QTRY_COMPARE(xs, (QList<int>{100, 110, 120, 130, 140}));
        QCOMPARE(last.X, 140);
        QCOMPARE(last.FingerState, FingerPresent);
        // Pressure 40 is a light touch where 0..255 pads touch at 63: Z 0.
        QCOMPARE(last.Z, 0);
    }
};

QTEST_MAIN(TEvdevTouchpadTest)
#include "test_evdev_touchpad.moc"
