// Readings far outside the declared range are held, not played.
#include "fixtures/TouchpadFixtures.h"

// Each test decodes a series of frames and compares the packets, one per frame. A held reading
// must leave the axis where it was, with step 0, and the next accepted reading must step from that
// held place.
class TTouchpadAxisFilterTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Qt runs this before the other tests and skips them all if it fails, so an unset variable
        // is reported once and clearly.
        QVERIFY2(!qEnvironmentVariable("HALUMO_TOUCHPAD_DATA").isEmpty(),
                 "HALUMO_TOUCHPAD_DATA must name tests/data/touchpad");
    }

    void HoldsTheOutOfRangeMarker() {
        // X goes 5954 -> 8176 (past the right edge) for 60 frames, then comes back at 5943.
        const TPackets decoded =
            Decode(LoadRecording("synaptics-ps2-singletouch-out-of-range.evemu"));
        QCOMPARE(decoded[83].X, 5954);
        int yMoved = 0;
        // Frames 84 to 143 are the 60 with the marker. X keeps the last accepted 5954 and steps 0,
        // and the finger still counts as touching: a held axis must not look like a lift.
        for (int i = 84; i <= 143; ++i) {
            QCOMPARE(decoded[i].X, 5954);
            QCOMPARE(decoded[i].XDelta, 0);
            QVERIFY(Touching(decoded[i]));
            yMoved += std::abs(decoded[i].YDelta);
        }
        // Adds up absolute steps, so movements up and down do not cancel out.
        QVERIFY(yMoved > 100); // the other axis goes on moving
        // The step is taken from the held place: 5943 - 5954 = -11. Counted from the marker it
        // would be 5943 - 8176 = -2233, a violent jump.
        QCOMPARE(Describe(decoded[144]), Describe(TTouchpadPacket{.FingerState = FingerPresent,
                                                                  .X = 5943,
                                                                  .Y = 2472,
                                                                  .Z = 313,
                                                                  .XDelta = -11,
                                                                  .YDelta = -29}));
        // BTN_TOOL_FINGER comes three frames before BTN_TOUCH: near, not touching, no steps; the
        // touch lands lightly (pressure 32 and 35, well below this make's typical 60).
        QCOMPARE(Describe({decoded[0], decoded[2], decoded[3], decoded[4]}),
                 Describe({TTouchpadPacket{.FingerState = FingerProximity, .X = 5413, .Y = 2743},
                           TTouchpadPacket{.FingerState = FingerProximity, .X = 5325, .Y = 2675},
                           TTouchpadPacket{.FingerState = FingerPresent, .X = 5316, .Y = 2677},
                           TTouchpadPacket{.FingerState = FingerPresent,
                                           .X = 5314,
                                           .Y = 2686,
                                           .XDelta = -2,
                                           .YDelta = 9}}));
    }

    void HoldsOutliers_data() {
        QTest::addColumn<TTouchpadLayout>("layout");
        QTest::addColumn<TFrames>("frames");
        QTest::addColumn<TPackets>("packets");
        constexpr int F = FingerPresent;

        // 5000 is dropped and X stays at 500, so 510 gives a step of 10.
        QTest::newRow("a one-frame spike is held, the next reading steps from before it")
            << FixtureLayout
            << TFrames{PointerTouch, {{EV_ABS, ABS_X, 5000}}, {{EV_ABS, ABS_X, 510}}}
            << TPackets{
                   TTouchpadPacket{.FingerState = F, .X = 500, .Y = 200, .Z = 40},
                   TTouchpadPacket{.FingerState = F, .X = 500, .Y = 200, .Z = 40},
                   TTouchpadPacket{.FingerState = F, .X = 510, .Y = 200, .Z = 40, .XDelta = 10}};
        // -126 is held and -125 passes, so the limit itself still counts as valid. The large step
        // of -325 is simply -125 - 200.
        QTest::newRow("a spike below the range is held as well")
            << FixtureLayout
            << TFrames{PointerTouch, {{EV_ABS, ABS_Y, -126}}, {{EV_ABS, ABS_Y, -125}}}
            << TPackets{
                   TTouchpadPacket{.FingerState = F, .X = 500, .Y = 200, .Z = 40},
                   TTouchpadPacket{.FingerState = F, .X = 500, .Y = 200, .Z = 40},
                   TTouchpadPacket{.FingerState = F, .X = 500, .Y = -125, .Z = 40, .YDelta = -325}};
        // The right edge is 1000, so the limit is 1000 + 250 = 1250. That reading is played as it
        // is, not moved to the edge, and 1251 is held at 1250 with step 0.
        QTest::newRow("readings within a quarter of the width beyond the range pass")
            << FixtureLayout
            << TFrames{PointerTouch, {{EV_ABS, ABS_X, 1250}}, {{EV_ABS, ABS_X, 1251}}}
            << TPackets{
                   TTouchpadPacket{.FingerState = F, .X = 500, .Y = 200, .Z = 40},
                   TTouchpadPacket{.FingerState = F, .X = 1250, .Y = 200, .Z = 40, .XDelta = 750},
                   TTouchpadPacket{.FingerState = F, .X = 1250, .Y = 200, .Z = 40}};
        // A new contact has no earlier reading to hold, so 8176 becomes the edge, 1000. The next
        // reading steps from there: 990 - 1000 = -10.
        QTest::newRow("a contact that starts past the edge is put on the edge")
            << FixtureLayout
            << TFrames{{{EV_KEY, BTN_TOOL_FINGER, 1},
                        {EV_KEY, BTN_TOUCH, 1},
                        {EV_ABS, ABS_X, 8176}},
                       {{EV_ABS, ABS_X, 990}}}
            << TPackets{TTouchpadPacket{.FingerState = F, .X = 1000},
                        TTouchpadPacket{.FingerState = F, .X = 990, .XDelta = -10}};
    }

    void HoldsOutliers() {
        QFETCH(TTouchpadLayout, layout);
        QFETCH(TFrames, frames);
        QFETCH(TPackets, packets);
        // Both sides are turned into text first, so a failure prints the packets themselves.
        QCOMPARE(Describe(Decode(layout, frames)), Describe(packets));
    }
};

QTEST_MAIN(TTouchpadAxisFilterTest)
#include "test_touchpad_axis_filter.moc"
