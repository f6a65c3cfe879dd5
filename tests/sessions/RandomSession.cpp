// The session's life: start-up on fakes set up at random, the steps drawn, the close; and the
// devices failing and coming back.
#include "sessions/RandomSession.h"

#include "fixtures/FakeWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// Both ends can be drawn, so a session takes from 300 to 8000 steps.
constexpr int ShortestSession = 300;
constexpr int LongestSession = 8000;

} // namespace

// App is declared ahead of the nester and the mute, so members left to destroy themselves would
// lose those two first and the window last. The explicit reset turns that order round. After
// DropWindow there is no window left to reset here.
TRandomSession::~TRandomSession() {
    App.Form.reset();
    QCoreApplication::removePostedEvents(&FNester, NestedEvent);
}

// Takes its number from the same engine as Start and Step, so calling it at another point shifts
// the choices that follow and a seed no longer replays the same session.
int TRandomSession::Length() {
    return FRandom.Between(ShortestSession, LongestSession);
}

// Builds the fakes, plans their start-up failures, hands them to the window, then lifts the
// failures and sets up what the steps need. The order of the draws is part of what a seed means: a
// draw added or moved here changes the sessions that follow from it.
void TRandomSession::Start() {
    ++FTally.Sessions;
    FNesting = FRandom.Chance(50);
    auto midi = std::make_unique<TWatchedMidi>(App.Ledger, FTally);
    auto touchpad = std::make_unique<TWatchedTouchpad>(App.Ledger);
    auto cursor = std::make_unique<TWatchedCursor>(App.Ledger);
    // Plain pointers to fakes that are about to move into the window. They stay good only as long
    // as the window does.
    App.Midi = midi.get();
    App.Touchpad = touchpad.get();
    App.Cursor = cursor.get();

    const int devices = FRandom.Chance(5) ? 0 : FRandom.Between(1, 4);
    App.Midi->Devices.clear();
    for (int i = 0; i < devices; ++i)
        App.Midi->Devices.push_back("Synth " + std::to_string(i + 1));
    // Drawn even when there are no devices, so the conditions can name device 0 as not opening in
    // a session that starts with none.
    const bool openFails = FRandom.Chance(8);
    if (openFails)
        App.Midi->FailingOpens = {0};
    const bool noTouchpad = FRandom.Chance(10);
    if (noTouchpad)
        App.Touchpad->Failing = {"Open"};
    ChooseCalibration();
    App.Touchpad->SetRanges(FLeft, FTop, FRight, FBottom, FZLow, FZHigh);

    // The failures planned above hold while the window is being built and are cleared just below,
    // so they test start-up alone. Later failures come from Failure.
    App.Form =
        MakeFakeWindow({std::move(midi), std::move(touchpad), std::move(cursor)}, App.Errors);
    App.Form->MidiOutput().Pause = {};
    // The port belongs to the window, so this can be set only once the window exists, and
    // DropWindow sets it back to null.
    App.Ledger.Port = &App.Form->MidiOutput();
    // From here on the timer's own events are swallowed before they reach it, unless FMute.Open is
    // set. The timer still counts as active, which TSessionChecker relies on when it compares the
    // spring with the chosen source.
    App.Form->PadCenteringTimer->installEventFilter(&FMute);
    App.Touchpad->Failing.clear();
    App.Midi->FailingOpens.clear();
    // A copy of the list as it was at start, which Recover puts back when devices have been
    // unplugged.
    FDevices = App.Midi->Devices;
    TMainForm& f = *App.Form;
    FControls = {{f.PadEnabledCheck, "PadEnabledCheck"},
                 {f.PadSynCheck, "PadSynCheck"},
                 {f.PadRelativeCheck, "PadRelativeCheck"},
                 {f.MidiEnabledCheck, "MidiEnabledCheck"},
                 {f.MidiDeviceCombo, "MidiDeviceCombo"},
                 {f.MidiAllNotesOffButton, "MidiAllNotesOffButton"},
                 {f.MidiResetControllersButton, "MidiResetControllersButton"},
                 {f.XChannelCombo, "XChannelCombo"},
                 {f.YChannelCombo, "YChannelCombo"},
                 {f.ZChannelCombo, "ZChannelCombo"},
                 {f.XControlCombo, "XControlCombo"},
                 {f.YControlCombo, "YControlCombo"},
                 {f.ZControlCombo, "ZControlCombo"},
                 {f.XNoteCheck, "XNoteCheck"},
                 {f.YNoteCheck, "YNoteCheck"},
                 {f.ZVelocityCheck, "ZVelocityCheck"},
                 {f.XPitchCheck, "XPitchCheck"},
                 {f.YPitchCheck, "YPitchCheck"},
                 {f.ZPitchCheck, "ZPitchCheck"},
                 {f.XControlCheck, "XControlCheck"},
                 {f.YControlCheck, "YControlCheck"},
                 {f.ZControlCheck, "ZControlCheck"},
                 {f.XCenterCheck, "XCenterCheck"},
                 {f.YCenterCheck, "YCenterCheck"}};

    // The arguments fill the markers in rising order, so x takes left and right and y takes top
    // and bottom, unlike the order in SetRanges. The plain calibration reads "x 1000..5000, y
    // 2000..4000, z 0..200".
    Conditions = QStringLiteral("%1 MIDI device(s)%2%3, calibration x %4..%5, y %6..%7, "
                                "z %8..%9%10")
                     .arg(devices)
                     .arg(openFails ? ", device 0 does not open" : "")
                     .arg(noTouchpad ? ", no touchpad" : "")
                     .arg(FLeft)
                     .arg(FRight)
                     .arg(FTop)
                     .arg(FBottom)
                     .arg(FZLow)
                     .arg(FZHigh)
                     .arg(FNesting ? ", events nested in device closes" : "");
    // Several fingers: the voices play in place of the axes, and each device is checked as an
    // MPE receiver from here on.
    if (FRandom.Chance(30)) {
        // A reference into the window: the fields change in place, and the window is told by
        // MpeSettingsChanged further down.
        TMpeSettings& mpe = f.MpeSettings;
        mpe.Enabled = true;
        mpe.UpperZone = FRandom.Chance(30);
        mpe.Members = FRandom.Between(MpeMembersMin, MpeMembersMax);
        mpe.BendRange = FRandom.Pick({48, 2, 24, 96});
        mpe.Rows = FRandom.Chance(30) ? FRandom.Between(2, MpeRowsMax) : 1;
        mpe.Glide = FRandom.Chance(30) ? 60 : 0;
        mpe.LiftVelocity = FRandom.Chance(30);
        TMpeZone zone;
        zone.Upper = mpe.UpperZone;
        zone.Members = mpe.Members;
        // The zone and bend range given to the ledger and its devices match the window's settings,
        // and they go in before MpeSettingsChanged, so that anything sent by that call is already
        // judged by the MPE rules.
        App.Ledger.MpeZone.emplace(zone, mpe.BendRange);
        for (auto& [handle, device] : App.Ledger.Devices)
            device.Mpe.emplace(zone, mpe.BendRange);
        f.MpeSettingsChanged();
        ++FTally.MpeSessions;
        Conditions += QStringLiteral(", several fingers (%1 members%2, range %3, %4 rows%5%6)")
                          .arg(mpe.Members)
                          .arg(mpe.UpperZone ? ", upper zone" : "")
                          .arg(mpe.BendRange)
                          .arg(mpe.Rows)
                          .arg(mpe.Glide ? ", glide" : "")
                          .arg(mpe.LiftVelocity ? ", lift velocity" : "");
    }
    // Drops whatever start-up put in the trail, so that it begins with step 1.
    Trail.clear();
}

