// Z: where it comes from and how it is calibrated, on recordings and small frames.
#include "fixtures/TouchpadFixtures.h"

#include <algorithm>

// Checks how firm a touch is taken to be. Real recordings show that the calibration derived from a
// device's layout keeps light and firm touches apart. Hand-made frames show how the calibration
// follows the pad in use, and what Z is when there is no pressure axis. Both kinds of input go
// through Decode, which turns events into packets; the tests then look at Z alone or compare whole
// packets.
class TTouchpadPressureTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariable("HALUMO_TOUCHPAD_DATA").isEmpty(),
                 "HALUMO_TOUCHPAD_DATA must name tests/data/touchpad");
    }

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
        const TInputRecording recording = LoadRecording(file);
        const TTouchpadLayout layout = TouchpadLayoutOf(recording.Device);
        const double low = ZLowOf(layout);
        const double high = ZHighOf(layout);
        std::vector<double> zs;
        // Z reaches 1 halfway from low to high: with low 25 and high 125, a packet Z of 50 gives
        // 0.5, and 75 or more gives 1. Frames without a touch are left out, as they would shift
        // the quartile.
        for (const TTouchpadPacket& packet : Decode(recording))
            if (Touching(packet))
                zs.push_back(std::clamp(2 * (packet.Z - low) / (high - low), 0.0, 1.0));
        QVERIFY(!zs.empty());
        std::sort(zs.begin(), zs.end());
        // The indexes need the sorted order and a list that is not empty. For 150 frames they pick
        // entries 37 and 75.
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
        // The pads rest 10 below and 10 above the starting value of 60. Without learning, a firm
        // press would be 68 for both: the pad at 70 would be firm at every touch, and the pad at
        // 50 would not get there even at 58.
        for (const int rest : {50, 70}) {
            TFrames frames;
            for (int PointerTouch = 0; PointerTouch < 20; ++PointerTouch) {
                frames.push_back({{EV_KEY, BTN_TOUCH, 1}, {EV_ABS, ABS_PRESSURE, rest}});
                // Evdev sends only what changed, so the pressure is not repeated and holds at rest
                // through these ten frames.
                for (int i = 0; i < 10; ++i)
                    frames.push_back({{EV_ABS, ABS_X, 100 + i}});
                frames.push_back({{EV_KEY, BTN_TOUCH, 0}, {EV_ABS, ABS_PRESSURE, 0}});
            }
            frames.push_back({{EV_KEY, BTN_TOUCH, 1}, {EV_ABS, ABS_PRESSURE, rest}});
            frames.push_back({{EV_ABS, ABS_PRESSURE, rest + 8}});
            const TPackets packets = Decode(layout, frames);
            // Z is in thousandths here: 500 stands for 0.5 and 1000 for 1.
            QCOMPARE(packets[packets.size() - 2].Z, 500);
            QCOMPARE(packets.back().Z, 1000);
        }
    }

    void DecodesZ_data() {
        QTest::addColumn<TTouchpadLayout>("layout");
        QTest::addColumn<TFrames>("frames");
        QTest::addColumn<TPackets>("packets");
        constexpr int F = FingerPresent;

        // XDelta is 510 - 500 in the second packet. A member left out keeps its default, and those
        // named must follow the order of their declaration.
        QTest::newRow("without a pressure axis Z is 1 while touching")
            << NoPressureLayout << TFrames{PointerTouch, {{EV_ABS, ABS_X, 510}}, PointerLift}
            << TPackets{TTouchpadPacket{.FingerState = F, .X = 500, .Y = 200, .Z = 1},
                        TTouchpadPacket{.FingerState = F, .X = 510, .Y = 200, .Z = 1, .XDelta = 10},
                        TTouchpadPacket{.X = 510, .Y = 200}};
        // The second frame gives a contact size of 260 and Z is 260, unscaled. X goes from 300 to
        // 305 in the same frame, hence the XDelta of 5.
        QTest::newRow("no pressure axis: Z from the contact size")
            << FingerCountLayout()
            << TFrames{With(MtTouch, MtLand(0, 1, 300, 200, 50)),
                       {{EV_ABS, ABS_MT_TOUCH_MAJOR, 260}, {EV_ABS, ABS_MT_POSITION_X, 305}}}
            << TPackets{
                   TTouchpadPacket{.FingerState = F, .X = 300, .Y = 200, .Z = 200},
                   TTouchpadPacket{.FingerState = F, .X = 305, .Y = 200, .Z = 260, .XDelta = 5}};
    }

    void DecodesZ() {
        QFETCH(TTouchpadLayout, layout);
        QFETCH(TFrames, frames);
        QFETCH(TPackets, packets);
        QCOMPARE(Describe(Decode(layout, frames)), Describe(packets));
    }
};

QTEST_MAIN(TTouchpadPressureTest)
#include "test_touchpad_pressure.moc"
