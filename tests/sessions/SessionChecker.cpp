/*
 * Compares what the window shows with what its port, the fakes and the ledger have recorded, and
 * describes a broken rule in words, an empty string meaning that all holds. Watch hooks further
 * checks to two buttons of the MIDI panel; these run inside the click and leave their findings in
 * the ledger, where the next Check picks them up. Check is meant for the window between steps,
 * AfterClose for the closed window that still exists, and AfterWindowGone for the ledger alone.
 * Rules about notes are relaxed once a nested event has run in a device's close, since such an
 * event may play into the device that goes.
 */
#include "sessions/SessionChecker.h"

#include "app/ErrorBox.h"
#include "app/MpeController.h"
#include "view/PadImage.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

// Qt calls slots in the order they were connected, so connecting once the window is built lets its
// own handlers act before these checks look. The window is the context object, which ends the
// connections with it; the checker and the app are captured by reference and must outlive it.
void TSessionChecker::Watch(TSessionApp& app) {
    TMainForm& f = *app.Form;
    QObject::connect(f.MidiAllNotesOffButton, &QPushButton::clicked, &f,
                     [this, &app] { CheckAfterAllNotesOff(app); });
    QObject::connect(f.MidiResetControllersButton, &QPushButton::clicked, &f,
                     [this, &app] { CheckAfterResetControllers(app); });
}