// Draws one number from 0 to 99 and takes the first branch whose bound lies above it, so the gap
// between two bounds is the percentage: 27 for the mouse, 24 for packets, 9 for ticks, down to 1
// for Recover. A draw of 55 gives a tick.
void TRandomSession::Step() {
    App.Ledger.NestedRuns = 0;
    ++Steps;
    const qsizetype at = Trail.size(); // before what runs inside the step
    const int kind = FRandom.Below(100);
    QString done;
    if (kind < 27)
        done = PadMouse();
    else if (kind < 51)
        done = Packet();
    else if (kind < 60)
        done = Tick();
    else if (kind < 71)
        done = Keys();
    else if (kind < 80)
        done = ToggleBox();
    else if (kind < 86)
        done = PickFromList();
    else if (kind < 90)
        done = PushButton();
    else if (kind < 96)
        done = SwitchMidi();
    else if (kind < 99)
        done = Failure();
    else
        done = Recover();
    // The text is known only after the step has run, by which time nested events may have added
    // lines. Inserting at the old end puts the step ahead of them: with 7 lines before and one
    // added inside, the step goes to index 7 and the nested line moves to 8.
    Trail.insert(at, QStringLiteral("%1: %2").arg(Steps).arg(done));
    // Kept for TSessionChecker, which expects no held note once the left button and the touchpad's
    // button are up.
    App.LeftHeld = FHeld.testFlag(Qt::LeftButton);
}

// The result counts any box in App.Errors, so the list must be empty at the call, as a passed
// TSessionChecker::Check leaves it.
bool TRandomSession::CloseWindow() {
    App.Ledger.NestedRuns = 0;
    // The event may run after the window has begun to go. A QPointer turns null when the timer is
    // destroyed, where a plain pointer would dangle.
    const QPointer<QTimer> timer = App.Form->PadCenteringTimer;
    if (FNesting && FRandom.Chance(50)) {
        // A spring tick due while the port closes, during close or as the window goes.
        FNester.Action = [this, timer] {
            // Counted when the action runs, not when it is posted, because the event may still be
            // taken back by DropWindow.
            ++App.Ledger.NestedRuns;
            TimerTick(timer);
        };
        QCoreApplication::postEvent(&FNester, new QEvent(NestedEvent));
    }
    Trail << QStringLiteral("%1: close the window").arg(++Steps);
    App.Form->close();
    return !App.Errors.isEmpty();
}

