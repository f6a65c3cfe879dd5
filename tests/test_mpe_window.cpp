/*
 * Runs the main window on fake MIDI and touchpad services and judges the mode by the messages that
 * come out. A test builds its own harness, moves fingers or the mouse or works a control, and the
 * messages recorded by the fake output are then fed, per output handle, to a checker that follows
 * the notes held and collects faults. Feeding is lazy: it happens when a test asks for held notes,
 * faults or an ending, and goes on from where the last call stopped. Many tests also compare the
 * checkers' count with the rings on the pad picture, so sound and picture have to agree.
 */
#include "app/AxisOptionsForm.h"
#include "app/MainForm.h"
#include "app/MpeController.h"
#include "app/SetupController.h"
#include "fakes/FakeMidiOutService.h"
#include "fakes/FakeTouchpad.h"
#include "fixtures/FakeWindow.h"
#include "fixtures/MpeChecker.h"
#include "midi/MidiOutput.h"
#include "view/PadImage.h"
#include "view/PadLayout.h"
#include "view/PadView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>

namespace {

// The window on fake services with several fingers on (lower zone, 15 members, 48 semitones)
// and the pad switched on over the touchpad. Every handle's messages go through a checker.
struct TMpeHarness {
    // Must stay the first member: Midi, Touchpad and Form are initialised from it, and members are
    // built in the order they are declared.
    TFakeWindow Window;
    TFakeMidiOutService* Midi = nullptr;
    TFakeTouchpad* Touchpad = nullptr;
    std::unique_ptr<TMainForm>& Form;
    // Ordered by handle, one checker for each handle that has sent something. A device change may
    // add a second one, and the first stays, so notes left hanging on the old handle still count.
    std::map<TMidiOutHandle, std::unique_ptr<TMpeChecker>> Checkers;
    // Index in Midi->Sent of the first message not yet fed. A test that clears the fake's messages
    // after a Check has to put this back to 0, or Check would pass over the new ones.
    std::size_t Checked = 0;
    double Now = 0;

    // Takes the touchpad option and the settings so that a test can start with the mouse or with
    // the mode off. The pad is switched on last, when the clock, the settings and the touchpad
    // option are already in place.
    explicit TMpeHarness(bool touchpad = true, const TMpeSettings& settings = Enabled())
        : Window([](TFakeWindow& w) {
              w.Midi->Devices = {"Fake Synth", "Other Synth"};
          }),
          Midi(Window.Midi), Touchpad(Window.Touchpad), Form(Window.Form) {
        // Time stands still between frames, so glides and other timed steps don't depend on how
        // fast the test runs. The lambda holds this, so the harness must stay where it was built.
        Form->Mpe().Clock = [this] { return Now; };
        // Writing the field alone tells nobody; MpeSettingsChanged is the call that makes the form
        // act on it. Tests that write MpeSettings directly keep to the same pair.
        Form->MpeSettings = settings;
        Form->MpeSettingsChanged();
        Form->SetChecked(Form->PadSynCheck, touchpad);
        Form->SetChecked(Form->PadEnabledCheck, true);
    }
    static TMpeSettings Enabled() {
        TMpeSettings s;
        s.Enabled = true;
        return s;
    }

