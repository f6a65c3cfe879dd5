// Contact tracking (slots, protocol A, the playing contact) and the thumb rules, through the
// decoder's packets.
#include "fixtures/TouchpadFixtures.h"

namespace {

// The contacts of a packet, one line each.
QStringList DescribeContacts(const TTouchpadPacket& packet) {
    // Indexed with the number of the contact's kind, so the names must stand in the order of
    // TContactKind, and a new kind needs a name here too.
    static const char* const kinds[] = {"finger", "thumb", "palm"};
    QStringList lines;
    // Only the first ContactCount entries are read; the array has a fixed size and the rest
    // belongs to no contact of this frame.
    for (int i = 0; i < packet.ContactCount; ++i) {
        const TTouchContact& c = packet.Contacts[static_cast<std::size_t>(i)];
        lines << QString("slot %1 at %2,%3 z %4 %5")
                     .arg(c.Slot)
                     .arg(c.X)
                     .arg(c.Y)
                     .arg(c.Z)
                     .arg(kinds[static_cast<int>(c.Kind)]);
    }
    return lines;
}

using TContactLists = QList<QStringList>;

} // namespace

// Looks at the decoder from two sides. The first tests follow the playing contact, the one whose
// position and steps the packet carries; the later ones follow the list of all contacts with their
// slots and kinds. Hand-made frames show single rules, and the recordings show that the rules hold
// together on real pads.
class TTouchpadContactsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariable("HALUMO_TOUCHPAD_DATA").isEmpty(),
                 "HALUMO_TOUCHPAD_DATA must name tests/data/touchpad");
    }

    // Compares packets around each change of finger. Without the restart, frame 227 would step
    // 2433 - 1960 = 473, though no finger made that move. Steps resume one frame later: 2872 -
    // 2433 = 439 in frame 228 and 3992 - 3794 = 198 in frame 231.
    void RestartsStepsWhenTheSecondContactComesAndGoes() {
        const TPackets decoded =
            Decode(LoadRecording("synaptics-ps2-hp8470p-two-slots-click.evemu"));
        // 227: slot 1 begins and plays (1960 -> 2433); 230: it ends, slot 0 plays again, at 3794
        // (it jumped without a new tracking id): both changes of the playing finger step 0.
        QCOMPARE(
            Describe({decoded[226], decoded[227], decoded[228], decoded[230], decoded[231]}),
            Describe(
                {TTouchpadPacket{.FingerState = FingerPresent,
                                 .X = 1960,
                                 .Y = 4669,
                                 .Z = 1125,
                                 .XDelta = 158,
                                 .YDelta = -17},
                 TTouchpadPacket{.FingerState = FingerPresent, .X = 2433, .Y = 4603, .Z = 1438},
                 TTouchpadPacket{.FingerState = FingerPresent,
                                 .X = 2872,
                                 .Y = 4573,
                                 .Z = 1438,
                                 .XDelta = 439,
                                 .YDelta = -30},
                 TTouchpadPacket{.FingerState = FingerPresent, .X = 3794, .Y = 4582, .Z = 938},
                 TTouchpadPacket{.FingerState = FingerPresent,
                                 .X = 3992,
                                 .Y = 4589,
                                 .Z = 1000,
                                 .XDelta = 198,
                                 .YDelta = 7}}));
        // The click with the finger resting (BTN_TOOL_FINGER, no BTN_TOUCH).
        for (int i = 152; i <= 160; ++i) {
            // The button must come through in all nine frames although the finger counts only as
            // near the pad: a click does not wait for a touch.
            QCOMPARE(decoded[i].ButtonState, PrimaryButton);
            QCOMPARE(decoded[i].FingerState, FingerProximity);
        }
    }

    void FollowsTheLatestContactOnProtocolA() {
        // Contacts in MT units (-4620..5140 by -150..6600), matched from frame to frame.
        const TPackets decoded = Decode(LoadRecording("bcm5974-clickpad-protocol-a.evemu"));
        constexpr int F = FingerPresent;
        constexpr int N = FingerProximity;
        // The packets that are only near, and the first touching one after them, carry a position
        // but no step. Frame 58 is at 870 after 880 and still steps 0; frame 59 is the first to
        // step, by 872 - 870 = 2 and 3658 - 3619 = 39.
        QCOMPARE(Describe({decoded[0], decoded[1], decoded[56], decoded[57], decoded[58],
                           decoded[59], decoded[71]}),
                 Describe({// the first contact is reported before BTN_TOUCH
                           TTouchpadPacket{.FingerState = N, .X = -749, .Y = 5023},
                           TTouchpadPacket{.FingerState = F, .X = -760, .Y = 5017},
                           TTouchpadPacket{
                               .FingerState = F, .X = -1037, .Y = 4928, .XDelta = 2, .YDelta = -4},
                           // a second finger lands, listed first; BTN_TOUCH drops for a frame
                           TTouchpadPacket{.FingerState = N, .X = 880, .Y = 3603},
                           // the newest contact plays from here, from a zero step
                           TTouchpadPacket{.FingerState = F, .X = 870, .Y = 3619},
                           TTouchpadPacket{
                               .FingerState = F, .X = 872, .Y = 3658, .XDelta = 2, .YDelta = 39},
                           // two fingers press: the second button
                           TTouchpadPacket{.FingerState = F,
                                           .ButtonState = SecondButton,
                                           .X = 855,
                                           .Y = 3625,
                                           .Z = 903,
                                           .XDelta = -4,
                                           .YDelta = 1}}));
    }

    void TracksContacts_data() {
        QTest::addColumn<TTouchpadLayout>("layout");
        QTest::addColumn<TFrames>("frames");
        QTest::addColumn<TPackets>("packets");
        constexpr int F = FingerPresent;
        // When the second finger lifts, the first has sent nothing new, so its last place,
        // 210,200, is taken up again with step 0 rather than 210 - 610 = -400. Its next move
        // counts from there: 215 - 210 = 5.
        QTest::newRow("a new finger plays from a zero step; back to the first when it lifts")
            << ClickpadLayout()
            << TFrames{With(MtTouch, MtLand(0, 1, 200, 200, 50)),
                       MtMove(0, 210, 200),
                       With(MtSecond, MtLand(1, 2, 600, 300, 70)),
                       MtMove(1, 610, 300),
                       MtLift(1),
                       MtMove(0, 215, 200)}
            << TPackets{
                   TTouchpadPacket{.FingerState = F, .X = 200, .Y = 200, .Z = 50},
                   TTouchpadPacket{.FingerState = F, .X = 210, .Y = 200, .Z = 50, .XDelta = 10},
                   TTouchpadPacket{.FingerState = F, .X = 600, .Y = 300, .Z = 70},
                   TTouchpadPacket{.FingerState = F, .X = 610, .Y = 300, .Z = 70, .XDelta = 10},
                   TTouchpadPacket{.FingerState = F, .X = 210, .Y = 200, .Z = 50},
                   TTouchpadPacket{.FingerState = F, .X = 215, .Y = 200, .Z = 50, .XDelta = 5}};
        // Protocol A gives no slots, only a list closed item by item with SYN_MT_REPORT. In the
        // second frame 105,100 is 5 away from the known contact, so 500,300 must be the new one
        // although it is listed first. The third frame turns the order round and the newest still
        // plays, stepping 10. The last frame has an empty report: nothing touches, and the packet
        // keeps the last position.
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
            << TPackets{
                   TTouchpadPacket{.FingerState = F, .X = 100, .Y = 100, .Z = 40},
                   TTouchpadPacket{.FingerState = F, .X = 500, .Y = 300, .Z = 70},
                   TTouchpadPacket{.FingerState = F, .X = 510, .Y = 300, .Z = 70, .XDelta = 10},
                   TTouchpadPacket{.X = 510, .Y = 300}};
    }

    void TracksContacts() {
        QFETCH(TTouchpadLayout, layout);
        QFETCH(TFrames, frames);
        QFETCH(TPackets, packets);
        // The frames of a row are decoded together, because which contact plays depends on what
        // landed before.
        QCOMPARE(Describe(Decode(layout, frames)), Describe(packets));
    }

    void RestsThumbs_data() {
        QTest::addColumn<TTouchpadLayout>("layout");
        QTest::addColumn<TFrames>("frames");
        QTest::addColumn<TPackets>("packets");
        constexpr int F = FingerPresent;
        // The thumb plays only while it is alone. The finger takes over with a zero step and then
        // moves by 50 and 10 in each frame; the thumb's shift to 810,485 in the last frame neither
        // takes over nor adds to the step.
        QTest::newRow("a thumb resting in the button area leaves the finger playing")
            << ClickpadLayout()
            << TFrames{With(MtTouch, MtLand(0, 1, 800, 480, 60)),
                       With(MtSecond, MtLand(1, 2, 300, 200, 50)), MtMove(1, 350, 210),
                       // the thumb shifts a little: still resting
                       With(MtMove(0, 810, 485), MtMove(1, 400, 220))}
            << TPackets{
                   TTouchpadPacket{.FingerState = F, .X = 800, .Y = 480, .Z = 60},
                   TTouchpadPacket{.FingerState = F, .X = 300, .Y = 200, .Z = 50},
                   TTouchpadPacket{
                       .FingerState = F, .X = 350, .Y = 210, .Z = 50, .XDelta = 50, .YDelta = 10},
                   TTouchpadPacket{
                       .FingerState = F, .X = 400, .Y = 220, .Z = 50, .XDelta = 50, .YDelta = 10}};
        // Normally the newest contact plays, but one that lands in the button area beside a
        // playing finger does not. X stays at 300 and the next step is 320 - 300 = 20, with no
        // restart in between.
        QTest::newRow("a thumb that lands while the finger plays is left out")
            << ClickpadLayout()
            << TFrames{With(MtTouch, MtLand(0, 1, 300, 200, 50)),
                       With(MtSecond, MtLand(1, 2, 800, 480, 60)), MtMove(0, 320, 200)}
            << TPackets{
                   TTouchpadPacket{.FingerState = F, .X = 300, .Y = 200, .Z = 50},
                   TTouchpadPacket{.FingerState = F, .X = 300, .Y = 200, .Z = 50},
                   TTouchpadPacket{.FingerState = F, .X = 320, .Y = 200, .Z = 50, .XDelta = 20}};
    }

    void RestsThumbs() {
        QFETCH(TTouchpadLayout, layout);
        QFETCH(TFrames, frames);
        QFETCH(TPackets, packets);
        QCOMPARE(Describe(Decode(layout, frames)), Describe(packets));
    }
    // ---- The frame's contacts ----

    // Every contact on the pad in each frame, in slot order, with its kind.
    void ListsEveryContact_data() {
        QTest::addColumn<TTouchpadLayout>("layout");
        QTest::addColumn<TFrames>("frames");
        QTest::addColumn<TContactLists>("contacts");
        TTouchpadLayout plain = ClickpadLayout();
        // The same pad with the thumb rule switched off, so the rows that use it see plain fingers
        // everywhere.
        plain.RestingThumbs = false;
        // Slots 0, 3 and 5 show that numbers need not be consecutive. The palm is marked by the
        // pad's tool type, not by its place, and it is listed although it is no finger. In the
        // last frame only BTN_TOUCH drops: slots 0 and 5 have not been lifted, yet the list is
        // empty.
        QTest::newRow("slots: a finger, a resting thumb, a palm; a lift leaves the others")
            << ClickpadLayout()
            << TFrames{With(MtTouch, MtLand(0, 1, 300, 200, 50)),
                       With(MtSecond, MtLand(3, 2, 800, 480, 60)),
                       With(With(MtLand(5, 3, 500, 100, 90),
                                 {{EV_ABS, ABS_MT_TOOL_TYPE, MT_TOOL_PALM}}),
                            MtMove(0, 310, 200)),
                       MtLift(3),
                       {{EV_KEY, BTN_TOUCH, 0}}}
            << TContactLists{{"slot 0 at 300,200 z 50 finger"},
                             {"slot 0 at 300,200 z 50 finger", "slot 3 at 800,480 z 60 thumb"},
                             {"slot 0 at 310,200 z 50 finger", "slot 3 at 800,480 z 60 thumb",
                              "slot 5 at 500,100 z 90 palm"},
                             {"slot 0 at 310,200 z 50 finger", "slot 5 at 500,100 z 90 palm"},
                             {}};
        // The kind is judged again in each frame: the same contact is a thumb at Y 480 and a
        // finger once it has moved up to 300.
        QTest::newRow("a thumb that moves away is a finger")
            << ClickpadLayout()
            << TFrames{With(MtTouch, MtLand(0, 1, 800, 480, 60)), MtMove(0, 800, 300)}
            << TContactLists{{"slot 0 at 800,480 z 60 thumb"}, {"slot 0 at 800,300 z 60 finger"}};
        QTest::newRow("no resting thumbs: a contact in the button area is a finger")
            << plain << TFrames{With(MtTouch, MtLand(0, 1, 800, 480, 60))}
            << TContactLists{{"slot 0 at 800,480 z 60 finger"}};
        // The last frame reports one contact, at 510,300. It is 10 away from slot 1 and far from
        // slot 0, so it keeps slot 1 and does not move down into the slot that became free.
        QTest::newRow("protocol A: a contact keeps its slot while the reports change order")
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
                       {{EV_ABS, ABS_MT_POSITION_X, 510},
                        {EV_ABS, ABS_MT_POSITION_Y, 300},
                        {EV_ABS, ABS_MT_PRESSURE, 70},
                        {EV_SYN, SYN_MT_REPORT, 0}}}
            << TContactLists{{"slot 0 at 100,100 z 40 finger"},
                             {"slot 0 at 105,100 z 40 finger", "slot 1 at 500,300 z 70 finger"},
                             {"slot 1 at 510,300 z 70 finger"}};
        // In the first frame the finger is only near the pad, which lists nothing. A pad without
        // contact data gives its single pointer as slot 0.
        QTest::newRow("the single-touch pointer is one contact while touching")
            << FixtureLayout
            << TFrames{{{EV_KEY, BTN_TOOL_FINGER, 1}, {EV_ABS, ABS_X, 300}},
                       PointerTouch,
                       PointerLift}
            << TContactLists{{}, {"slot 0 at 500,200 z 40 finger"}, {}};
        // The reading of 8176 comes from slot 0 while slot 1 plays, so readings are held for each
        // contact and not just for the playing one.
        QTest::newRow("a contact's reading far outside the range is held")
            << ClickpadLayout()
            << TFrames{With(MtTouch, MtLand(0, 1, 300, 200, 50)),
                       With(MtSecond, MtLand(1, 2, 600, 200, 50)), MtMove(0, 8176, 200),
                       MtMove(0, 320, 200)}
            << TContactLists{{"slot 0 at 300,200 z 50 finger"},
                             {"slot 0 at 300,200 z 50 finger", "slot 1 at 600,200 z 50 finger"},
                             {"slot 0 at 300,200 z 50 finger", "slot 1 at 600,200 z 50 finger"},
                             {"slot 0 at 320,200 z 50 finger", "slot 1 at 600,200 z 50 finger"}};
        // Slots go to 16, a packet holds 10 contacts: the one that plays is never left out.
        TFrame eleven = MtTouch;
        QStringList listedTen;
        // Goes up by 1 as far as slot 8 and then by 3, which makes 9 + 2 = 11 contacts, one more
        // than fit. They land in one frame, and X is 100 plus the slot so that each line can be
        // told apart.
        for (int slot = 0; slot <= 14; slot += slot < 8 ? 1 : 3) { // 0..8, 11, 14
            eleven = With(eleven, MtLand(slot, slot + 1, 100 + slot, 200, 50));
            if (slot != 11)
                listedTen << QString("slot %1 at %2,200 z 50 finger").arg(slot).arg(100 + slot);
        }
        // Slot 14 landed last and plays, so it takes one of the ten places. The other nine go to
        // the lowest slots, 0 to 8, and slot 11 is the one left out.
        QTest::newRow("more contacts than a packet holds: the playing one and the lowest slots")
            << plain << TFrames{eleven} << TContactLists{listedTen};
    }

    // Makes one list per packet, empty ones included, so a contact that appears a frame early or
    // late fails the comparison as well.
    void ListsEveryContact() {
        QFETCH(TTouchpadLayout, layout);
        QFETCH(TFrames, frames);
        QFETCH(TContactLists, contacts);
        TContactLists listed;
        for (const TTouchpadPacket& packet : Decode(layout, frames))
            listed << DescribeContacts(packet);
        QCOMPARE(listed, contacts);
    }

    // On the multi-finger recordings: the most contacts at once, the frames with two or more,
    // and those with a resting thumb. The playing contact is always among them, at the packet's
    // position, and a protocol A contact keeps its slot while it stays near where it was
    // (a slot's contact may jump: the hp8470p's does).
    void ListsTheContactsOfRecordings_data() {
        // The three numbers are counts over the whole recording. A change in how contacts are
        // matched or thumbs recognised shows up here even if no single packet breaks a rule.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("most");
        QTest::addColumn<int>("several");
        QTest::addColumn<int>("thumbs");
        QTest::newRow("two slots") << "synaptics-ps2-hp8470p-two-slots-click.evemu" << 2 << 3 << 0;
        QTest::newRow("protocol A") << "bcm5974-clickpad-protocol-a.evemu" << 3 << 77 << 0;
        // The counts agree, 45 and 45: as many frames have a resting thumb as have two contacts.
        QTest::newRow("thumb") << "i2c-clickpad-thumb-right-click.yml" << 2 << 45 << 45;
        QTest::newRow("two-finger click")
            << "bluetooth-trackpad-size-two-finger-click.evemu" << 2 << 17 << 0;
        // This pad never lists more than one contact, yet a lone one in the button area is still
        // marked as a thumb, in 121 frames.
        QTest::newRow("single touch") << "synaptics-ps2-clickpad.evemu" << 1 << 0 << 121;
    }

    void ListsTheContactsOfRecordings() {
        QFETCH(QString, file);
        QFETCH(int, most);
        QFETCH(int, several);
        QFETCH(int, thumbs);
        const TInputRecording recording = LoadRecording(file);
        const TTouchpadLayout layout = TouchpadLayoutOf(recording.Device);
        // A fifth of the pad's width is the furthest a contact may go between two frames and still
        // pass as the same one. The subtraction is done in 64 bits, so a wide declared range
        // cannot overflow it.
        const std::int64_t jump = (std::int64_t{layout.X.Maximum} - layout.X.Minimum) / 5;
        int seenMost = 0;
        int seenSeveral = 0;
        int seenThumbs = 0;
        // Starts without contacts, so the first packet has nothing to be compared with.
        TTouchpadPacket last;
        for (const TTouchpadPacket& packet : Decode(recording)) {
            seenMost = std::max(seenMost, packet.ContactCount);
            // Adds 1 for a frame with two or more contacts and 0 otherwise, so it counts frames,
            // not contacts.
            seenSeveral += packet.ContactCount >= 2;
            bool thumb = false;
            bool playing = false;
            for (int i = 0; i < packet.ContactCount; ++i) {
                const TTouchContact& contact = packet.Contacts[static_cast<std::size_t>(i)];
                // Strictly rising slots prove two things at once: the order, and that no slot is
                // listed twice in a packet.
                if (i > 0)
                    QVERIFY(contact.Slot > packet.Contacts[static_cast<std::size_t>(i - 1)].Slot);
                // Kept per frame, so two thumbs in one packet would still count as one frame
                // below.
                thumb |= contact.Kind == TContactKind::ckThumb;
                // The playing contact is recognised by its values: X, Y and Z must all equal those
                // of the packet.
                playing |= contact.X == packet.X && contact.Y == packet.Y && contact.Z == packet.Z;
                for (int j = 0; j < last.ContactCount; ++j) {
                    const TTouchContact& before = last.Contacts[static_cast<std::size_t>(j)];
                    // Finds the same slot in the packet before. A larger jump on a protocol A pad
                    // would mean that two contacts had exchanged their slots. Only X is compared,
                    // and frames without a touch are let through.
                    if (before.Slot == contact.Slot &&
                        layout.Protocol == TContactProtocol::cpReports)
                        QVERIFY2(std::abs(std::int64_t{before.X} - contact.X) <= jump ||
                                     !Touching(packet),
                                 qPrintable(DescribeContacts(packet).join("; ")));
                }
            }
            seenThumbs += thumb;
            // Ties the list to the packet: while touching, the contact that gives the position
            // must be in it; otherwise there must be no contacts at all, even with a finger near
            // the pad.
            if (Touching(packet))
                QVERIFY2(playing,
                         qPrintable(Describe(packet) + ": " + DescribeContacts(packet).join("; ")));
            else
                QCOMPARE(packet.ContactCount, 0);
            // Stored for empty packets too, so a contact that lands after a gap is not measured
            // against one from before it.
            last = packet;
        }
        // Printed before the comparisons, so all three counts can be read even when the first one
        // fails and ends the test.
        qInfo("%s: at most %d contacts, %d frames with several, %d with a thumb", qPrintable(file),
              seenMost, seenSeveral, seenThumbs);
        QCOMPARE(seenMost, most);
        // A negative number in a row means that this count is not checked.
        if (several >= 0)
            QCOMPARE(seenSeveral, several);
        if (thumbs >= 0)
            QCOMPARE(seenThumbs, thumbs);
    }
};

// The test class is declared in this source file, so the moc output has to be included below it.
QTEST_MAIN(TTouchpadContactsTest)
#include "test_touchpad_contacts.moc"