// Stops at the first broken rule, so the order decides which one is reported. It also adds to the
// tally as it goes, so an extra call changes the counts.
QString TSessionChecker::Check(TSessionApp& app) {
    // These faults are not cleared here, so once one is recorded every later Check fails too.
    // Three are enough to show the cause.
    if (!app.Ledger.Faults.isEmpty())
        return app.Ledger.Faults.mid(0, 3).join(QStringLiteral("; "));
    // The boxes are cleared only after all have proved expected. An unexpected one returns early
    // and leaves the list as it was.
    for (const QString& error : std::as_const(app.Errors)) {
        ++FTally.Errors;
        ++FTally.ErrorKinds[error];
        if (!ExpectedError(error))
            return QStringLiteral("unexpected error box \"%1\"").arg(error);
    }
    app.Errors.clear();
    TMainForm& f = *app.Form;
    const TMidiOutputPort& port = f.MidiOutput();

    // A negative count is wrong at any time. A positive one is wrong with the output off, unless a
    // nested event has ever run.
    for (int channel = 0; channel < MidiChannels; ++channel)
        for (int note = 0; note < MidiNotes; ++note)
            if (const int count = port.NoteCount(channel, note);
                count < 0 || (count > 0 && !port.Active() && !app.NestedEver))
                return QStringLiteral("note count of note %1, channel %2 is %3 with the "
                                      "output %4")
                    .arg(note)
                    .arg(channel + 1)
                    .arg(count)
                    .arg(port.Active() ? "on" : "off");

    const bool active = port.Active();
    // The bool adds 0 or 1, so this counts the checks that found the output on.
    FTally.OutputOn += active;
    if (active && !f.MidiEnabledCheck->isChecked())
        return QStringLiteral("output active with \"Enable MIDI output:\" unchecked");
    // Checked and silent only while the device that the user asked for does not open.
    if (!active && f.MidiEnabledCheck->isChecked() && !app.Ledger.LastOpenFailed)
        return QStringLiteral("output off with \"Enable MIDI output:\" checked, and no "
                              "open failed");
    const auto& open = app.Midi->OpenHandles;
    if (!active && !open.empty())
        return QStringLiteral("output off, but %1 device(s) left open").arg(open.size());
    // The size alone would let a stale handle stand in for the right one, so the single open
    // device must also be the port's own.
    if (active && (open.size() != 1 || open.count(port.DeviceHandle()) != 1))
        return QStringLiteral("output on, but %1 device(s) open, its own %2")
            .arg(open.size())
            .arg(open.count(port.DeviceHandle()) ? "among them" : "not");
    // The list can hold null entries; the lambda turns each pointer to bool, so only real ports
    // are counted.
    const TPhysicalPortList& ports = app.Form->MidiDevices().Ports();
    const auto physical =
        std::count_if(ports.begin(), ports.end(), [](const TPhysicalOutputPort* p) { return p; });
    if (physical != (active ? 1 : 0))
        return QStringLiteral("%1 physical port(s) with the output %2")
            .arg(physical)
            .arg(active ? "on" : "off");

    if (const QString fault = PadFault(app); !fault.isEmpty())
        return fault;
    // With several fingers on, every device hears what an MPE receiver is owed (unless a pad
    // event ran inside a device's close, which may play into the device that goes).
    for (const auto& [handle, device] : app.Ledger.Devices)
        if (device.Mpe && !device.Mpe->Faults.empty() && !app.NestedEver)
            return QStringLiteral("device %1 breaks the MPE rules: %2")
                .arg(handle)
                .arg(QString::fromStdString(device.Mpe->Faults.front()));

    // The test is written as a negated "in range" so that NaN fails it as well: both comparisons
    // are false for NaN, and "v < 0 || v > 1" would let it pass.
    const TPadPosition& p = f.Position();
    for (double v : {p.X, p.Y, p.Z})
        if (!(v >= 0 && v <= 1))
            return QStringLiteral("pad position (%1, %2, %3) out of range")
                .arg(p.X)
                .arg(p.Y)
                .arg(p.Z);
    // NoHeldNote is let through first; a real note may be 42, 90 or anything between.
    for (int held : {f.HeldNotes().X().Note, f.HeldNotes().Y().Note})
        if (held != NoHeldNote && (held < 42 || held > 90))
            return QStringLiteral("held note %1").arg(held);
    // Once the player has let go, the pad holds no note, whatever was changed, left or failed.
    if (!app.LeftHeld && !f.TouchpadButtonDown() && !app.NestedEver)
        for (const THeldNote& held : {f.HeldNotes().X(), f.HeldNotes().Y()})
            if (held.Note != NoHeldNote)
                return QStringLiteral("no button held, but the pad (%3, %4) holds note %1 of "
                                      "channel %2")
                    .arg(held.Note)
                    .arg(held.Channel + 1)
                    .arg(f.PadEnabledCheck->isChecked() ? "on" : "off")
                    .arg(f.PadSynCheck->isChecked() ? "touchpad" : "mouse");
    // Nothing sounds at the device but what the pad holds, each held note once on the channel
    // its note on went to, and the sounding voices of several fingers, one note each (the MPE
    // rules keep them on their own channels): no other note keeps sounding.
    const auto device = app.Ledger.Devices.find(port.DeviceHandle());
    if (port.Active() && !app.NestedEver && device != app.Ledger.Devices.end()) {
        // With several fingers off this is 0, so a single note beyond those the pad holds is a
        // fault.
        const int voices = f.Mpe().On() ? f.Mpe().Voices().Sounding() : 0;
        int beyondPad = 0;
        // A key is the channel from 0 times MidiNotes, plus the note. Note 60 on the second
        // channel is 1 * 128 + 60 = 188, and the message turns it back with 188 % 128 = 60 and 188
        // / 128 + 1 = 2.
        for (int key = 0; key < MidiChannels * MidiNotes; ++key) {
            int allowed = 0;
            // X and Y may hold the same note on the same channel, and then it may sound twice.
            for (const THeldNote& held : {f.HeldNotes().X(), f.HeldNotes().Y()})
                allowed += held.Note != NoHeldNote && held.Channel * MidiNotes + held.Note == key;
            const int sounding = device->second.Sounding[static_cast<std::size_t>(key)];
            // The surplus is summed over all keys and compared with the voices. With one voice, a
            // note sounding twice but held once brings it to 1 and passes; another surplus note
            // makes 2 and fails. The message names the key at which the sum went over, which need
            // not be the one that is wrong.
            beyondPad += std::max(sounding - allowed, 0);
            if (sounding > allowed && beyondPad > voices)
                return QStringLiteral("note %1 of channel %2 sounds %3 time(s), the pad holds it "
                                      "%4 time(s), %5 voice(s) sound")
                    .arg(key % MidiNotes)
                    .arg(key / MidiNotes + 1)
                    .arg(sounding)
                    .arg(allowed)
                    .arg(voices);
        }
    }

    // These four follow the chosen source, whether or not the pad is switched on. The session's
    // event filter swallows the timer's ticks without stopping it, so isActive still tells what
    // the window asked for.
    const bool touchpad = f.PadSynCheck->isChecked();
    if (f.PadCenteringTimer->isActive() != touchpad ||
        f.PadRelativeCheck->isEnabled() != touchpad || f.XCenterCheck->isEnabled() != touchpad ||
        f.YCenterCheck->isEnabled() != touchpad)
        return QStringLiteral("with the %1 chosen the spring is %2, \"Relative\" %3, "
                              "\"Center\" %4 and %5")
            .arg(touchpad ? "touchpad" : "mouse")
            .arg(f.PadCenteringTimer->isActive() ? "running" : "stopped")
            .arg(f.PadRelativeCheck->isEnabled() ? "usable" : "greyed")
            .arg(f.XCenterCheck->isEnabled() ? "usable" : "greyed")
            .arg(f.YCenterCheck->isEnabled() ? "usable" : "greyed");
    return {};
}