    // Feeds what was sent since the last call to each handle's checker.
    TMpeChecker& Check() {
        for (; Checked < Midi->Sent.size(); ++Checked) {
            const auto& sent = Midi->Sent[Checked];
            // An unknown handle gives an empty pointer here, and its checker is then built from
            // the settings in force when its first message is fed, not when it was sent. Settings
            // changed later don't alter an existing checker.
            auto& checker = Checkers[sent.Handle];
            if (!checker)
                checker = std::make_unique<TMpeChecker>(TMpeZone::Of(Form->MpeSettings),
                                                        Form->MpeSettings.BendRange);
            checker->Feed(sent.Message);
        }
        // The checker of the highest handle. At least one message must have been fed by now, as an
        // empty map has no last element.
        return *Checkers.rbegin()->second;
    }
    // Feeds the messages first, so the note offs sent by the ending itself are counted before each
    // checker is told that the playing is over.
    void Ended(const std::string& what) {
        Check();
        for (auto& [handle, checker] : Checkers)
            checker->Ended(what);
    }
    QString Faults() {
        Check();
        QString out;
        for (auto& [handle, checker] : Checkers)
            out += QString::fromStdString(checker->Report());
        return out;
    }
    // Sums over all handles, so after a device change a note left on the old handle shows up here
    // as well.
    int HeldNotes() {
        Check();
        int held = 0;
        for (auto& [handle, checker] : Checkers)
            held += checker->HeldNotes();
        return held;
    }
    // A frame of contacts given as pad positions (x, y 0..1 bottom to top, z 0..1), 8 ms on.
    void Frame(const std::vector<TTouchContact>& contacts) {
        // The clock moves before the contacts arrive, so the window handles them at the new time.
        Now += 8;
        Touchpad->DeliverContacts(contacts);
    }
    // Every channel message kind sent on channel 1 (the axes' channel and the zone's manager)
    // other than controllers: the axes sent something.
    bool AxesSent() const {
        // The low half of the status byte is the channel, 0 for channel 1, and the high half the
        // kind. Controllers are left out because the zone's own set-up goes out there, as in B0 65
        // 00.
        for (const auto& sent : Midi->Sent)
            if ((sent.Message & 0x0F) == 0 && (sent.Message & 0xF0) != MidiStatus::ControlChange)
                return true;
        return false;
    }
};

// A contact at a pad position: X 0..1 over 1000..5000, Y 0..1 bottom to top over 4000..2000,
// Z 0..1 over 0..100.
TTouchContact At(int slot, double x, double y, double z,
                 TContactKind kind = TContactKind::ckFinger) {
    // Y is turned over, as the touchpad counts it from the top: x 0.25, y 0.75, z 0.5 gives 2000,
    // 2500, 50.
    return {slot, static_cast<std::int32_t>(1000 + x * 4000),
            static_cast<std::int32_t>(4000 - y * 2000), static_cast<std::int32_t>(z * 100), kind};
}

// Lands fingers at these X (y 0.5, z 0.5) and holds them still for a second frame.
void Land(TMpeHarness& h, std::initializer_list<double> xs) {
    std::vector<TTouchContact> contacts;
    // Slots start from 0 in every call. Two calls with no empty frame between them therefore carry
    // on the same fingers, which the tests of endings rely on; Frame({}) in between makes the
    // second call a new landing.
    int slot = 0;
    for (const double x : xs)
        contacts.push_back(At(slot++, x, 0.5, 0.5));
    h.Frame(contacts);
    h.Frame(contacts);
}

} // namespace

// Qt Test runs each private slot as a test; a slot with the same name and _data at the end
// supplies its rows, and the test then runs once per row.
class TMpeWindowTest : public QObject {
    Q_OBJECT
private slots:
    void SwitchingOnTellsTheZoneFirst() {
        // Starts with the mode off, so that switching it on can be watched. Clearing the messages
        // drops what opening the output sent, and the first ones left are those of the switch.
        TMpeHarness h(true, TMpeSettings{});
        QVERIFY(!h.Form->Mpe().On());
        h.Midi->Clear();
        h.Form->MpeSettings.Enabled = true;
        h.Form->MpeSettingsChanged();
        const QStringList sent = [&] {
            QStringList out;
            for (const std::string& m : h.Midi->Messages())
                out << QString::fromStdString(m);
            return out;
        }();
        // Registered parameter 6 on channel 1, the MPE configuration: controllers 65 and 64 (hex)
        // choose it, and controller 06 carries the number of members, 0F for 15.
        QCOMPARE(sent.mid(0, 3), (QStringList{"B0 65 00", "B0 64 06", "B0 06 0F"}));
        QVERIFY(h.Check().Configured());
        // Switching off gives the zone up (no members) after ending the voices.
        Land(h, {0.2, 0.5});
        h.Form->MpeSettings.Enabled = false;
        h.Form->MpeSettingsChanged();
        h.Ended("switching off");
        QVERIFY(!h.Check().Configured());
        QCOMPARE(h.Form->PadImage->VoiceCount(), 0);
        QVERIFY2(h.Faults().isEmpty(), qPrintable(h.Faults()));
    }

