// The buttons of a packet: a clickpad's software buttons by area or by finger count.
#include "fixtures/TouchpadFixtures.h"

// Contacts land with slot, tracking id, X, Y and pressure, and move with slot, X and Y. Each row
// lists one packet per frame, so a button must appear in exactly the frames between press and
// release, while the position goes on following the playing finger.
class TTouchpadButtonsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariable("HALUMO_TOUCHPAD_DATA").isEmpty(),
                 "HALUMO_TOUCHPAD_DATA must name tests/data/touchpad");
    }

    void MakesSoftButtons_data() {
        QTest::addColumn<TTouchpadLayout>("layout");
        QTest::addColumn<TFrames>("frames");
        QTest::addColumn<TPackets>("packets");
        constexpr int F = FingerPresent;
        // The second contact lands in the button area and presses there while the first finger
        // plays. The button follows from the place of that contact, but X and Y stay at 300,200,
        // and its small move during the press changes neither.
        QTest::newRow("a press in the bottom-right area is the second button")
            << ClickpadLayout()
            << TFrames{With(MtTouch, MtLand(0, 1, 300, 200, 50)),
                       With(MtSecond, MtLand(1, 2, 800, 480, 60)), Press, MtMove(1, 801, 481),
                       Release}
            << TPackets{
                   TTouchpadPacket{.FingerState = F, .X = 300, .Y = 200, .Z = 50},
                   TTouchpadPacket{.FingerState = F, .X = 300, .Y = 200, .Z = 50},
                   TTouchpadPacket{
                       .FingerState = F, .ButtonState = SecondButton, .X = 300, .Y = 200, .Z = 50},
                   TTouchpadPacket{
                       .FingerState = F, .ButtonState = SecondButton, .X = 300, .Y = 200, .Z = 50},
                   TTouchpadPacket{.FingerState = F, .X = 300, .Y = 200, .Z = 50}};
        // With no other finger on the pad, the contact in the button area does both jobs: it gives
        // the position and chooses the button.
        QTest::newRow("a lone finger pressing the bottom-right area: the second button")
            << ClickpadLayout() << TFrames{With(MtTouch, MtLand(0, 1, 900, 490, 60)), Press}
            << TPackets{
                   TTouchpadPacket{.FingerState = F, .X = 900, .Y = 490, .Z = 60},
                   TTouchpadPacket{
                       .FingerState = F, .ButtonState = SecondButton, .X = 900, .Y = 490, .Z = 60}};
        // The area is looked up for each press. The same finger presses at X 100 for the primary
        // button, moves 400 to the right with the button up, and presses at X 500 for the middle
        // one.
        QTest::newRow("bottom-left is the primary button, the middle area the middle one")
            << ClickpadLayout()
            << TFrames{With(MtTouch, MtLand(0, 1, 100, 480, 60)), Press, Release,
                       MtMove(0, 500, 480), Press}
            << TPackets{
                   TTouchpadPacket{.FingerState = F, .X = 100, .Y = 480, .Z = 60},
                   TTouchpadPacket{
                       .FingerState = F, .ButtonState = PrimaryButton, .X = 100, .Y = 480, .Z = 60},
                   TTouchpadPacket{.FingerState = F, .X = 100, .Y = 480, .Z = 60},
                   TTouchpadPacket{.FingerState = F, .X = 500, .Y = 480, .Z = 60, .XDelta = 400},
                   TTouchpadPacket{
                       .FingerState = F, .ButtonState = MiddleButton, .X = 500, .Y = 480, .Z = 60}};
        // X is 800, as for the second button in the first row, but Y 200 lies above the button
        // area, so the place to the right has no effect.
        QTest::newRow("a press elsewhere is the primary button")
            << ClickpadLayout() << TFrames{With(MtTouch, MtLand(0, 1, 800, 200, 60)), Press}
            << TPackets{TTouchpadPacket{.FingerState = F, .X = 800, .Y = 200, .Z = 60},
                        TTouchpadPacket{.FingerState = F,
                                        .ButtonState = PrimaryButton,
                                        .X = 800,
                                        .Y = 200,
                                        .Z = 60}};
        // The pad reports the right button itself here, so the finger's place, which would give
        // the primary button, is not consulted.
        QTest::newRow("a pad's own BTN_RIGHT is the second button")
            << ClickpadLayout()
            << TFrames{With(MtTouch, MtLand(0, 1, 300, 200, 60)), {{EV_KEY, BTN_RIGHT, 1}}}
            << TPackets{
                   TTouchpadPacket{.FingerState = F, .X = 300, .Y = 200, .Z = 60},
                   TTouchpadPacket{
                       .FingerState = F, .ButtonState = SecondButton, .X = 300, .Y = 200, .Z = 60}};
        // Every finger counts, wherever it is. Each newly landed finger takes over the position
        // with a zero step, so X goes 300, 500, 700 without an XDelta. In this layout a landing
        // pressure of 50 comes out as Z 200, where the clickpad layout above gives 50.
        QTest::newRow("click by finger count: one finger primary, two second, three middle")
            << FingerCountLayout()
            << TFrames{With(MtTouch, MtLand(0, 1, 300, 200, 50)),
                       Press,
                       Release,
                       With(MtSecond, MtLand(1, 2, 500, 200, 50)),
                       Press,
                       Release,
                       MtLand(2, 3, 700, 200, 50),
                       Press}
            << TPackets{
                   TTouchpadPacket{.FingerState = F, .X = 300, .Y = 200, .Z = 200},
                   TTouchpadPacket{.FingerState = F,
                                   .ButtonState = PrimaryButton,
                                   .X = 300,
                                   .Y = 200,
                                   .Z = 200},
                   TTouchpadPacket{.FingerState = F, .X = 300, .Y = 200, .Z = 200},
                   TTouchpadPacket{.FingerState = F, .X = 500, .Y = 200, .Z = 200},
                   TTouchpadPacket{
                       .FingerState = F, .ButtonState = SecondButton, .X = 500, .Y = 200, .Z = 200},
                   TTouchpadPacket{.FingerState = F, .X = 500, .Y = 200, .Z = 200},
                   TTouchpadPacket{.FingerState = F, .X = 700, .Y = 200, .Z = 200},
                   TTouchpadPacket{.FingerState = F,
                                   .ButtonState = MiddleButton,
                                   .X = 700,
                                   .Y = 200,
                                   .Z = 200}};
        // Two contacts are down, but the one at 800,480 rests in the button area and is left out
        // of the count. One finger remains, so the press is primary and not second. Before the
        // finger lands, the thumb is the only contact and gives the position.
        QTest::newRow("a resting thumb does not count as a finger of the click")
            << FingerCountLayout()
            << TFrames{With(MtTouch, MtLand(0, 1, 800, 480, 50)),
                       With(MtSecond, MtLand(1, 2, 300, 200, 50)), Press}
            << TPackets{TTouchpadPacket{.FingerState = F, .X = 800, .Y = 480, .Z = 200},
                        TTouchpadPacket{.FingerState = F, .X = 300, .Y = 200, .Z = 200},
                        TTouchpadPacket{.FingerState = F,
                                        .ButtonState = PrimaryButton,
                                        .X = 300,
                                        .Y = 200,
                                        .Z = 200}};
    }

    void MakesSoftButtons() {
        QFETCH(TTouchpadLayout, layout);
        QFETCH(TFrames, frames);
        QFETCH(TPackets, packets);
        // Decodes the whole row in one go, as buttons and contacts carry over from frame to frame,
        // and compares as text so that a failure shows the packets.
        QCOMPARE(Describe(Decode(layout, frames)), Describe(packets));
    }
};

QTEST_MAIN(TTouchpadButtonsTest)
#include "test_touchpad_buttons.moc"