// A tick still queued after the window has gone is taken back, since its timer no longer exists.
// The ledger's port is cleared last, as it pointed into the window.
void TRandomSession::DropWindow() {
    App.Form.reset();
    QCoreApplication::removePostedEvents(&FNester, NestedEvent);
    App.Ledger.Port = nullptr;
}

// ---- Start-up ----

void TRandomSession::ChooseCalibration() {
    const int kind = FRandom.Below(100);
    if (kind < 50) {
        FLeft = 1000, FTop = 2000, FRight = 5000, FBottom = 4000, FZLow = 0, FZHigh = 200;
    } else if (kind < 75) {
        // The widths start at 1, so these ranges are neither empty nor inverted. The right edge
        // can reach 5000 + 8000 = 13000.
        FLeft = FRandom.Between(-5000, 5000);
        FRight = FLeft + FRandom.Between(1, 8000);
        FTop = FRandom.Between(-5000, 5000);
        FBottom = FTop + FRandom.Between(1, 8000);
        FZLow = FRandom.Between(-100, 100);
        FZHigh = FZLow + FRandom.Between(1, 300);
    } else if (kind < 85) { // inverted axes
        FLeft = 5000, FTop = 4000, FRight = 1000, FBottom = 2000, FZLow = 200, FZHigh = 0;
    } else if (kind < 95) { // an empty range
        // X and Z have no width here, while Y is empty in half the cases, so an empty axis also
        // meets a usable one.
        FLeft = FRight = 3000, FTop = 2000, FBottom = FRandom.Chance(50) ? 2000 : 4000;
        FZLow = FZHigh = 50;
    } else {
        // The widest calibration: the difference of its ends, 4294967295, does not fit in 32
        // signed bits.
        FLeft = FTop = FZLow = Int32Min;
        FRight = FBottom = FZHigh = Int32Max;
    }
}

// ---- Devices ----

QString TRandomSession::Failure() {
    const int kind = FRandom.Below(100);
    if (kind < 30) {
        const std::string operation = FRandom.Pick(TouchpadOperations);
        // Each draw of an operation flips it: erase returns 0 when it was not failing, and then it
        // starts to fail.
        if (App.Touchpad->Failing.erase(operation) == 0) {
            App.Touchpad->Failing.insert(operation);
            return QStringLiteral("touchpad: %1 fails").arg(operation.c_str());
        }
        return QStringLiteral("touchpad: %1 works again").arg(operation.c_str());
    }
    if (kind < 42) {
        App.Touchpad->Failing.clear();
        return QStringLiteral("touchpad: every call works again");
    }
    if (kind < 52) {
        // Drawn from the list that TSessionChecker::ExpectedError accepts.
        const char* message = FRandom.Pick(LossMessages);
        App.Touchpad->Fail(message);
        return QStringLiteral("touchpad lost: \"%1\"").arg(message);
    }
    if (kind < 67) {
        const int id = FRandom.Below(4);
        std::vector<int>& failing = App.Midi->FailingOpens;
        const auto found = std::find(failing.begin(), failing.end(), id);
        if (found == failing.end()) {
            failing.push_back(id);
            return QStringLiteral("MIDI device %1 stops opening").arg(id);
        }
        failing.erase(found);
        return QStringLiteral("MIDI device %1 opens again").arg(id);
    }
    if (kind < 80) {
        std::vector<std::string>& devices = App.Midi->Devices;
        // A choice that cannot be carried out falls through to the next. With six devices, 0 to 3
        // unplugs one instead of adding a seventh. With none, 4 to 9 ends in clearing a list that
        // is already empty.
        const int change = FRandom.Below(10);
        if (change < 4 && devices.size() < 6) {
            devices.push_back("Plugged " + std::to_string(devices.size() + 1));
            return QStringLiteral("MIDI device plugged in (%1 now)").arg(devices.size());
        }
        if (change < 8 && !devices.empty()) {
            devices.pop_back();
            return QStringLiteral("MIDI device unplugged (%1 now)").arg(devices.size());
        }
        if (change < 9 && !devices.empty()) {
            devices.front() = "Renamed";
            return QStringLiteral("MIDI device 0 renamed");
        }
        devices.clear();
        return QStringLiteral("every MIDI device unplugged");
    }
    if (kind < 87) {
        App.Cursor->FailClip = !App.Cursor->FailClip;
        return QStringLiteral("confining the cursor %1")
            .arg(App.Cursor->FailClip ? "fails" : "works");
    }
    if (kind < 90) {
        App.Cursor->CannotHold = !App.Cursor->CannotHold;
        return QStringLiteral("the pointer %1")
            .arg(App.Cursor->CannotHold ? "cannot be held" : "can be held again");
    }
    return Recover();
}

QString TRandomSession::Recover() {
    App.Touchpad->Failing.clear();
    App.Midi->FailingOpens.clear();
    App.Cursor->FailClip = false;
    App.Cursor->CannotHold = false;
    // Only a shorter list is replaced. With three devices at start and two left, the first three
    // return; a list of three with one renamed stays as it is.
    if (App.Midi->Devices.size() < FDevices.size())
        App.Midi->Devices = FDevices;
    return QStringLiteral("every device works again");
}