    void TheOptionsWindowSwitchesTheModeOn() {
        TMpeHarness h(true, TMpeSettings{});
        TSetupController setups(*h.Form);
        // Has to come before the controls are used, as they are reached through the form it shows.
        // The controller refers to the main form, so it is declared after the harness and goes
        // before it.
        setups.ShowMoreOptions();
        TAxisOptionsForm::TMpeControls& c = setups.MoreForm->Mpe;
        QVERIFY(c.EnabledCheck != nullptr && !c.EnabledCheck->isChecked());
        QCOMPARE(c.EnabledCheck->text(), QString("Several fingers (MPE)"));
        // Changing the members while the mode is off must not switch it on, yet the number must be
        // kept: the zone told at the switch has 4.
        c.MembersSpin->setValue(4);
        QVERIFY(!h.Form->Mpe().On());
        c.EnabledCheck->setChecked(true);
        QVERIFY(h.Form->Mpe().On());
        QCOMPARE(h.Form->MpeSettings.Members, 4);
        QVERIFY(h.Check().Configured());
        // Five fingers on four members: the fifth stays silent.
        Land(h, {0.1, 0.3, 0.5, 0.7, 0.9});
        QCOMPARE(h.HeldNotes(), 4);
        QVERIFY2(h.Faults().isEmpty(), qPrintable(h.Faults()));
        // Moving the zone ends the voices before the new zone is told.
        c.ZoneCombo->setCurrentIndex(1);
        QCOMPARE(h.HeldNotes(), 0);
        // The upper zone's manager is channel 16 and its members count down from 15, so four
        // members are 15, 14, 13 and 12, and channel 12 has status BB. Controller 64 with 7F is
        // the second half of the null parameter number, which closes the set-up of that last
        // member.
        QCOMPARE(QString::fromStdString(h.Midi->Messages().back()),
                 QString("BB 64 7F")); // member 4: channel 12
        QCOMPARE(setups.Current().Mpe.UpperZone, true);
    }

    void ThreeAndFiveFingersPlayTheirOwnVoices_data() {
        QTest::addColumn<QList<double>>("xs");
        QTest::newRow("three") << QList<double>{0.1, 0.5, 0.9};
        QTest::newRow("five") << QList<double>{0.1, 0.3, 0.5, 0.7, 0.9};
    }
    void ThreeAndFiveFingersPlayTheirOwnVoices() {
        QFETCH(QList<double>, xs);
        TMpeHarness h;
        std::vector<TTouchContact> contacts;
        // The slot is the finger's place in the list, so a finger keeps its identity from frame to
        // frame.
        for (int i = 0; i < xs.size(); ++i)
            contacts.push_back(At(i, xs[i], 0.5, 0.5));
        h.Frame(contacts);
        h.Frame(contacts);
        QCOMPARE(h.HeldNotes(), int(xs.size()));
        QCOMPARE(h.Form->PadImage->VoiceCount(), int(xs.size()));
        // Each finger slides its own way; only its own channel bends.
        for (int step = 1; step <= 5; ++step) {
            // Even fingers go left and odd ones right, reckoned from where they landed and not
            // from the last step. At step 5 the first of five has gone from 0.1 to 0.05 and the
            // second from 0.3 to 0.35, while all have y 0.6 and z 0.75.
            for (int i = 0; i < xs.size(); ++i)
                contacts[i] = At(i, xs[i] + (i % 2 ? 0.01 : -0.01) * step, 0.5 + 0.02 * step,
                                 0.5 + 0.05 * step);
            h.Frame(contacts);
        }
        // Lifted one by one.
        while (!contacts.empty()) {
            // A finger is lifted by being absent from the next frame. The last pass delivers an
            // empty frame.
            contacts.pop_back();
            h.Frame(contacts);
            QCOMPARE(h.HeldNotes(), int(contacts.size()));
            QCOMPARE(h.Form->PadImage->VoiceCount(), int(contacts.size()));
        }
        h.Ended("the last finger lifted");
        // As many notes as fingers over the whole session: sliding bends a voice and does not
        // strike it again.
        QCOMPARE(h.Check().NotesPlayed(), int(xs.size()));
        QVERIFY(!h.AxesSent());
        QVERIFY2(h.Faults().isEmpty(), qPrintable(h.Faults()));
    }

