// The touchpad decoder on real recorded streams and small frames: touches, proximity, steps,
// buttons, a resync, the frame's contacts, and no allocation.
#include "fixtures/TouchpadFixtures.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

// Counts every allocation of the process, so a test can show that decoding allocates nothing.
// The replacements stay out of line: where GCC 14 inlines one into a caller that allocates and
// frees, it takes malloc() and free() for the wrong pair of new and delete
// (-Wmismatched-new-delete).
namespace {
// Constant-initialised, so allocations made by static constructors before main() are counted from
// a valid zero. Atomic because operator new may run on several threads at once.
std::atomic<std::size_t> AllocationCount{0};
}

// The standard library's default array and nothrow forms call this one, so they are counted as
// well. Direct malloc() calls and the over-aligned forms do not pass through here.
[[gnu::noinline]] void* operator new(std::size_t size) {
    ++AllocationCount;
    // malloc(0) may return null, which would look like a failure here, while operator new must
    // return a non-null pointer even for size 0.
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
// Has to be replaced together with operator new: blocks come from malloc() and must go back
// through free(), which accepts null.
[[gnu::noinline]] void operator delete(void* block) noexcept {
    std::free(block);
}
// The compiler may pick the sized form where it knows the type, so both forms must free the same
// way. The size is not needed.
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

// Checks TTouchpadDecoder at two levels. Recordings go through Decode() and are compared by
// counts, runs of packets and the biggest step; short hand-written frames are compared packet by
// packet. The last two tests drive the decoder directly through Feed(), Resync() and Reset(). A
// slot ending in _data fills the table for the slot of the same name, which runs once per row.
class TTouchpadDecoderTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot before the others and skips them if it fails, so a missing data
    // directory gives one clear message. An unset variable also reads as empty.
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariable("HALUMO_TOUCHPAD_DATA").isEmpty(),
                 "HALUMO_TOUCHPAD_DATA must name tests/data/touchpad");
    }

    // What each recording decodes to: one packet per frame, the touches, the primary and second
    // button holds (first and last packet), the frames with a finger only near the pad, and the
    // biggest step of a touch.
    void DecodesRecordings_data() {
        // The column names and types must match the QFETCH lines of DecodesRecordings(), and each
        // row streams its values in this order. Runs hold inclusive packet indexes counted from 0,
        // so {54, 54} is a press seen in a single packet.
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
        // Covers all three buttons: 15-34 primary, 71-90 second. The middle hold has no column;
        // DecodesRecordings() expects it by file name.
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

        const TInputRecording recording = LoadRecording(file);
        const TPackets decoded = Decode(recording);
        // Compared first because the runs below are packet indexes: one frame too many or too few
        // would shift all later ones.
        QCOMPARE(static_cast<int>(decoded.size()), packets);
        QCOMPARE(Runs(decoded, Touching).size(), touches);
        // The button is tested as a bit, so a hold counts even while another button is down.
        QCOMPARE(Runs(decoded, [](auto& p) { return p.ButtonState & PrimaryButton; }), primary);
        QCOMPARE(Runs(decoded, [](auto& p) { return p.ButtonState & SecondButton; }), second);
        // Counts packets, not runs, and compares the whole finger state, so touching packets are
        // left out.
        QCOMPARE(std::count_if(decoded.begin(), decoded.end(),
                               [](auto& p) { return p.FingerState == FingerProximity; }),
                 nearFrames);
        // Largest step on a single axis, not the distance: a step of -30, 40 counts as 40.
        int biggest = 0;
        const TTouchpadLayout layout = TouchpadLayoutOf(recording.Device);
        // A quarter of the declared X range is allowed on either side. A range of 1000 to 5000
        // would give a margin of 1000 and accept 0 to 6000.
        const int margin = (layout.X.Maximum - layout.X.Minimum) / 4;
        for (const TTouchpadPacket& packet : decoded) {
            biggest = std::max({biggest, std::abs(packet.XDelta), std::abs(packet.YDelta)});
            // Steps only within a touch; positions never far outside the declared range.
            if (!Touching(packet))
                QCOMPARE(packet.XDelta | packet.YDelta, 0);
            // Packets without a finger are checked too, since a lift keeps the last position.
            QVERIFY2(packet.X >= layout.X.Minimum - margin && packet.X <= layout.X.Maximum + margin,
                     qPrintable(Describe(packet)));
        }
        const TRuns middle = Runs(decoded, [](auto& p) { return p.ButtonState & MiddleButton; });
        // Recordings other than the bcm5974 one must show no middle button at all.
        const TRuns expectedMiddle = file.startsWith("bcm5974") ? TRuns{{116, 137}} : TRuns{};
        QCOMPARE(middle, expectedMiddle);
        // Compared exactly, so the test also fails if real fast movement is cut short, not only if
        // a false jump gets in.
        QCOMPARE(biggest, maxStep);
    }

    // A held click must neither end early nor stop the movement, as in a drag. The times are
    // indexed like the packets, one per packet.
    void ClickpadHoldsLastWhileTheFingerMoves() {
        std::vector<std::int64_t> times;
        const TPackets decoded = Decode(LoadRecording("synaptics-ps2-clickpad.evemu"), &times);
        const TRuns holds = Runs(decoded, [](auto& p) { return p.ButtonState & PrimaryButton; });
        // Must hold before the loop, which indexes the two expected durations by hold.
        QCOMPARE(holds.size(), 2);
        const QList<int> expectedMs{2158, 1239};
        for (int i = 0; i < holds.size(); ++i) {
            const auto [first, last] = holds[i];
            // The times are in microseconds; the division drops the rest, so 2158999 still reads
            // as 2158 ms.
            QCOMPARE((times[last] - times[first]) / 1000, expectedMs[i]);
            // Sums the absolute steps of both axes, so movement back and forth adds up instead of
            // cancelling out.
            int moved = 0;
            for (int j = first; j <= last; ++j) {
                QVERIFY(Touching(decoded[j]));
                moved += std::abs(decoded[j].XDelta) + std::abs(decoded[j].YDelta);
            }
            QVERIFY2(moved > 500, qPrintable(QString::number(moved)));
        }
    }

    // Each inner list is one frame of type, code and value, and one packet is expected for each.
    // Fields not named in an expected packet keep their defaults, so a missing XDelta or YDelta
    // asserts that there is no step.
    void DecodesFrames_data() {
        QTest::addColumn<TTouchpadLayout>("layout");
        QTest::addColumn<TFrames>("frames");
        QTest::addColumn<TPackets>("packets");
        constexpr int F = FingerPresent;
        constexpr int N = FingerProximity;

        // The order of axes within a frame does not matter: the last frame gives 505 - 510 = -5
        // and 190 - 200 = -10.
        QTest::newRow("steps within a touch, none on its first frame")
            << FixtureLayout
            << TFrames{PointerTouch,
                       {{EV_ABS, ABS_X, 510}},
                       {{EV_ABS, ABS_Y, 190}, {EV_ABS, ABS_X, 505}}}
            << TPackets{
                   TTouchpadPacket{.FingerState = F, .X = 500, .Y = 200, .Z = 40},
                   TTouchpadPacket{.FingerState = F, .X = 510, .Y = 200, .Z = 40, .XDelta = 10},
                   TTouchpadPacket{
                       .FingerState = F, .X = 505, .Y = 190, .Z = 40, .XDelta = -5, .YDelta = -10}};
        // The lift packet keeps X and Y but drops the finger and Z. The final -10 is measured from
        // the new touch at 500.
        QTest::newRow("a lift ends the touch, the next starts without a step")
            << FixtureLayout
            << TFrames{PointerTouch, PointerLift, PointerTouch, {{EV_ABS, ABS_X, 490}}}
            << TPackets{
                   TTouchpadPacket{.FingerState = F, .X = 500, .Y = 200, .Z = 40},
                   TTouchpadPacket{.X = 500, .Y = 200},
                   TTouchpadPacket{.FingerState = F, .X = 500, .Y = 200, .Z = 40},
                   TTouchpadPacket{.FingerState = F, .X = 490, .Y = 200, .Z = 40, .XDelta = -10}};
        // Moving from 300 to 320 near the pad gives no step, and neither does landing at 330. Only
        // 335 - 330 = 5 counts.
        QTest::newRow("a finger near the pad is no touch")
            << FixtureLayout
            << TFrames{{{EV_KEY, BTN_TOOL_FINGER, 1}, {EV_ABS, ABS_X, 300}, {EV_ABS, ABS_Y, 100}},
                       {{EV_ABS, ABS_X, 320}},
                       {{EV_KEY, BTN_TOUCH, 1}, {EV_ABS, ABS_X, 330}},
                       {{EV_ABS, ABS_X, 335}}}
            << TPackets{TTouchpadPacket{.FingerState = N, .X = 300, .Y = 100},
                        TTouchpadPacket{.FingerState = N, .X = 320, .Y = 100},
                        TTouchpadPacket{.FingerState = F, .X = 330, .Y = 100},
                        TTouchpadPacket{.FingerState = F, .X = 335, .Y = 100, .XDelta = 5}};
        // The finger count changes while BTN_TOUCH stays down. The jumps 500 to 800 and 810 to 400
        // come from another finger being followed, so they must not become steps of 300 and -410.
        QTest::newRow("a second finger restarts the steps")
            << FixtureLayout
            << TFrames{PointerTouch,
                       {{EV_KEY, BTN_TOOL_FINGER, 0},
                        {EV_KEY, BTN_TOOL_DOUBLETAP, 1},
                        {EV_ABS, ABS_X, 800}},
                       {{EV_ABS, ABS_X, 810}},
                       {{EV_KEY, BTN_TOOL_FINGER, 1},
                        {EV_KEY, BTN_TOOL_DOUBLETAP, 0},
                        {EV_ABS, ABS_X, 400}}}
            << TPackets{
                   TTouchpadPacket{.FingerState = F, .X = 500, .Y = 200, .Z = 40},
                   TTouchpadPacket{.FingerState = F, .X = 800, .Y = 200, .Z = 40},
                   TTouchpadPacket{.FingerState = F, .X = 810, .Y = 200, .Z = 40, .XDelta = 10},
                   TTouchpadPacket{.FingerState = F, .X = 400, .Y = 200, .Z = 40}};
        // Here neither BTN_TOUCH nor the finger count changes; the new id alone must keep the jump
        // from 500 to 900 from becoming a step of 400.
        QTest::newRow("a new tracking id restarts the steps")
            << FixtureLayout
            << TFrames{PointerTouch,
                       {{EV_ABS, ABS_MT_TRACKING_ID, 7}, {EV_ABS, ABS_X, 900}},
                       {{EV_ABS, ABS_X, 905}}}
            << TPackets{
                   TTouchpadPacket{.FingerState = F, .X = 500, .Y = 200, .Z = 40},
                   TTouchpadPacket{.FingerState = F, .X = 900, .Y = 200, .Z = 40},
                   TTouchpadPacket{.FingerState = F, .X = 905, .Y = 200, .Z = 40, .XDelta = 5}};
        // The state carries over between frames: 1, then 1 + 2 = 3, then 2 + 4 = 6 once left is
        // released. BTN_0 sets no bit, and no finger is needed for a button.
        QTest::newRow("buttons: left, right, middle in bits 0, 1, 2")
            << FixtureLayout
            << TFrames{{{EV_KEY, BTN_LEFT, 1}},
                       {{EV_KEY, BTN_RIGHT, 1}},
                       {{EV_KEY, BTN_MIDDLE, 1}, {EV_KEY, BTN_LEFT, 0}},
                       {{EV_KEY, BTN_0, 1}, {EV_KEY, BTN_RIGHT, 0}, {EV_KEY, BTN_MIDDLE, 0}}}
            << TPackets{TTouchpadPacket{.ButtonState = 1}, TTouchpadPacket{.ButtonState = 3},
                        TTouchpadPacket{.ButtonState = 6}, TTouchpadPacket{}};
        // The packet takes the X that follows SYN_DROPPED, but not the step of 200 from the last
        // reported position. Steps resume from 700.
        QTest::newRow("lost events restart the steps")
            << FixtureLayout
            << TFrames{PointerTouch,
                       {{EV_ABS, ABS_X, 520}, {EV_SYN, SYN_DROPPED, 0}, {EV_ABS, ABS_X, 700}},
                       {{EV_ABS, ABS_X, 710}}}
            << TPackets{
                   TTouchpadPacket{.FingerState = F, .X = 500, .Y = 200, .Z = 40},
                   TTouchpadPacket{.FingerState = F, .X = 700, .Y = 200, .Z = 40},
                   TTouchpadPacket{.FingerState = F, .X = 710, .Y = 200, .Z = 40, .XDelta = 10}};
        // SYN_MT_REPORT separates contacts and must not end the frame, so the two of them still
        // lead to one packet. Only ABS_X moves the position, by 2.
        QTest::newRow("protocol A contacts and MT axes are not followed")
            << FixtureLayout
            << TFrames{PointerTouch,
                       {{EV_ABS, ABS_MT_POSITION_X, -3000},
                        {EV_SYN, SYN_MT_REPORT, 0},
                        {EV_ABS, ABS_MT_POSITION_X, 4000},
                        {EV_SYN, SYN_MT_REPORT, 0},
                        {EV_ABS, ABS_X, 502}}}
            << TPackets{
                   TTouchpadPacket{.FingerState = F, .X = 500, .Y = 200, .Z = 40},
                   TTouchpadPacket{.FingerState = F, .X = 502, .Y = 200, .Z = 40, .XDelta = 2}};
        // The true difference is 4294967295, which does not fit an int, so the largest int is
        // expected. The lowest int is written as a subtraction because 2147483648 is no int
        // literal.
        QTest::newRow("steps saturate instead of overflowing")
            << TTouchpadLayout{}
            << TFrames{{{EV_KEY, BTN_TOUCH, 1}, {EV_ABS, ABS_X, -2147483647 - 1}},
                       {{EV_ABS, ABS_X, 2147483647}}}
            << TPackets{TTouchpadPacket{.FingerState = F, .X = -2147483647 - 1, .Z = 1},
                        TTouchpadPacket{
                            .FingerState = F, .X = 2147483647, .Z = 1, .XDelta = 2147483647}};
        // Minimum and maximum are equal. The touch that the other rows see at 500, 200 is expected
        // at 5, 5, while Z stays 40 although its range is 0 to 0.
        QTest::newRow("an equal range does not divide or crash")
            << TTouchpadLayout{{true, 5, 5}, {true, 5, 5}, {true, 0, 0}}
            << TFrames{PointerTouch, {{EV_ABS, ABS_X, 5}}}
            << TPackets{TTouchpadPacket{.FingerState = F, .X = 5, .Y = 5, .Z = 40},
                        TTouchpadPacket{.FingerState = F, .X = 5, .Y = 5, .Z = 40}};
    }

    // Comparing through Describe() makes a failure print readable text; only what Describe()
    // writes is compared.
    void DecodesFrames() {
        QFETCH(TTouchpadLayout, layout);
        QFETCH(TFrames, frames);
        QFETCH(TPackets, packets);
        QCOMPARE(Describe(Decode(layout, frames)), Describe(packets));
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
        // The packet is current right after Resync(), with no SYN_REPORT needed. The jump from the
        // reported X 100 to 600 leaves both steps at 0.
        QCOMPARE(Describe(decoder.Packet()),
                 Describe(TTouchpadPacket{.FingerState = FingerPresent,
                                          .ButtonState = PrimaryButton | MiddleButton,
                                          .X = 600,
                                          .Y = 300,
                                          .Z = 90}));
        // The step is measured from the resynced 600, giving 20; from the overtaken 150 it would
        // be 470.
        decoder.Feed(EV_ABS, ABS_X, 620);
        QVERIFY(decoder.Feed(EV_SYN, SYN_REPORT, 0));
        QCOMPARE(decoder.Packet().XDelta, 20);
        // After a reset an empty frame still completes, and its packet has no finger, button or
        // position left from before.
        decoder.Reset();
        QVERIFY(decoder.Feed(EV_SYN, SYN_REPORT, 0));
        QCOMPARE(Describe(decoder.Packet()), Describe(TTouchpadPacket{}));
    }

    void DecodesWithoutAllocating() {
        const TInputRecording recording = LoadRecording("synaptics-ps2-clickpad.evemu");
        TTouchpadDecoder decoder(TouchpadLayoutOf(recording.Device));
        int frames = 0;
        // Read only after the recording is loaded and the decoder built, so that their allocations
        // do not count.
        const std::size_t before = AllocationCount;
        // Calls Feed() directly, because Decode() collects packets in a container. Feed() returns
        // true when a frame is complete, which adds 1 to the count.
        for (const TRecordedEvent& event : recording.Events)
            frames += decoder.Feed(event.Type, event.Code, event.Value);
        QCOMPARE(AllocationCount - before, std::size_t{0});
        // The same packet count as in the clickpad row. It shows that the whole recording was
        // decoded, so the zero above does not come from an empty loop.
        QCOMPARE(frames, 1302);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included here,
// after the definition it refers to.
QTEST_MAIN(TTouchpadDecoderTest)
#include "test_touchpad_decoder.moc"
