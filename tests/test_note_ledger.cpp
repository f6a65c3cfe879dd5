// What a lane's ledger lets reach a receiver that goes and comes back (a synth that quits and
// starts again, a MIDI interface unplugged and plugged in, a server that restarts): the notes
// sounding there when it went are ended once it is reached again, one note off each on its own
// channel and note, before anything newer, and nothing is sent for a note it did not hear. What
// found the queue full is owed: every note off, and each controller's and wheel's last value.

#include "base/MidiMessages.h"
#include "platform/linux/midi/NoteLedger.h"

#include <QStringList>
#include <QtTest>

#include <climits>

namespace {

// A lane as the outputs run it: a message reaches the receiver only while connected, a note off
// only for a note that sounds there. Heard lists what each receiver got ("90 3c 7f"); a change
// to another receiver is shown as "|".
struct TLaneModel {
    TSoundingNotes Notes;
    bool Reached = true;
    QStringList Heard;

    static QString Text(std::uint32_t word) {
        return QString("%1 %2 %3")
            .arg(ShortMessageByte(word, 0), 2, 16, QChar('0'))
            .arg(ShortMessageByte(word, 1), 2, 16, QChar('0'))
            .arg(ShortMessageByte(word, 2), 2, 16, QChar('0'));
    }
    void Send(std::uint32_t word) {
        if (!Reached || !Notes.Allows(word))
            return;
        Heard << Text(word);
        Notes.Sent(word);
    }
    // Reached again, with room for that many messages at the receiver.
    bool Back(int room) {
        Reached = true;
        return Notes.EndLost([&](std::uint32_t noteOff) {
            if (room == 0)
                return false;
            --room;
            Heard << Text(noteOff);
            return true;
        });
    }
};

std::uint32_t Parse(const QString& step) {
    const QStringList bytes = step.split(' ');
    return PackShortMessage(bytes[0].toUInt(nullptr, 16), bytes[1].toUInt(nullptr, 16),
                            bytes[2].toUInt(nullptr, 16));
}

} // namespace