    void ThumbsAndPalmsStaySilent() {
        TMpeHarness h;
        // The thumb and the palm press harder (0.9 and 1) than the finger (0.4), so it is the kind
        // of contact and not its pressure that keeps them silent.
        for (int i = 0; i < 3; ++i)
            h.Frame({At(0, 0.5, 0.1, 0.9, TContactKind::ckThumb),
                     At(1, 0.2, 0.5, 1, TContactKind::ckPalm), At(2, 0.7, 0.5, 0.4)});
        QCOMPARE(h.HeldNotes(), 1);
        QCOMPARE(h.Check().NotesPlayed(), 1);
        QVERIFY2(h.Faults().isEmpty(), qPrintable(h.Faults()));
    }

    // Every way the playing stops: nothing sounds after it, and the picture's rings go.
    void EveryEndingSilencesEveryVoice_data() {
        // Each name must match a branch in the test below; one without a branch would end nothing.
        QTest::addColumn<QString>("ending");
        for (const char* ending :
             {"pad off", "escape", "second button", "touchpad lost", "output off", "device change",
              "all notes off", "closing", "touchpad option off"})
            QTest::newRow(ending) << QString(ending);
    }
    void EveryEndingSilencesEveryVoice() {
        QFETCH(QString, ending);
        TMpeHarness h;
        Land(h, {0.1, 0.5, 0.9});
        QCOMPARE(h.HeldNotes(), 3);
        TMainForm& f = *h.Form;
        if (ending == "pad off")
            f.SetChecked(f.PadEnabledCheck, false);
        else if (ending == "escape")
            QTest::keyClick(f.focusWidget(), Qt::Key_Escape);
        else if (ending == "second button")
            h.Touchpad->DeliverContacts({At(0, 0.1, 0.5, 0.5)}, SecondButton);
        else if (ending == "touchpad lost")
            h.Touchpad->Fail("Touchpad unplugged");
        else if (ending == "output off")
            f.SetChecked(f.MidiEnabledCheck, false);
        else if (ending == "device change") {
            // Choosing an entry from code emits no activated signal as a user's choice does, so
            // the handler is called directly.
            f.MidiDeviceCombo->setCurrentIndex(1);
            f.MidiDeviceComboClick();
        } else if (ending == "all notes off")
            f.MidiAllNotesOffButton->click();
        else if (ending == "closing")
            f.close();
        else if (ending == "touchpad option off")
            f.SetChecked(f.PadSynCheck, false);
        h.Ended(ending.toStdString());
        QCOMPARE(f.PadImage->VoiceCount(), 0);
        // The window's own note counts must be empty too, on all 16 channels and 128 notes: the
        // checkers see only what was sent, not what the output still believes is sounding.
        for (int channel = 0; channel < 16; ++channel)
            for (int note = 0; note < 128; ++note)
                QCOMPARE(f.MidiOutput().NoteCount(channel, note), 0);
        // Fingers still down stay silent; once lifted, a new one plays (where the pad is on).
        if (f.PadEnabledCheck->isChecked() && f.MidiOutput().Active()) {
            // The same slots 0 to 2 as before the ending, so these are the old fingers still down.
            // The empty frame after them lifts them, and only then does the finger at 0.3 count as
            // new.
            Land(h, {0.1, 0.5, 0.9});
            QCOMPARE(h.HeldNotes(), 0);
            h.Frame({});
            Land(h, {0.3});
            QCOMPARE(h.HeldNotes(), 1);
            // A new device was told the zone before its first note.
            QVERIFY(h.Check().Configured());
        }
        QVERIFY2(h.Faults().isEmpty(), qPrintable(h.Faults()));
    }

    void TheMouseIsOneVoice() {
        // With the touchpad option off the pad belongs to the mouse.
        TMpeHarness h(false);
        const auto pixel = [](double x, double y) {
            // The picture is 400 by 300 pixels with y from the top, and adding 0.5 rounds to the
            // nearest pixel: (0.7, 0.6) gives (280, 120).
            return QPoint(static_cast<int>(x * 400 + 0.5), static_cast<int>((1 - y) * 300 + 0.5));
        };
        QTest::mousePress(h.Form->PadImage, Qt::LeftButton, {}, pixel(0.5, 0.5));
        QCOMPARE(h.HeldNotes(), 1);
        for (double x = 0.5; x < 0.7; x += 0.05) {
            // A move has no button that changed, but the left one has to be given as held for it
            // to be a drag.
            QMouseEvent e(QEvent::MouseMove, pixel(x, 0.6),
                          h.Form->PadImage->mapToGlobal(pixel(x, 0.6)), Qt::NoButton,
                          Qt::LeftButton, {});
            QApplication::sendEvent(h.Form->PadImage, &e);
        }
        QCOMPARE(h.Form->PadImage->VoiceCount(), 1);
        QTest::mouseRelease(h.Form->PadImage, Qt::LeftButton, {}, pixel(0.7, 0.6));
        h.Ended("the mouse button up");
        // Press, drag and release are one note in all; moving across several semitones strikes no
        // new one.
        QCOMPARE(h.Check().NotesPlayed(), 1);
        QVERIFY(!h.AxesSent());
        QVERIFY2(h.Faults().isEmpty(), qPrintable(h.Faults()));
    }