// Check runs first and clears the boxes shown during the close, so closeFailed has to be worked
// out before this call, as TRandomSession::CloseWindow does. A failed close excuses MIDI still
// being on, but not the pad.
QString TSessionChecker::AfterClose(TSessionApp& app, bool closeFailed) {
    if (QString fault = Check(app); !fault.isEmpty())
        return QStringLiteral("after close: ") + fault;
    TMainForm& f = *app.Form;
    if (f.PadEnabledCheck->isChecked())
        return QStringLiteral("pad still on after close");
    if (!closeFailed && (f.MidiEnabledCheck->isChecked() || f.MidiOutput().Active()))
        return QStringLiteral("MIDI output still on after close");
    return {};
}

// Reads nothing but the ledger, because the window and the fakes that App points to no longer
// exist. All faults are listed here, as no later check follows for this window.
QString TSessionChecker::AfterWindowGone(const TSessionApp& app) {
    const TLedger& ledger = app.Ledger;
    if (!ledger.Faults.isEmpty())
        return QStringLiteral("as the window went: ") + ledger.Faults.join("; ");
    if (ledger.OpenAtEnd != 0)
        return QStringLiteral("%1 device(s) open after the window went").arg(ledger.OpenAtEnd);
    if (ledger.DisplayCountAtEnd != 0 || ledger.ConfinedAtEnd)
        return QStringLiteral("cursor left with display count %1%2")
            .arg(ledger.DisplayCountAtEnd)
            .arg(ledger.ConfinedAtEnd ? ", confined" : "");
    // A touchpad that refused to let go may stay acquired, the same exception that PadFault makes.
    if (ledger.AcquiredAtEnd && !ledger.ReleaseRefused)
        return QStringLiteral("touchpad left acquired after the window went");
    return {};
}

// Compares the whole text, so a box with a changed wording counts as unexpected. An operation
// called "Open" would match "Open failed.".
bool TSessionChecker::ExpectedError(const QString& error) {
    if (error == QLatin1String("Unable to open port.") ||
        error == QLatin1String("ClipCursor failed."))
        return true;
    for (const char* operation : TouchpadOperations)
        if (error == QLatin1String(operation) + QLatin1String(" failed."))
            return true;
    // A loss message is compared in the form ErrorBoxText gives it, not as it stands in the list.
    for (const char* message : LossMessages)
        if (error == ErrorBoxText(QLatin1String(message)))
            return true;
    return false;
}

