// No note left sounding and no controller or wheel left away from rest at a real receiver: the
// window on the Linux MIDI service, a private JACK server on its dummy driver and a synth's input,
// each case a held note and then a change of setting, a way of leaving the pad, a stall or a lost
// server.

#include "app/MainForm.h"
#include "base/MidiMessages.h"
#include "fakes/FakeCursor.h"
#include "fakes/FakeTouchpad.h"
#include "midi/MidiOutput.h"
#include "platform/linux/midi/LinuxMidiOutService.h"
#include "support/JackPatchbay.h"
#include "support/JackReceiver.h"
#include "support/JackServer.h"
#include "view/PadImage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QtTest>

#include <signal.h>

#include <map>
#include <memory>

namespace {

constexpr int JackTimeoutMs = 15000;

// Checks what a synth played: every note on is ended by a note off on its own channel and note,
// and no note off comes for a note that does not sound. Empty when it holds, else what is wrong.
QString NotesBalanced(const QByteArray& played) {
    std::map<int, int> sounding; // channel * 128 + note -> note ons not yet ended
    for (qsizetype i = 0; i < played.size();) {
        const auto status = static_cast<std::uint8_t>(played[i]);
        const std::size_t size = ChannelMessageSize(status);
        if (size == 0 || i + static_cast<qsizetype>(size) > played.size())
            return QString("not a message at byte %1").arg(i);
        const int kind = status & MidiStatus::KindMask;
        const int key = (status & MidiStatus::ChannelMask) * MidiNotes + played[i + 1];
        const bool on = kind == MidiStatus::NoteOn && played[i + 2] != 0;
        const bool off = kind == MidiStatus::NoteOff || (kind == MidiStatus::NoteOn && !on);
        if (on)
            ++sounding[key];
        if (off && sounding[key]-- == 0)
            return QString("note off %1 for a note that does not sound, at byte %2")
                .arg(QString(played.mid(i, 3).toHex(' ')))
                .arg(i);
        i += static_cast<qsizetype>(size);
    }
    for (const auto& [key, count] : sounding)
        if (count != 0)
            return QString("channel %1 note %2 still sounds").arg(key / 128 + 1).arg(key % 128);
    return {};
}

QByteArray NoteMessages(const QByteArray& played) {
    QByteArray notes;
    for (qsizetype i = 0; i + 2 < played.size();) {
        const auto status = static_cast<std::uint8_t>(played[i]);
        const auto size = static_cast<qsizetype>(ChannelMessageSize(status));
        if (size == 0)
            break;
        const int kind = status & MidiStatus::KindMask;
        if (kind == MidiStatus::NoteOn || kind == MidiStatus::NoteOff)
            notes += played.mid(i, 3);
        i += size;
    }
    return notes;
}

// Checks that every controller and pitch wheel a synth heard was left at rest: empty when it
// holds, else the first one that was not.
QString LeftAtRest(const QByteArray& played) {
    std::map<int, int> last; // channel * 256 + controller (256 + channel * 256: its wheel) -> value
    for (qsizetype i = 0; i < played.size();) {
        const auto status = static_cast<std::uint8_t>(played[i]);
        const auto size = static_cast<qsizetype>(ChannelMessageSize(status));
        if (size == 0 || i + size > played.size())
            break;
        const int channel = status & MidiStatus::ChannelMask;
        if ((status & MidiStatus::KindMask) == MidiStatus::ControlChange)
            last[channel * 256 + played[i + 1]] = played[i + 2];
        else if ((status & MidiStatus::KindMask) == MidiStatus::PitchWheel)
            last[channel * 256 + 128] = played[i + 1] | (played[i + 2] << 7);
        i += size;
    }
    for (const auto& [key, value] : last) {
        const int channel = key / 256 + 1;
        const int controller = key % 256;
        if (controller == 128 && value != MidiPitchWheelCentre)
            return QString("channel %1's wheel left at %2").arg(channel).arg(value);
        if (controller < 128 && value != DefaultControllerValues[controller])
            return QString("channel %1's controller %2 left at %3")
                .arg(channel)
                .arg(controller)
                .arg(value);
    }
    return {};
}

QPoint PixelOf(double x) {
    return {static_cast<int>(x * 400 + 0.5), 150};
}

} // namespace

class TNotesJackTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("JACK_NO_START_SERVER", "1");
        FServerFailure = QString::fromStdString(FServer.Start());
    }
    void cleanupTestCase() { FServer.Stop(); }

    void HeldNoteEndsAtTheReceiver_data() {
        QTest::addColumn<QString>("fault");
        for (const char* fault :
             {"release", "channel changed, then released", "Note unticked, then released",
              "a second press, then released", "Escape", "right button",
              "release lost, then a move", "stall, released during it",
              "stall, released, Escape and All Notes Off", "stall, released, output off and on",
              "stall, released, closed at once", "server lost and back",
              "server lost, released meanwhile", "device lost and back",
              "device lost, released meanwhile", "device lost, another chosen meanwhile"})
            QTest::newRow(fault) << QString(fault);
    }

    // A note is held on the mouse pad, then the fault comes; then the release, where one can
    // come, and the window closes. What the synth heard is balanced: no note keeps sounding, no
    // note off comes for a note that did not sound. Where the fault is a stall, the owed note
    // off must come by itself, before the window does anything more. The synth is reached
    // through Halumo's own port, wired to it, or, where the fault is a lost device, chosen as
    // the output's device.
    void HeldNoteEndsAtTheReceiver() {
        QFETCH(QString, fault);
        QVERIFY2(FServerFailure.isEmpty(), qPrintable(FServerFailure));
        FServer.Use();

        TPlatform platform;
        auto service = std::make_unique<TLinuxMidiOutService>();
        TLinuxMidiOutService& midi = *service;
        platform.MidiOut = std::move(service);
        platform.Touchpad = std::make_unique<TFakeTouchpad>();
        platform.Cursor = std::make_unique<TFakeCursor>();
        QStringList errors;
        platform.ErrorBox = [&errors](const QString& message) { errors << message; };
        auto form = std::make_unique<TMainForm>(std::move(platform));
        TMainForm& f = *form;
        f.MidiOutput().SetSysexLatency(0);
        const bool chosenDevice = fault.startsWith("device");
        auto synth = std::make_unique<TJackReceiver>("Synth", "in");
        const QString deviceName = chosenDevice ? "JACK: Synth:in" : "JACK: Halumo:out";
        QTRY_VERIFY_WITH_TIMEOUT(f.MidiDeviceCombo->findText(deviceName) >= 0, JackTimeoutMs);
        const int device = static_cast<int>(f.MidiDeviceCombo->findText(deviceName));
        f.MidiDeviceCombo->setCurrentIndex(device);
        f.MidiDeviceComboClick();
        QVERIFY(f.MidiOutput().Active());
        if (!chosenDevice)
            QVERIFY(TJackPatchbay().Connect("Halumo:out", "Synth:in"));
        QVERIFY(WaitUntilConnected(midi, f.MidiOutput().DeviceHandle(), *synth, JackTimeoutMs));
        QByteArray heardBefore; // by a synth that went with its server

        f.PadSynCheck->setChecked(false);
        f.XNoteCheck->setChecked(true);
        QTest::keyClick(f.PadEnabledCheck, Qt::Key_Return);
        QVERIFY(f.PadEnabledCheck->isChecked());
        const auto move = [&f](double x, Qt::MouseButtons held) {
            const QPoint p = PixelOf(x);
            QMouseEvent e(QEvent::MouseMove, p, f.PadImage->mapToGlobal(p), Qt::NoButton, held, {});
            QApplication::sendEvent(f.PadImage, &e);
        };
        const auto release = [&f] {
            QTest::mouseRelease(f.PadImage, Qt::LeftButton, {}, PixelOf(0.75));
        };
        QTest::mousePress(f.PadImage, Qt::LeftButton, {}, PixelOf(0.5));
        move(0.6, Qt::LeftButton);
        // Note 66, then 71: the synth has heard them before the fault.
        QTRY_VERIFY_WITH_TIMEOUT(synth->Played().contains(QByteArray("\x90\x47\x7F", 3)),
                                 JackTimeoutMs);

        bool released = false;
        bool resetInStall = false;
        if (fault.startsWith("stall")) {
            FServer.Signal(SIGSTOP);
            const auto resume = qScopeGuard([this] { FServer.Signal(SIGCONT); });
            // Fast drags across the notes fill the queue.
            for (int i = 0; i < 3000; ++i)
                move(i % 2 == 0 ? 0.2 : 0.8, Qt::LeftButton);
            release();
            released = true;
            if (fault.contains("Escape")) {
                QTest::keyClick(f.PadEnabledCheck, Qt::Key_Escape);
                f.MidiAllNotesOffButtonClick();
            } else if (fault.contains("output off and on")) {
                f.MidiEnabledCheck->click();
                f.MidiEnabledCheck->click();
                QVERIFY(f.MidiOutput().Active());
                resetInStall = true;
            } else if (fault.contains("closed at once")) {
                FServer.Signal(SIGCONT);
                form.reset();
            }
            FServer.Signal(SIGCONT);
            if (form) {
                // By itself: once what the stall held back has gone out (the drags' notes, each
                // balanced only between its on and its off), the synth has heard every note off.
                QByteArray heard;
                QTRY_VERIFY_WITH_TIMEOUT(
                    [&] {
                        const QByteArray before = synth->Played();
                        QTest::qWait(300);
                        heard = synth->Played();
                        return heard == before;
                    }(),
                    JackTimeoutMs);
                QVERIFY2(NotesBalanced(heard).isEmpty(), qPrintable(NotesBalanced(heard)));
                // The reset that found the queue full goes out by itself too.
                if (resetInStall)
                    QVERIFY2(LeftAtRest(heard).isEmpty(), qPrintable(LeftAtRest(heard)));
            }
        } else if (fault.contains("lost")) {
            // The synth quits with the server (RtMidi's JACK input cannot close without one), or
            // on its own; the one that comes back stands for a synth that outlived it (a hardware
            // synth behind a MIDI interface or bridge that went and came back).
            heardBefore = synth->Played();
            synth.reset();
            if (chosenDevice) {
                // Halumo sees the device go a few milliseconds later: a release in between would
                // go out to no one and be lost with it.
                QTRY_VERIFY_WITH_TIMEOUT(!midi.DevicePresent(device), JackTimeoutMs);
            } else {
                FServer.Stop();
            }
            if (fault.contains("released"))
                release();
            released = fault.contains("released");
            QTRY_VERIFY_WITH_TIMEOUT(!midi.DevicePresent(device), JackTimeoutMs);
            if (fault.contains("another")) {
                // The synth that went is no longer Halumo's to end: the one chosen instead never
                // heard its note, and hears no end of it, only the notes played to it.
                auto other = std::make_unique<TJackReceiver>("Other", "in");
                QTRY_VERIFY_WITH_TIMEOUT(f.MidiDeviceCombo->findText("JACK: Other:in") >= 0,
                                         JackTimeoutMs);
                f.MidiDeviceCombo->setCurrentIndex(f.MidiDeviceCombo->findText("JACK: Other:in"));
                f.MidiDeviceComboClick();
                QVERIFY(
                    WaitUntilConnected(midi, f.MidiOutput().DeviceHandle(), *other, JackTimeoutMs));
                heardBefore.clear();
                synth = std::move(other);
                QTest::mousePress(f.PadImage, Qt::LeftButton, {}, PixelOf(0.5));
                QTRY_VERIFY_WITH_TIMEOUT(!NoteMessages(synth->Played()).isEmpty(), JackTimeoutMs);
                // The first synth back: Halumo leaves it alone.
                TJackReceiver first("Synth", "in");
                QTRY_VERIFY_WITH_TIMEOUT(midi.DevicePresent(device), JackTimeoutMs);
                release();
                form.reset();
                QCOMPARE(first.Everything(), QByteArray());
            } else if (!chosenDevice) {
                const std::string failure = FServer.Start();
                QVERIFY2(failure.empty(), failure.c_str());
            }
            if (form) {
                synth = std::make_unique<TJackReceiver>("Synth", "in");
                QVERIFY(
                    WaitUntilConnected(midi, f.MidiOutput().DeviceHandle(), *synth, JackTimeoutMs));
                // Ended at the synth by itself once it is reached again, even while still held:
                // the synth cannot be told of it any later.
                const auto balanced = [&] { return NotesBalanced(heardBefore + synth->Played()); };
                QTRY_VERIFY2_WITH_TIMEOUT(balanced().isEmpty(), qPrintable(balanced()),
                                          JackTimeoutMs);
            }
        } else if (fault.startsWith("channel")) {
            f.XChannelCombo->setCurrentIndex(2);
        } else if (fault.startsWith("Note unticked")) {
            f.XNoteCheck->setChecked(false);
        } else if (fault.startsWith("a second press")) {
            QTest::mousePress(f.PadImage, Qt::LeftButton, {}, PixelOf(0.9));
        } else if (fault == "Escape") {
            QTest::keyClick(f.PadEnabledCheck, Qt::Key_Escape);
        } else if (fault == "right button") {
            QTest::mousePress(f.PadImage, Qt::RightButton, {}, PixelOf(0.5));
        } else if (fault.startsWith("release lost")) {
            move(0.3, Qt::NoButton);
        }
        if (form && !released)
            release();
        form.reset();

        const QByteArray heard = heardBefore + synth->Played();
        QTRY_VERIFY2_WITH_TIMEOUT(NotesBalanced(heardBefore + synth->Played()).isEmpty(),
                                  qPrintable(NotesBalanced(heardBefore + synth->Played())),
                                  JackTimeoutMs);
        QVERIFY2(!NoteMessages(heard).isEmpty(), "no note was played");
        // Closing puts back at rest what Halumo moved at the synth it reaches.
        QVERIFY2(LeftAtRest(synth->Played()).isEmpty(), qPrintable(LeftAtRest(synth->Played())));
        QCOMPARE(errors, QStringList{});
    }

private:
    TJackServer FServer{"test-notes"};
    QString FServerFailure;
};

QTEST_MAIN(TNotesJackTest)
#include "test_notes_jack.moc"