    void TheMousePlaysNothingWhileTheTouchpadHoldsThePad() {
        TMpeHarness h(true);
        // The centre of the picture, where the same press would sound if the mouse had the pad.
        // The finger that lands afterwards must play as usual, undisturbed by the silent click.
        QTest::mousePress(h.Form->PadImage, Qt::LeftButton, {}, QPoint(200, 150));
        QCOMPARE(h.HeldNotes(), 0);
        QTest::mouseRelease(h.Form->PadImage, Qt::LeftButton, {}, QPoint(200, 150));
        Land(h, {0.5});
        QCOMPARE(h.HeldNotes(), 1);
        QVERIFY2(h.Faults().isEmpty(), qPrintable(h.Faults()));
    }

    void ResetControllersTakesBackWhatTheVoicesSent() {
        TMpeHarness h;
        // Off the middle of a note on purpose: with 48 semitones up from 42, x 0.51 is 42 + 24.48
        // = 66.48, so the wheel has somewhere to come back from.
        Land(h, {0.51});
        h.Frame({});
        h.Midi->Clear();
        // Kept in step with the list just cleared.
        h.Checked = 0;
        h.Form->MidiResetControllersButton->click();
        QStringList sent;
        for (const std::string& m : h.Midi->Messages())
            sent << QString::fromStdString(m);
        // On channel 2, the first member: the wheel at its centre (00 40 is 8192) and controller
        // 4A, the one for the finger's y, at 0.
        QVERIFY2(sent.contains("E1 00 40") && sent.contains("B1 4A 00"),
                 qPrintable(sent.join(", ")));
    }