// The pad switch and what it holds: off gives everything back; on holds exactly its source.
QString TSessionChecker::PadFault(TSessionApp& app) {
    TMainForm& f = *app.Form;
    const TWatchedCursor& cursor = *app.Cursor;
    const TWatchedTouchpad& touchpad = *app.Touchpad;
    // Either handler left bound counts, so a release that undoes just one of them is noticed.
    const bool moveOrUpBound = f.PadImage->OnMouseMove || f.PadImage->OnMouseUp;
    if (!f.PadEnabledCheck->isChecked()) {
        if (cursor.DisplayCount != 0 || cursor.Confined || cursor.Unheld)
            return QStringLiteral("pad off, but the cursor has display count %1%2")
                .arg(cursor.DisplayCount)
                .arg(cursor.Confined || cursor.Unheld ? " and is captured" : "");
        if (moveOrUpBound)
            return QStringLiteral("pad off, but the mouse handlers are bound");
        // The device may keep itself only when it refused to let go.
        if (touchpad.Acquired && !app.Ledger.ReleaseRefused)
            return QStringLiteral("pad off, but the touchpad is still acquired");
        return {};
    }
    // Picks one of the two counters and raises it before the checks below, so a state that then
    // fails is counted too.
    ++(f.PadSynCheck->isChecked() ? FTally.TouchpadOn : FTally.MouseOn);
    // Exactly one hide may be outstanding: 0 means the cursor still shows, and -2 means it was
    // hidden twice and a single show would not bring it back.
    if (cursor.DisplayCount != -1)
        return QStringLiteral("pad on, but the cursor has display count %1")
            .arg(cursor.DisplayCount);
    if (f.PadSynCheck->isChecked()) {
        if (!touchpad.Acquired || !touchpad.Started)
            return QStringLiteral("pad on with the touchpad, but it is not acquired");
        if (cursor.Confined || moveOrUpBound)
            return QStringLiteral("pad on with the touchpad, but the mouse is captured");
    } else if (!(cursor.Confined || cursor.Unheld) || !f.MouseHandlersBound()) {
        // Unheld: nothing can hold the pointer here, but the pad follows it.
        return QStringLiteral("pad on with the mouse, but the mouse is not captured");
    }
    return {};
}

// A slot cannot return a fault to the session, so findings go into the ledger. With the output off
// the push is neither checked nor tallied.
void TSessionChecker::CheckAfterAllNotesOff(TSessionApp& app) {
    const TMidiOutputPort& port = app.Form->MidiOutput();
    if (!port.Active())
        return;
    ++FTally.NotesSilenced;
    for (int channel = 0; channel < MidiChannels; ++channel)
        for (int note = 0; note < MidiNotes; ++note)
            if (port.NoteCount(channel, note) != 0)
                app.Ledger.Faults << QStringLiteral("after All Notes Off the count of note %1, "
                                                    "channel %2 is %3")
                                         .arg(note)
                                         .arg(channel + 1)
                                         .arg(port.NoteCount(channel, note));
    // The port's own counts were checked above; this looks at what the device heard. The two can
    // differ, for instance when a count is zeroed without a note off being sent.
    const auto device = app.Ledger.Devices.find(port.DeviceHandle());
    if (device != app.Ledger.Devices.end())
        app.Ledger.CheckSilent(device->first, device->second, "left by All Notes Off");
}

void TSessionChecker::CheckAfterResetControllers(TSessionApp& app) {
    // Active must be tested before the loop, which reads through PhysicalPort.
    const TMidiOutputPort& port = app.Form->MidiOutput();
    if (!port.Active())
        return;
    ++FTally.ControllersReset;
    // The expected value depends on the controller and is the same on every channel; it need not
    // be 0.
    for (int channel = 0; channel < MidiChannels; ++channel)
        for (int controller = 0; controller < MidiControllers; ++controller)
            if (port.PhysicalPort()->Controllers[channel][controller] !=
                DefaultControllerValues[controller])
                app.Ledger.Faults << QStringLiteral("after Reset Controllers the port holds "
                                                    "controller %1 of channel %2 at %3")
                                         .arg(controller)
                                         .arg(channel + 1)
                                         .arg(
                                             port.PhysicalPort()->Controllers[channel][controller]);
    // The port's table says what it believes it sent, so the device's state is checked separately,
    // if the ledger knows the handle.
    const auto device = app.Ledger.Devices.find(port.DeviceHandle());
    if (device != app.Ledger.Devices.end())
        app.Ledger.CheckAtRest(device->first, device->second, "left by Reset Controllers");
}