class TNoteLedgerTest : public QObject {
    Q_OBJECT
private slots:
    void ReceiverGoneAndBack_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<bool>("allEnded"); // nothing is left owed at the end
        // Steps: a message sent ("90 3c 7f"); "gone": the receiver is lost; "back": reached
        // again ("back 1": with room for one message only); "other": the lane now leads to
        // another receiver, reached.
        QTest::newRow("held, gone, back") << QStringList{"90 3c 7f", "gone", "back"}
                                          << QStringList{"90 3c 7f", "80 3c 00"} << true;
        QTest::newRow("released while gone") << QStringList{"90 3c 7f", "gone", "80 3c 40", "back"}
                                             << QStringList{"90 3c 7f", "80 3c 00"} << true;
        QTest::newRow("released after it is back: no second note off")
            << QStringList{"90 3c 7f", "gone", "back", "80 3c 40"}
            << QStringList{"90 3c 7f", "80 3c 00"} << true;
        QTest::newRow("released by a note on of velocity 0 while gone")
            << QStringList{"93 3c 7f", "gone", "93 3c 00", "back"}
            << QStringList{"93 3c 7f", "83 3c 00"} << true;
        QTest::newRow("ended before it went: nothing more")
            << QStringList{"90 3c 7f", "80 3c 40", "gone", "back"}
            << QStringList{"90 3c 7f", "80 3c 40"} << true;
        QTest::newRow("each note on its own channel")
            << QStringList{"90 3c 7f", "9f 3c 7f", "91 40 01", "gone", "back"}
            << QStringList{"90 3c 7f", "9f 3c 7f", "91 40 01", "80 3c 00", "81 40 00", "8f 3c 00"}
            << true;
        QTest::newRow("a note struck twice ends twice")
            << QStringList{"90 3c 7f", "90 3c 7f", "gone", "back"}
            << QStringList{"90 3c 7f", "90 3c 7f", "80 3c 00", "80 3c 00"} << true;
        QTest::newRow("played while gone: never heard, never ended")
            << QStringList{"gone", "90 3e 7f", "back", "80 3e 40"} << QStringList{} << true;
        QTest::newRow("gone twice before it is back")
            << QStringList{"90 3c 7f", "gone", "gone", "back"}
            << QStringList{"90 3c 7f", "80 3c 00"} << true;
        QTest::newRow("gone, back, gone, back")
            << QStringList{"90 3c 7f", "gone", "back", "90 3e 7f", "gone", "back"}
            << QStringList{"90 3c 7f", "80 3c 00", "90 3e 7f", "80 3e 00"} << true;
        QTest::newRow("held again after it is back, then gone again")
            << QStringList{"90 3c 7f", "gone", "90 3c 7f", "back", "90 3c 7f", "gone", "back"}
            << QStringList{"90 3c 7f", "80 3c 00", "90 3c 7f", "80 3c 00"} << true;
        QTest::newRow("no room when back: the rest when there is")
            << QStringList{"90 3c 7f", "90 3e 7f", "gone", "back 1", "back"}
            << QStringList{"90 3c 7f", "90 3e 7f", "80 3c 00", "80 3e 00"} << true;
        QTest::newRow("no room at all: still owed")
            << QStringList{"90 3c 7f", "gone", "back 0"} << QStringList{"90 3c 7f"} << false;
        QTest::newRow("another receiver chosen meanwhile hears no end of them")
            << QStringList{"90 3c 7f", "gone", "other", "back", "80 3c 40"}
            << QStringList{"90 3c 7f", "|"} << true;
        QTest::newRow("another receiver: its own notes still end")
            << QStringList{"90 3c 7f", "gone", "other", "90 3e 7f", "gone", "back"}
            << QStringList{"90 3c 7f", "|", "90 3e 7f", "80 3e 00"} << true;
    }

    // The whole life of a lane through one receiver and the one after, if any: exactly what each
    // heard, and whether nothing stays owed.
    void ReceiverGoneAndBack() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, heard);
        QFETCH(bool, allEnded);
        TLaneModel lane;
        bool ended = true;
        for (const QString& step : steps) {
            if (step == "gone") {
                lane.Reached = false;
                lane.Notes.Lose();
            } else if (step.startsWith("back")) {
                ended = lane.Back(step == "back" ? INT_MAX : step.mid(5).toInt());
            } else if (step == "other") {
                lane.Notes.ForgetLost();
                lane.Reached = true;
                lane.Heard << "|";
            } else {
                lane.Send(Parse(step));
            }
        }
        QCOMPARE(lane.Heard, heard);
        QCOMPARE(ended, allEnded);
    }

    void OwedMessages_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<bool>("left"); // something is still owed at the end
        // Steps: a message that found the queue full ("b0 01 00"); "take": what is owed goes
        // out ("take 1": with room for one message only).
        QTest::newRow("a reset dropped in a stall goes out")
            << QStringList{"80 3c 40", "b0 01 00", "e0 00 40", "take"}
            << QStringList{"80 3c 00", "b0 01 00", "e0 00 40"} << false;
        QTest::newRow("the last value of a controller wins")
            << QStringList{"b0 01 13", "b0 01 00", "b1 01 05", "take"}
            << QStringList{"b0 01 00", "b1 01 05"} << false;
        QTest::newRow("the last value of a wheel wins")
            << QStringList{"e3 65 7c", "e3 00 40", "take"} << QStringList{"e3 00 40"} << false;
        QTest::newRow("note offs, then controllers, then wheels")
            << QStringList{"e0 00 40", "b0 01 00", "8f 3c 40", "take"}
            << QStringList{"8f 3c 00", "b0 01 00", "e0 00 40"} << false;
        QTest::newRow("notes, pressure and programs are not owed")
            << QStringList{"90 3c 7f", "d1 20 00", "c0 05 00", "take"} << QStringList{} << false;
        QTest::newRow("no room: the rest when there is")
            << QStringList{"b0 01 00", "b0 40 00", "e0 00 40", "take 1", "take"}
            << QStringList{"b0 01 00", "b0 40 00", "e0 00 40"} << false;
        QTest::newRow("owed again while owed: the newer value")
            << QStringList{"b0 01 00", "take 0", "b0 01 30", "take"} << QStringList{"b0 01 30"}
            << false;
        QTest::newRow("no room at all: still owed")
            << QStringList{"b0 01 00", "take 0"} << QStringList{} << true;
    }

    // What the queue's writer sends of what found the queue full, and in which order.
    void OwedMessages() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, sent);
        QFETCH(bool, left);
        TOwedMessages owed;
        QStringList got;
        for (const QString& step : steps) {
            if (step.startsWith("take")) {
                int room = step == "take" ? INT_MAX : step.mid(5).toInt();
                QVERIFY(owed.Count() > 0 || !owed.Any());
                owed.Take([&](std::uint32_t word) {
                    if (room == 0)
                        return false;
                    --room;
                    got << TLaneModel::Text(word);
                    return true;
                });
            } else if (const std::uint32_t word = Parse(step); TOwedMessages::Owes(word)) {
                owed.Owe(word);
            }
        }
        QCOMPARE(got, sent);
        QCOMPARE(owed.Any(), left);
        QCOMPARE(owed.Count() > 0, left);
    }
};

QTEST_MAIN(TNoteLedgerTest)
#include "test_note_ledger.moc"