    // A receiver that comes behind the output is told the zone and the bend ranges: at once when
    // no voice sounds, else before the next note once none does, so never under a sounding note.
    // Where the server or the chosen device came back, the voices end (the service ended their
    // notes there) and a finger still down stays silent until lifted.
    void ReceiversThatComeAreToldTheZone_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("sounding");
        QTest::newRow("connected, quiet") << "connected" << false;
        QTest::newRow("connected under a note") << "connected" << true;
        QTest::newRow("stall ended, quiet") << "stall" << false;
        QTest::newRow("server back, a finger down") << "server" << true;
        QTest::newRow("device back, a finger down") << "device" << true;
    }
    void ReceiversThatComeAreToldTheZone() {
        QFETCH(QString, change);
        QFETCH(bool, sounding);
        TMpeHarness h;
        TMidiOutStatus before;
        // One connection before and after in every row but "connected", where it goes from 1 to 2.
        // In the others only the condition or the missing target changes, so that alone must set
        // off the telling.
        before.Connections = 1;
        if (change == "stall")
            before.Condition = TMidiOutCondition::mcOutputStuck;
        else if (change == "server")
            before.Condition = TMidiOutCondition::mcJackStopped;
        else if (change == "device")
            before.TargetMissing = true;
        h.Midi->ReportedStatus = before;
        // Makes the form take in the starting status, so that the second call below is seen as a
        // change from it.
        h.Form->MidiServiceChanged();
        if (sounding)
            Land(h, {0.5});
        QCOMPARE(h.HeldNotes(), sounding ? 1 : 0);
        // A mark rather than a cleared list, so the checkers still get the whole stream in order.
        const std::size_t mark = h.Midi->Sent.size();
        h.Midi->ReportedStatus = {};
        h.Midi->ReportedStatus.Connections = change == "connected" ? 2 : 1;
        h.Form->MidiServiceChanged();
        const auto toldSince = [&](std::size_t from) {
            // Looks for the choice of parameter 6 on channel 1, which is how the lower zone's
            // set-up begins its announcement.
            for (std::size_t i = from; i < h.Midi->Sent.size(); ++i)
                if (HexMessage(h.Midi->Sent[i].Message) == "B0 64 06")
                    return true;
            return false;
        };
        if (change == "connected" && sounding) {
            QVERIFY(!toldSince(mark));
            QCOMPARE(h.HeldNotes(), 1);
            // Lifting the finger sends nothing of the zone yet; it is the next landing that brings
            // the set-up ahead of its note.
            h.Frame({});
            QVERIFY(!toldSince(mark));
            Land(h, {0.3});
            QVERIFY(toldSince(mark));
            QCOMPARE(h.HeldNotes(), 1);
        } else {
            // Told at once here. No note is held afterwards either way: in the quiet rows there
            // was none, and in the server and device rows the voice was ended.
            QVERIFY(toldSince(mark));
            QCOMPARE(h.HeldNotes(), 0);
            if (sounding) {
                // Still down: silent; lifted and put down again: a note.
                Land(h, {0.5});
                QCOMPARE(h.HeldNotes(), 0);
                h.Frame({});
                Land(h, {0.5});
                QCOMPARE(h.HeldNotes(), 1);
            }
        }
        QVERIFY(h.Check().Configured());
        QVERIFY2(h.Faults().isEmpty(), qPrintable(h.Faults()));
    }

    // Fingers land, slide, press, rest and lift at random, and the endings come at random; the
    // checker passes every session and no note sounds after any ending.
    void RandomMultiFingerSessions() {
        for (int session = 0; session < 12; ++session) {
            // A fixed seed per session, so a failure named by its session number can be played
            // again exactly.
            QRandomGenerator random(7000 + session);
            TMpeSettings settings = TMpeHarness::Enabled();
            // 2 to 15 members, as bounded(14) gives 0 to 13. With fewer than five, some fingers
            // may find no channel free and stay silent.
            settings.Members = 2 + random.bounded(14);
            settings.UpperZone = random.bounded(2);
            settings.Glide = MpeGlideTimes[random.bounded(4)];
            TMpeHarness h(true, settings);
            std::vector<TTouchContact> down;
            for (int frame = 0; frame < 300; ++frame) {
                if (down.size() < 5 && random.bounded(6) == 0) {
                    int slot = 0;
                    // Takes the lowest free slot: with 0 and 2 down, the new finger gets 1.
                    // Landing comes before lifting in the loop, so a lifted slot is missing from
                    // at least one delivered frame before another finger takes it.
                    while (std::any_of(down.begin(), down.end(),
                                       [&](const TTouchContact& c) { return c.Slot == slot; }))
                        ++slot;
                    // One contact in twelve is a thumb and one in twelve a palm; the other ten are
                    // fingers.
                    const int kind = random.bounded(12);
                    down.push_back(At(slot, random.generateDouble(), random.generateDouble(),
                                      random.generateDouble(),
                                      kind == 0   ? TContactKind::ckThumb
                                      : kind == 1 ? TContactKind::ckPalm
                                                  : TContactKind::ckFinger));
                }
                if (!down.empty() && random.bounded(9) == 0)
                    down.erase(down.begin() + random.bounded(int(down.size())));
                for (TTouchContact& c : down) {
                    // The upper bound of bounded is left out, so X drifts by -60 to 60 and Y by
                    // -40 to 40. Z moves by -10 to 11, leaning slightly upwards, and may reach
                    // 200, twice what At gives for z 1.
                    c.X = std::clamp(c.X + random.bounded(-60, 61), 1000, 5000);
                    c.Y = std::clamp(c.Y + random.bounded(-40, 41), 2000, 4000);
                    c.Z = std::clamp(c.Z + random.bounded(-10, 12), 0, 200);
                }
                h.Frame(down);
                // About one frame in a hundred brings an ending, with the fingers in down still on
                // the pad. Ended is called before the pad or the output is switched on again, so
                // nothing sent afterwards can hide a note left sounding.
                if (random.bounded(100) == 0) {
                    TMainForm& f = *h.Form;
                    switch (random.bounded(4)) {
                    case 0:
                        f.SetChecked(f.PadEnabledCheck, false);
                        h.Ended("pad off");
                        f.SetChecked(f.PadEnabledCheck, true);
                        break;
                    case 1:
                        f.SetChecked(f.MidiEnabledCheck, false);
                        h.Ended("output off");
                        f.SetChecked(f.MidiEnabledCheck, true);
                        break;
                    case 2:
                        f.MidiAllNotesOffButton->click();
                        h.Ended("All Notes Off");
                        break;
                    default:
                        // Swaps between the two fake devices, 0 and 1.
                        f.MidiDeviceCombo->setCurrentIndex(1 - f.MidiDeviceCombo->currentIndex());
                        f.MidiDeviceComboClick();
                        h.Ended("device change");
                        break;
                    }
                }
                // After every frame, endings included, three counts must agree: notes held
                // according to the messages, voices sounding, and rings on the picture.
                QCOMPARE(h.HeldNotes(), h.Form->Mpe().Voices().Sounding());
                QCOMPARE(h.Form->PadImage->VoiceCount(), h.Form->Mpe().Voices().Sounding());
            }
            h.Form->close();
            h.Ended("closing");
            QVERIFY(!h.AxesSent());
            QVERIFY2(h.Faults().isEmpty(),
                     qPrintable(QString("session %1:\n").arg(session) + h.Faults()));
        }
    }

    void VoiceRingsDrawnOverThePicture() {
        TMpeHarness h;
        Land(h, {0.25, 0.75});
        const QImage shown = h.Form->PadImage->grab().toImage();
        for (const double x : {0.25, 0.75}) {
            // The same position and pressure as Land gives, so the ring is worked out as the
            // picture should draw it. The pixel tested is its rightmost point, one radius from the
            // centre.
            const TPadRing ring = PadRing({x, 0.5, 0.5}, PadWidth, PadHeight);
            QCOMPARE(shown.pixel(ring.CenterX + ring.Radius, ring.CenterY), PadVoiceColor);
        }
        h.Frame({});
        const QImage after = h.Form->PadImage->grab().toImage();
        const TPadRing ring = PadRing({0.25, 0.5, 0.5}, PadWidth, PadHeight);
        QVERIFY(after.pixel(ring.CenterX + ring.Radius, ring.CenterY) != PadVoiceColor);
    }

    // The expression's controls set the voices' settings and the set-up, and the voices play
    // them: a heavy pressure curve halves the pressure of a half press (0.5 -> 0.25).
    void ExpressionFromTheOptionsWindow() {
        TMpeHarness h;
        TSetupController setups(*h.Form);
        setups.ShowMoreOptions();
        TAxisOptionsForm::TMpeControls& c = setups.MoreForm->Mpe;
        QVERIFY(!c.VibratoCheck->isEnabled()); // the correction is off
        c.GlideCombo->setCurrentIndex(1);
        QVERIFY(c.VibratoCheck->isEnabled());
        c.VibratoCheck->setChecked(true);
        // The cast works because the entries of the list stand in the order of the TMpeCurve
        // values.
        c.PressureCurveCombo->setCurrentIndex(int(TMpeCurve::Heavy));
        c.VelocityCurveCombo->setCurrentIndex(int(TMpeCurve::Light));
        c.VelocityMinSpin->setValue(30);
        c.LiftVelocityCheck->setChecked(true);
        const TMpeSettings& s = setups.Current().Mpe;
        QVERIFY(s.Vibrato && s.Glide == 60 && s.LiftVelocity);
        QCOMPARE(s.PressureCurve, TMpeCurve::Heavy);
        QCOMPARE(s.VelocityCurve, TMpeCurve::Light);
        QCOMPARE(s.VelocityMin, 30);
        // The voices already have the same settings as the set-up, with no further step after the
        // controls changed.
        QCOMPARE(h.Form->Mpe().Voices().Settings(), s);
        c.VelocitySpin->setValue(100); // a fixed velocity leaves the rise's options aside
        QVERIFY(!c.VelocityCurveCombo->isEnabled() && !c.VelocityMinSpin->isEnabled());
        Land(h, {0.5});
        // Channel pressure on channel 2: 0.25 of 127 is 31.75, rounded to 32, or 20 in hex. The
        // kind has a single data byte, so the last one is 00.
        QCOMPARE(QString::fromStdString(h.Midi->Messages().back()), QString("D1 20 00"));
        QVERIFY2(h.Faults().isEmpty(), qPrintable(h.Faults()));
    }

    // Rows set in the options window: the picture shows them, a finger plays its row's note and
    // is labelled with it; switched off, the picture is the plain pad again, pixel for pixel.
    void RowsFromTheOptionsWindow() {
        TMpeHarness h;
        // Kept for its pixel format, which the comparison at the end needs.
        const QImage plain = h.Form->PadImage->Picture();
        QVERIFY(h.Form->PadImage->Layout().Count > 0); // on: the layout shows
        TSetupController setups(*h.Form);
        setups.ShowMoreOptions();
        TAxisOptionsForm::TMpeControls& c = setups.MoreForm->Mpe;
        QVERIFY(!c.RowOffsetSpin->isEnabled());
        c.RowsSpin->setValue(4);
        QVERIFY(c.RowOffsetSpin->isEnabled());
        c.RowOffsetSpin->setValue(7);
        QCOMPARE(h.Form->MpeSettings.Rows, 4);
        QCOMPARE(setups.Current().Mpe.RowOffset, 7);
        QCOMPARE(h.Form->PadImage->Layout().Rows, 4);

        // The third row: 14 semitones above X's pitch (66).
        h.Frame({At(0, 0.5, 0.6, 0.5)});
        h.Frame({At(0, 0.5, 0.6, 0.5)});
        QCOMPARE(h.HeldNotes(), 1);
        // Ends up holding the last note on sent on channel 2, the first member's.
        std::string noteOn;
        for (const std::string& m : h.Midi->Messages())
            if (m.rfind("91 ", 0) == 0)
                noteOn = m;
        // Of four rows, y 0.6 falls in the third (0.6 * 4 = 2.4), two offsets of 7 up: 66 + 14 =
        // 80, hex 50. Only the first five characters are compared, which leaves the velocity out.
        QCOMPARE(QString::fromStdString(noteOn).left(5), QString("91 50"));
        const QImage shown = h.Form->PadImage->grab().toImage();
        const QSize size(PadWidth, PadHeight);
        // The row's line of G#4 (80) under the finger, its label above right of the ring.
        const int column = PadLayoutColumn((80 - 42 - 14) / 48.0, size);
        QCOMPARE(column, 200);
        // Three pixels above the edge at half height is inside the third row, where the note's
        // line must run. On the edge itself, in the same column, the next check expects the row's
        // colour: the edge is drawn over the line.
        QCOMPARE(shown.pixel(column, PadLayoutRowEdge(0.5, size) - 3), PadLayoutLineColor);
        QCOMPARE(shown.pixel(PadLayoutColumn(0.5, size), PadLayoutRowEdge(0.5, size)),
                 PadLayoutRowColor);
        const TPadRing ring = PadRing({0.5, 0.6, 0.5}, PadWidth, PadHeight);
        int label = 0;
        // Counts pixels clearly redder than green in a box 12 high and 38 wide, starting 2 pixels
        // right of the ring and ending at its top. A count above 5 shows that a label is there
        // without depending on the exact shapes of its letters.
        for (int y = ring.CenterY - ring.Radius - 12; y < ring.CenterY - ring.Radius; ++y)
            for (int x = ring.CenterX + ring.Radius + 2; x < ring.CenterX + ring.Radius + 40; ++x)
                label += qRed(shown.pixel(x, y)) > qGreen(shown.pixel(x, y)) + 40;
        QVERIFY(label > 5);
        // Lifted before the pictures are compared whole, so no ring or label is left on them.
        h.Frame({});
        QVERIFY2(h.Faults().isEmpty(), qPrintable(h.Faults()));

        c.EnabledCheck->setChecked(false);
        QCOMPARE(h.Form->PadImage->Layout().Count, 0);
        // Images of different formats don't compare equal even when they look the same, so the
        // grabbed one is converted first.
        const QImage off = h.Form->PadImage->grab().toImage().convertToFormat(plain.format());
        QCOMPARE(off, h.Form->PadImage->Picture());
        QCOMPARE(setups.Current().Mpe.Rows, 4); // kept for the next time
    }
};

// Supplies main with the application object that widgets need. The class is declared in a .cpp, so
// the output of moc has to be included after it.
QTEST_MAIN(TMpeWindowTest)
#include "test_mpe_window.moc"
